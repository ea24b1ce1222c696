#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

/// Turns on the debug log into a private folder (once per test program) and returns the log file.
QString rawTestLogFile();

/// Text of the debug log written so far.
QString rawTestLogText();

/// Runs LibRaw's own dcraw_emu with `options` on `path`, PPM to standard output, and returns
/// its samples (8- or 16-bit, as 16-bit values). Empty when it failed.
std::vector<uint16_t> dcrawEmuSamples(const QStringList &options, const QString &path, int *width, int *height,
                                      int *maxValue);
