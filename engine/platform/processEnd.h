#pragma once

/// Ends this process at once with status: the C streams are flushed, and then neither the
/// destructors of statics nor the libraries' exit handlers run (ExitProcess without the DLL
/// detach on Windows, _exit here). For a run whose files are all written and closed. Builds with
/// the address sanitizer run its leak check first, as a normal end would.
[[noreturn]] void endProcessNow(int status);
