#pragma once

#include <QString>

/// Why the last decoder call on this thread gave up, in words a user can act on. A decoder that
/// refuses a file notes the reason beside its debug-log line; the caller that reports the failure
/// takes it (and so clears it) afterwards. Each thread keeps its own, as loaders run side by side.
void noteDecoderFailure(const QString &cause);
/// The noted reason, or "" when none was noted since the last take; clears it.
QString takeDecoderFailure();
