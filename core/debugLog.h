#pragma once

/// Writes one printf-style diagnostic line to standard output and the debug log file,
/// only when the setting "LogToFile" is 2. Returns the logging mode (2 when written).
int logMessage(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
