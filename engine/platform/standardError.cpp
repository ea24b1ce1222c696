/*
 * Puts a pipe in the place of descriptor 2 and hands what arrives there, cut into lines, to a
 * callback on a detached thread. The program's own lines bypass that pipe through a duplicate of
 * the original descriptor, kept in ownErrorFd. Until a separation succeeds ownErrorFd holds
 * descriptor 2 itself, so the line writer works with or without one.
 */
#include "engine/platform/standardError.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define LUMETRA_SANITIZER_REPORTS 1
#endif

namespace
{
std::atomic<int> ownErrorFd{STDERR_FILENO};

void drain(int fd, const std::function<void(const QByteArray &)> &sink)
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, int(got));
        int start = 0;
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', start)) {
            sink(pending.mid(start, end - start));
            start = end + 1;
        }
        // Keeps the unfinished tail for the next read: "ab\ncd" hands out "ab" and leaves "cd",
        // which a following "ef\n" completes to "cdef".
        pending.remove(0, start);
    }
    if (!pending.isEmpty())
        sink(pending);
    close(fd);
}
} // namespace

bool platformSeparateStandardError(std::function<void(const QByteArray &line)> sink)
{
    static std::mutex once;
    static bool done = false;
    std::lock_guard<std::mutex> lock(once);
    // A later call drops its sink and only reports whether the first one succeeded.
    if (done)
        return ownErrorFd.load() != STDERR_FILENO;
    done = true;
    // The minimum of 3 keeps the duplicate off descriptors 0 to 2, even when one of them is
    // closed.
    const int original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0)
        return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        close(original);
        return false;
    }
    // Text still buffered in stderr belongs to the original output; flushed after dup2 it would
    // land in the pipe.
    std::fflush(stderr);
    if (dup2(ends[1], STDERR_FILENO) < 0) {
        close(ends[0]);
        close(ends[1]);
        close(original);
        return false;
    }
    close(ends[1]);
    ownErrorFd.store(original);
#ifdef LUMETRA_SANITIZER_REPORTS
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(original)));
#endif
    // The thread lives as long as the process: the pipe's writing end is standard error itself.
    std::thread(drain, ends[0], std::move(sink)).detach();
    return true;
}

void platformWriteOwnErrorLine(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    const int fd = ownErrorFd.load();
    const char *at = text.constData();
    qint64 left = text.size();
    while (left > 0) {
        const ssize_t put = write(fd, at, size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        at += put;
        left -= put;
    }
}
