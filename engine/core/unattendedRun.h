#pragma once

#include <QString>

/// Exit statuses of an unattended run ("--auto", "--plugin"): a caller of the program can tell what
/// went wrong without reading the message.
enum unattendedExit_t {
    exitResultWritten = 0,   ///< the result was written
    exitInputUnreadable = 2, ///< an input photo, HDR image or project could not be read
    exitNothingToMerge = 3,  ///< the inputs were read, but no HDR image could be made from them
    exitSaveFailed = 4,      ///< the result (or the HDR image or project asked for) could not be written
};

/// Whether this run has no one at the screen: automatic or plug-in mode.
bool unattendedRun();

/// Ends an unattended run: one line "lumetra: <file>: <cause>" on standard error (just
/// "lumetra: <cause>" without a file) and in the debug log, the status kept for the process's exit,
/// and the main window closed from the event loop. The first failure's status wins; later calls
/// only print their line. Does nothing in an interactive run.
void endUnattendedRun(int status, const QString &file, const QString &cause);

/// A warning of an unattended run that does not end it (a cut-short photo merged anyway): one line
/// "lumetra: warning: <file>: <text>" ("lumetra: warning: <text>" without a file) on standard
/// error and in the debug log.
void warnUnattendedRun(const QString &file, const QString &text);

/// A message box of an unattended run, which no one would see: a warning (type 2) becomes the line
/// "lumetra: warning: <text>" on standard error and in the debug log, the text as plain text. An
/// error that ends the run has its own line (endUnattendedRun); other types stay in the log.
void reportUnattendedMessage(int type, const QString &text);

/// A message of a box as one line of text, without markup or closing full stops: an unattended
/// run's cause is one line on standard error.
QString plainCause(QString text);

/// Why an input cannot be read, as an unattended run names it: the file's own state (missing, a
/// folder, unreadable, empty), else the probe's message, else what its name and header say.
QString unreadableInputCause(const QString &path, const QString &probeMessage = QString());

/// The answer an unattended run gives to a question with these messageBoxButton flags: the
/// affirmative one, which lets the run go on (Yes, else Ok, else No, else Cancel; 0 for none).
int affirmativeButton(int buttons);

/// The status set by endUnattendedRun, exitResultWritten when none was.
int unattendedExitStatus();

/// The text with each control character written as an escape ("\n", "\r", "\t", else "\x" and
/// two hexadecimal digits), and each byte of a file name that is no text as "\x" and its two digits:
/// every line an unattended run prints, the paths in it included, stays one line of text.
QString escapeControlCharacters(const QString &text);

/// In an unattended run standard error carries the program's own lines alone: whatever a library
/// prints there (libjxl's failures, libpng's errors inside the toolkit's reader) goes to the debug
/// log as "### Library: <line>". Called once parseCommandLine has run; does nothing otherwise.
void keepStandardErrorForOwnLines();
