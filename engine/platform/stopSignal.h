#pragma once

#include <QString>

// A stop asked of the program from outside (SIGTERM, SIGINT, SIGHUP; the console's close and break
// events on Windows) ends it as a stop rather than as a crash: what the run had begun to write is
// removed, so that no staged result of many megabytes and no session folder stays behind until a
// later run happens to clear it.

/// Installs the stop handlers (once). On a stop the registered leftovers are removed, one line
/// "lumetra: stopped by <signal>" goes to standard error, and the process ends with the status a
/// shell gives a process ended by that signal, 128 + its number. The handler itself only writes
/// the signal's number to a pipe; a thread of its own does the rest, so nothing but
/// async-signal-safe calls runs in the handler, whatever the interrupted thread was doing.
void installStopSignalHandlers();

/// Registers what a stop removes: a file (a staged temporary file, with the copy ExifTool may be
/// writing beside it) or a folder with everything in it (the session folder). Once a stop is under
/// way this waits for the end of the process, so nothing is made that the stop would leave behind.
void addStopLeftover(const QString &path, bool folder);

/// Unregisters a path given to addStopLeftover (it was committed or removed by its owner).
void removeStopLeftover(const QString &path);
