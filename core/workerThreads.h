#pragma once

/// Number of threads for band-parallel and OpenMP pixel work: at least 1.
int workerThreadCount();
