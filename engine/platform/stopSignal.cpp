/*
 * Turns a termination signal into an orderly end of the process. The handler passes the signal's
 * number through a pipe to a waiting thread, which deletes the registered paths, reports the stop
 * and exits. Threads that register and unregister paths share one list with that thread, guarded
 * by one mutex. A path is best registered before it is created, since a stop removes only what is
 * on the list.
 */
#include "engine/platform/stopSignal.h"

#include "engine/platform/fileSystemOps.h"
#include "engine/platform/standardError.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
struct leftover_t {
    QString path;
    bool folder = false;
};

/// Never destroyed: a stop may come while the statics of an ending process are taken down.
std::mutex &leftoverMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::vector<leftover_t> &leftovers()
{
    static auto *list = new std::vector<leftover_t>;
    return *list;
}

// Index 0 is read by the watching thread, index 1 is written by the handler. Both are set before
// any handler is installed.
int stopPipe[2] = {-1, -1};

const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

extern "C" void onStopSignal(int signal)
{
    // The write may change errno, and the interrupted code may be about to read the value of its
    // own failed call.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe means a stop is already on its way.
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &number, 1);
    errno = saved;
}

[[noreturn]] void stop(int signal)
{
    // Held until the end: nothing registers (and so makes) anything the stop would leave behind.
    leftoverMutex().lock();
    for (const leftover_t &leftover : leftovers()) {
        const QByteArray path = QFile::encodeName(leftover.path);
        if (leftover.folder) {
            QString folder = leftover.path;
            // Splits the path into parent and name: "/a/b/" loses its last slash and gives "/a"
            // and "b". A folder directly under the root, such as "/b", has its slash at 0 and is
            // not removed.
            while (folder.size() > 1 && folder.endsWith('/'))
                folder.chop(1);
            const int slash = folder.lastIndexOf('/');
            if (slash > 0)
                platformRemoveDirectoryTree(folder.left(slash), folder.mid(slash + 1), true, 64);
        } else {
            unlink(path.constData());
            // The copy may not exist; unlink then just fails, and the result is ignored.
            unlink((path + "_exiftool_tmp").constData());
        }
    }
    platformWriteOwnErrorLine(QByteArray("lumetra: stopped by ") + signalName(signal));
    // Skips exit handlers and static destructors, which could wait for the mutex held here or
    // clash with threads still running. SIGTERM, number 15, gives status 143.
    _exit(128 + signal);
}

void watchStops()
{
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(stopPipe[0], &number, 1);
        if (got == 1)
            stop(number);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
    }
}
} // namespace

void installStopSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe2(stopPipe, O_CLOEXEC) != 0)
            return;
        // Only the writing end is non-blocking: the handler must not hang on a full pipe, while
        // the thread has to sleep in read until a number comes.
        fcntl(stopPipe[1], F_SETFL, fcntl(stopPipe[1], F_GETFL) | O_NONBLOCK);
        std::thread(watchStops).detach();
        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // Blocks the other stop signals while the handler runs, so that it is not interrupted by
        // another of them.
        for (const int signal : stopSignals)
            sigaddset(&action.sa_mask, signal);
        for (const int signal : stopSignals) {
            // A stop signal ignored by whoever started the program (nohup) stays ignored.
            struct sigaction before = {};
            if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
                continue;
            sigaction(signal, &action, nullptr);
        }
    });
}

void addStopLeftover(const QString &path, bool folder)
{
    if (path.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(leftoverMutex());
    leftovers().push_back({path, folder});
}

void removeStopLeftover(const QString &path)
{
    if (path.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(leftoverMutex());
    std::vector<leftover_t> &list = leftovers();
    // Erases one entry per call, so a path registered twice stays on the list until it is
    // unregistered twice.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->path == path) {
            list.erase(it);
            return;
        }
}
