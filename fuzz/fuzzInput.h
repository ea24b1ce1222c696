#pragma once

// Shared by the file-reader fuzzers: the readers take a path, so each input is written to a file
// in a private folder under TMPDIR, and removed again once the input has been run. A long run must
// leave nothing behind, also when it ends on a finding: a crash, a sanitizer's report, a timeout
// or the memory limit end the process at once, without its exit handlers, so a small watcher
// process forked beside it removes the folder once the fuzzer is gone, however it ended.

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fuzzInputFolder
{
/// Empties the folder (plain files only, as the inputs are) and removes it, with system calls
/// alone: the watcher is a fork of a process that may have other threads, so it must take no lock
/// (no allocator, no stdio).
inline void removeFolder(const char *folder)
{
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char records[4096];
        for (;;) {
            const long got = syscall(SYS_getdents64, dir, records, sizeof records);
            if (got <= 0)
                break;
            // Each record: inode (8 bytes), offset (8), record length (2), type (1), name.
            for (long at = 0; at + 19 < got;) {
                unsigned short length = 0;
                std::memcpy(&length, records + at + 16, sizeof length);
                const char *name = records + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    unlinkat(dir, name, 0);
                if (length == 0)
                    break;
                at += length;
            }
        }
        close(dir);
    }
    rmdir(folder);
}

/// Forks the watcher: it waits until the pipe's only writer, this process, is gone, then removes
/// the folder. It ignores the signals a terminal or a job control sends to the whole group, so that
/// a fuzzer stopped with Ctrl-C still has its folder removed.
inline void watch(const char *folder)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[1]);
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGHUP, SIG_IGN);
        char byte;
        while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {
        }
        removeFolder(folder);
        _exit(0);
    }
    close(ends[0]);
    if (pid < 0)
        close(ends[1]);
    // Otherwise the write end stays open for the life of this process, closed by its end alone.
}
} // namespace fuzzInputFolder

class fuzzInputFile
{
  public:
    /// Writes the input with the suffix (it may change from input to input).
    fuzzInputFile(const uint8_t *data, size_t size, const char *suffix)
    {
        path = QString("%1/input.%2").arg(folder()).arg(suffix);
        if (FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    ~fuzzInputFile() { std::remove(path.toLocal8Bit().constData()); }
    fuzzInputFile(const fuzzInputFile &) = delete;
    fuzzInputFile &operator=(const fuzzInputFile &) = delete;

    QString path;

  private:
    /// The process's own folder under TMPDIR (QDir::tempPath), made once; removed at a normal end
    /// by the exit handler, at any other by the watcher.
    static QString folder()
    {
        static char name[4096];
        static const QString made = [] {
            const QByteArray pattern = (QDir::tempPath() + "/lumetra-fuzz-XXXXXX").toLocal8Bit();
            if (pattern.size() >= int(sizeof name))
                return QDir::tempPath();
            std::memcpy(name, pattern.constData(), size_t(pattern.size()) + 1);
            if (!mkdtemp(name))
                return QDir::tempPath();
            fuzzInputFolder::watch(name);
            std::atexit([] { fuzzInputFolder::removeFolder(name); });
            return QString::fromLocal8Bit(name);
        }();
        return made;
    }
};

/// Images larger than this are probed but not decoded, so that each input stays fast.
constexpr double fuzzMaxPixels = 4e6;
