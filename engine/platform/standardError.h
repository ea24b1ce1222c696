#pragma once

#include <QByteArray>

#include <functional>

// Standard error of a run whose caller reads it line by line. Libraries print there on their own:
// libjxl its failures, libpng (inside the toolkit's image reader, which gives it no error handler)
// its errors, with no hook to take them. Once separated, whatever reaches the process's standard
// error is handed to a sink line by line, and the program's own lines go to the standard error the
// program was started with.

/// Separates standard error as above; sink runs on a thread of its own, once per line (without its
/// line break). A sanitizer's reports keep going to the original standard error. Only the first
/// call does anything; false when the system refused (standard error stays as it was).
bool platformSeparateStandardError(std::function<void(const QByteArray &line)> sink);

/// Writes the line and a line break to the original standard error in one write, so that lines of
/// several threads never mix.
void platformWriteOwnErrorLine(const QByteArray &line);
