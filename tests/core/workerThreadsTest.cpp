/*
 * Checks how many worker threads are granted: the machine's count, at most 64, limited further by
 * the stored interactive or batch count and never below 1. The fixture injects the machine count
 * and publishes its store through a global pointer; without a store the machine count alone
 * decides.
 */
#include "engine/core/workerThreads.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsEnvironment.h"
#include "engine/platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A store on an empty settings file of a machine with the given thread count.
class workerThreadsTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        // Cleared before the store is destroyed, so the global never points to a deleted object.
        settingsStore = nullptr;
        store.reset();
        setIdealThreadCountFunction({});
        setRegistryFolder(scratchDir());
    }
    void makeStore(int machineThreads)
    {
        setRegistryFolder(scratchDir());
        // Must precede the store's construction, which already derives threadCount from it: 128
        // becomes 64.
        setIdealThreadCountFunction([machineThreads] { return machineThreads; });
        store = std::make_unique<programOptionsSettings>();
        settingsStore = store.get();
    }
    std::unique_ptr<programOptionsSettings> store;
};
} // namespace

TEST_F(workerThreadsTest, capsByMachineSixtyFourAndTheStoredCounts)
{
    makeStore(128);
    EXPECT_EQ(store->threadCount, 64);
    store->performance.coreCount = 100;
    EXPECT_EQ(workerThreadCount(threadRule_t::interactive), 64);
    store->performance.coreCount = 0;
    EXPECT_EQ(workerThreadCount(threadRule_t::interactive), 1);
    store->performance.coreCount = 6;
    store->performance.coreCountBatch = 3;
    EXPECT_EQ(workerThreadCount(threadRule_t::interactive), 6);
    EXPECT_EQ(workerThreadCount(threadRule_t::batch), 3);
    // Without an argument the process-wide batch flag picks the limit.
    EXPECT_EQ(workerThreadCount(), 6);
    batchRunning = true;
    EXPECT_EQ(workerThreadCount(), 3);
    // The flag is process-wide and would change later calls without an argument.
    batchRunning = false;
}

TEST_F(workerThreadsTest, withoutStoreUsesTheMachine)
{
    // An unknown count of 0 still yields one thread.
    setIdealThreadCountFunction([] { return 0; });
    EXPECT_EQ(workerThreadCount(), 1);
    setIdealThreadCountFunction([] { return 12; });
    EXPECT_EQ(workerThreadCount(), 12);
}
