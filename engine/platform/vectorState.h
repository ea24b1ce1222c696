#pragma once

/// Marks the upper halves of the processor's AVX registers unused (VZEROUPPER), where it has them.
/// A thread starts with the state of the thread that created it, and a library's AVX code (the
/// toolkit's painting, for one) can leave it set. While it is set, every SSE instruction pays for
/// it: all of the program's own code built for the x86-64 baseline and the C library's exponentials
/// and logarithms ran up to twenty times slower on a virtual machine. It changes no result. Cheap
/// enough for the start of every pool task and band.
void clearUpperVectorState();

/// Whether the processor has AVX2, for the loops that have a path of their own for it (read once).
bool processorHasAvx2();

/// Whether the loops that have AVX-512 builds may pick them (read once): the processor's own answer
/// is asked by each loop, this only says no when LUMETRA_VECTOR_LIMIT is "avx2", so that the AVX2
/// paths can be measured and compared on a machine that has AVX-512 (the benchmarks and tests set it).
bool avx512Allowed();
