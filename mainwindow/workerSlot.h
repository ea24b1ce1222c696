#pragma once

// One kind of long job of the main window (its worker, null while no such job runs, and the
// worker's thread) is the workerSlot_t of the program's worker wiring.
#include "core/workerWiring.h"
