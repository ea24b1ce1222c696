#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

/// Full path of an outside program, empty when it is not installed.
QString toolPath(const QString &name);

/// Runs an outside program (no shell) and returns its standard output; exitCode gets its status
/// (-1 when it could not run).
QByteArray runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

/// ImageMagick's converter (the versioned name where the plain one is not ImageMagick itself).
QString imageMagickConvert();

/// The file's pixels as 16-bit RGB, decoded by ImageMagick; empty when it cannot.
std::vector<uint16_t> decodeRgb16(const QString &path, int width, int height);

/// Names of the entries of a folder (files, hidden ones too).
QStringList folderEntries(const QString &folder);

/// A 16-bit RGB test picture: smooth ramps with a few fixed samples at its start.
std::vector<uint16_t> testPicture(int width, int height);

/// Skips the test when a reference program is missing.
#define REQUIRE_TOOL(name)                                                                                             \
    do {                                                                                                               \
        if (toolPath(name).isEmpty())                                                                                  \
            GTEST_SKIP() << "reference program not installed: " << (name);                                             \
    } while (0)
