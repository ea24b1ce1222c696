#pragma once

// One kind of long job of the main window: its worker (null while no such job runs) and the
// worker's thread. The record is the one of the program's worker wiring.
#include "core/workerWiring.h"
