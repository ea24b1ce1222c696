#include "core/workerThreads.h"

#include <QThread>
#include <algorithm>

int workerThreadCount()
{
    return std::max(1, std::min(QThread::idealThreadCount(), 64));
}
