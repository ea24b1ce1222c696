/*
 * Keeps a thread's latest failure text until it is taken or overwritten.
 */
#include "engine/input/decoderFailure.h"

namespace
{
thread_local QString lastCause;
}

void noteDecoderFailure(const QString &cause)
{
    lastCause = cause;
}

QString takeDecoderFailure()
{
    QString cause;
    cause.swap(lastCause);
    return cause;
}
