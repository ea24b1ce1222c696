#pragma once

// Shared by the file-reader fuzzers: the readers take a path, so each input is written to a
// private temporary file first.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

inline QString writeFuzzInput(const uint8_t *data, size_t size, const char *suffix)
{
    // Built on each call: one fuzzer switches the suffix by input.
    const QString path = QString("/tmp/lumetra-fuzz-%1.%2").arg(getpid()).arg(suffix);
    if (FILE *f = std::fopen(path.toLocal8Bit().constData(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

/// Images larger than this are probed but not decoded, so that each input stays fast.
constexpr double fuzzMaxPixels = 4e6;
