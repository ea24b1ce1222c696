#pragma once

// Shared by the file-reader fuzzers: the readers take a path, so each input is written to a file
// in a private temporary folder, and removed again once the input has been run. A long run must
// leave nothing behind.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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
    /// The process's own folder, made once and removed when the process ends normally.
    static QString folder()
    {
        static const QString made = [] {
            char name[] = "/tmp/lumetra-fuzz-XXXXXX";
            const QString dir = mkdtemp(name) ? QString(name) : QString("/tmp");
            static char removeAtExit[sizeof(name)];
            std::snprintf(removeAtExit, sizeof(removeAtExit), "%s", name);
            std::atexit([] { rmdir(removeAtExit); });
            return dir;
        }();
        return made;
    }
};

/// Images larger than this are probed but not decoded, so that each input stays fast.
constexpr double fuzzMaxPixels = 4e6;
