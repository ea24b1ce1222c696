// The AVX upper-state flag that makes every SSE instruction slow is cleared where the program's
// work starts; the flag is read back from the processor (XGETBV with ECX = 1, bit 2).
#include "engine/platform/vectorState.h"
#include "engine/core/poolHandOver.h"

#include <gtest/gtest.h>

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>

namespace
{
bool canReadUpperState()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & 4u);
}

bool upperStateSet()
{
    unsigned lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return lo & 4u;
}

// What a library's AVX code does when it returns without VZEROUPPER.
__attribute__((noinline)) void leaveUpperStateSet()
{
    asm volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}
} // namespace

TEST(vectorState, clearedOnThisThreadAndInPoolTasksStartedFromADirtyThread)
{
    if (!canReadUpperState())
        GTEST_SKIP() << "the processor cannot report its AVX upper state";
    leaveUpperStateSet();
    ASSERT_TRUE(upperStateSet());
    clearUpperVectorState();
    EXPECT_FALSE(upperStateSet());

    // A pool thread made now would begin in the caller's state; a task must begin without it
    // whichever thread takes it.
    for (int round = 0; round < 16; ++round) {
        bool setInTask = true;
        leaveUpperStateSet();
        QFuture<void> task = runInPool(&setInTask, [&setInTask] { setInTask = upperStateSet(); });
        waitFromPool(&setInTask, task);
        EXPECT_FALSE(setInTask) << "round " << round;
    }
}
#endif
