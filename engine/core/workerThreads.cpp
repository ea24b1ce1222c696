#include "engine/core/workerThreads.h"

#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"

#include <QThread>
#include <algorithm>

namespace
{
std::function<int()> &idealThreadCountFunction()
{
    static std::function<int()> function;
    return function;
}
} // namespace

int idealThreadCount()
{
    const auto &function = idealThreadCountFunction();
    if (function)
        return function();
    // The toolkit reads the list of online processors from a file on every call (8 to 60 us on a
    // busy machine): too slow for every render of the live preview, and the count does not change
    // while the program runs.
    static const int toolkitCount = QThread::idealThreadCount();
    return toolkitCount;
}

void setIdealThreadCountFunction(std::function<int()> function)
{
    idealThreadCountFunction() = std::move(function);
}

int workerThreadCount(threadRule_t rule)
{
    int count = std::min(idealThreadCount(), 64);
    if (settingsStore)
        count = std::min(count, rule == threadRule_t::batch ? settingsStore->performance.coreCountBatch
                                                            : settingsStore->performance.coreCount);
    return count > 0 ? count : 1;
}

int workerThreadCount()
{
    return workerThreadCount(batchRunning.load() ? threadRule_t::batch : threadRule_t::interactive);
}
