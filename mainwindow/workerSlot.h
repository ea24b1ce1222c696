#pragma once

// One kind of long job of the main window: its worker (null while no such job runs) and the
// worker's thread; the record lives with the wiring rule of every job.
#include "core/workerWiring.h"
