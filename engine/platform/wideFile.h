#pragma once

#include <QString>
#include <cstdio>

/// Opens a stdio stream by a Unicode path (UTF-8 on this platform, 64-bit file positions).
/// Returns null when the file cannot be opened.
FILE *platformOpenFile(const QString &path, const char *mode);
