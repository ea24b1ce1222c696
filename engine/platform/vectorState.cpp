#include "engine/platform/vectorState.h"

#include <cstdlib>
#include <cstring>

bool avx512Allowed()
{
    static const bool allowed = [] {
        const char *limit = std::getenv("LUMETRA_VECTOR_LIMIT");
        return !limit || std::strcmp(limit, "avx2") != 0;
    }();
    return allowed;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

namespace
{
// Outside the function that calls it, so that the compiler treats every vector register as
// clobbered by the call, as it does for any call.
__attribute__((target("avx"), noinline)) void zeroUpperHalves()
{
    _mm256_zeroupper();
}
} // namespace

void clearUpperVectorState()
{
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    if (avx)
        zeroUpperHalves();
}

bool processorHasAvx2()
{
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}
#else
void clearUpperVectorState() {}

bool processorHasAvx2()
{
    return false;
}
#endif
