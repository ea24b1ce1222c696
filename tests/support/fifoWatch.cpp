#include "tests/support/fifoWatch.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

fifoWatch::fifoWatch(const QString &fifoPath) : path(fifoPath)
{
    const QByteArray name = QFile::encodeName(path);
    if (mkfifo(name.constData(), 0600) != 0) {
        reason = QString("mkfifo %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    made = true;
    watcher = std::thread([this, name] {
        std::unique_lock<std::mutex> guard(lock);
        while (!stopping) {
            // Without a reader the open fails at once (ENXIO); with one it succeeds, and the close
            // hands that reader the end of the file.
            const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++opened;
                close(fd);
            }
            wake.wait_for(guard, std::chrono::milliseconds(2));
        }
    });
}

fifoWatch::~fifoWatch()
{
    if (watcher.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        watcher.join();
    }
    if (made)
        QFile::remove(path);
}
