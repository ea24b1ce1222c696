/*
 * Derives the worker thread count from a replaceable source of the ideal count, capped at 64 and
 * by the batch or interactive core setting.
 */
#include "core/workerThreads.h"

#include "core/processGlobals.h"
#include "core/programOptionsSettings.h"

#include <QThread>
#include <algorithm>

namespace
{
std::function<int()> &idealThreadCountFunction()
{
    // Being local, the function object is constructed on first use, so callers do not depend on
    // static initialisation order.
    static std::function<int()> function;
    return function;
}
} // namespace

int idealThreadCount()
{
    const auto &function = idealThreadCountFunction();
    return function ? function() : QThread::idealThreadCount();
}

void setIdealThreadCountFunction(std::function<int()> function)
{
    idealThreadCountFunction() = std::move(function);
}

int workerThreadCount(bool batchMode)
{
    int count = std::min(idealThreadCount(), 64);
    if (settingsStore)
        count = std::min(count,
                         batchMode ? settingsStore->performance.coreCountBatch : settingsStore->performance.coreCount);
    // A setting of 0 or less still gives one thread.
    return count > 0 ? count : 1;
}

int workerThreadCount()
{
    return workerThreadCount(batchRunning.load());
}
