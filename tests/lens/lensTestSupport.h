#pragma once

#include <QString>

/// Writes text into folder/name (creating the folder); returns the full path.
QString writeTextFile(const QString &folder, const QString &name, const QString &text);

/// The system's Lensfun data folder, where Debian's data package puts it.
QString systemLensfunFolder();

/// Runs a program with an argument list; returns its standard output (empty on failure).
QString runProgram(const QString &program, const QStringList &arguments, bool *ok = nullptr);

/// Standard output captured while fn runs (the debug log writes there when logging is on).
template <typename Fn> std::string captureLog(Fn fn);

#include <gtest/gtest.h>

template <typename Fn> std::string captureLog(Fn fn)
{
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
}
