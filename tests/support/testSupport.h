#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include "engine/core/mallocBlock.h"

#include <algorithm>
#include <vector>

/// Folder of the real sample files beside the project ($LUMETRA_SAMPLES, else ../shared/samples).
QString samplesDir();

/// Full path of a sample file, e.g. samplePath("exif/Canon_40D.jpg").
QString samplePath(const QString &relative);

/// The project's own small test files (tests/data).
QString testDataPath(const QString &relative);

/// A seed of a fuzz target (fuzz/seeds/<fuzzer>/<name>): the inputs found to hurt a reader are kept
/// there once, for the fuzzer and for the tests that hold the mend.
QString fuzzSeedPath(const QString &fuzzer, const QString &name);

/// A fresh empty folder that lives until the test program ends.
QString scratchDir();

/// The folder that holds every scratchDir() of this test program.
QString scratchRoot();

/// The environment of the program run as a child of a test: the offscreen platform without a
/// display, HOME in root + "/home", the settings file in root + "/cfg", the leak suppressions, and
/// no test switch that answers message boxes.
QProcessEnvironment childProgramEnvironment(const QString &root);

/// Runs an outside program (5 minutes at most); output receives what it printed, both channels or
/// standard output alone. True when it ended normally with status 0.
bool runCommand(const QString &program, const QStringList &arguments, QByteArray *output = nullptr, bool merged = true);

/// The whole content of a file; empty when it cannot be read.
QByteArray contentOf(const QString &path);

/// Writes content into a file of the test's own folder, making its folder, failing the test when
/// it cannot.
void writeFile(const QString &path, const QByteArray &content);

/// True when running as root, where permission-based failures cannot be provoked.
bool runningAsRoot();

/// The program's own lines ("lumetra: ...") in what a run of the binary wrote to standard error.
QList<QByteArray> programLines(const QByteArray &err);

/// A malloc'd copy of the values, as a photo record's blocks hold them.
template <class T> mallocBlock_t<T> copyToBlock(const std::vector<T> &values)
{
    mallocBlock_t<T> block(static_cast<T *>(std::malloc(std::max<size_t>(1, values.size()) * sizeof(T))));
    if (block)
        std::copy(values.begin(), values.end(), block.get());
    return block;
}

/// Turns the debug log on, into a fresh scratch folder, for its lifetime; text() is what was
/// logged so far. The logging settings in force before come back at the end.
class debugLogCapture
{
  public:
    debugLogCapture();
    ~debugLogCapture();
    debugLogCapture(const debugLogCapture &) = delete;
    debugLogCapture &operator=(const debugLogCapture &) = delete;
    QString text() const;

  private:
    QString folder;
    QVariant previousMode, previousFolder;
};

/// Skips the current test with a clear message when a sample file is missing.
#define REQUIRE_SAMPLE(relative)                                                                                       \
    do {                                                                                                               \
        if (!QFile::exists(samplePath(relative)))                                                                      \
            GTEST_SKIP() << "sample file not present: " << samplePath(relative).toStdString();                         \
    } while (0)

#include <QFile>
