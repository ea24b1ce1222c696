#pragma once

#include <QString>
#include <cstdio>

/// Opens a stdio stream by a Unicode path; mode as fopen ("rb", "wb", "a"...). Null on failure.
FILE *openFileW(const QString &path, const char *mode);
