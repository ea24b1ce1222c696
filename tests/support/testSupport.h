#pragma once

#include <QString>
#include <gtest/gtest.h>

/// Folder of the real sample files beside the project ($LUMETRA_SAMPLES, else ../shared/samples).
QString samplesDir();

/// Full path of a sample file, e.g. samplePath("exif/Canon_40D.jpg").
QString samplePath(const QString &relative);

/// The project's own small test files (tests/data).
QString testDataPath(const QString &relative);

/// A fresh empty folder that lives until the test program ends.
QString scratchDir();

/// True when running as root, where permission-based failures cannot be provoked.
bool runningAsRoot();

/// Skips the current test with a clear message when a sample file is missing.
#define REQUIRE_SAMPLE(relative)                                                                                       \
    do {                                                                                                               \
        if (!QFile::exists(samplePath(relative)))                                                                      \
            GTEST_SKIP() << "sample file not present: " << samplePath(relative).toStdString();                         \
    } while (0)

#include <QFile>
