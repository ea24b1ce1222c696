#pragma once

/// Powers the computer off after unattended work: logind's PowerOff over the system bus, else
/// "/usr/bin/systemctl poweroff" (a fixed argument list, no shell). True when the request was
/// accepted. In a dry run nothing is asked of the system: the request is only counted.
bool requestSystemShutdown();

/// The dry-run switch. It starts on when the environment variable LUMETRA_SHUTDOWN_DRY_RUN is set
/// to anything but "0" or empty; test programs switch it on before any test runs.
bool shutdownDryRun();
void setShutdownDryRun(bool on);

/// Requests made in dry runs since the program started.
int dryRunShutdownRequests();
