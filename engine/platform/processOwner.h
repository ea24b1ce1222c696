#pragma once

#include <QByteArray>
#include <cstdint>

// Whether a file or folder left by some run of the program still belongs to a live process, so a
// later run may remove the leftovers of a killed one and never those of a second instance at work.

/// True when a process of that id exists (also one of another user). Ids below 1 count as dead.
bool processAlive(int64_t pid);

/// This process's owner stamp: "<pid> <start time in clock ticks since boot>". The start time tells
/// a process that reused the id of a dead one from that dead one.
QByteArray ownerStamp();

/// What an owner stamp says of the run that wrote it.
enum ownerState_t {
    ownerRunning, ///< the stamp names a process that is still the same running process
    ownerGone,    ///< the stamp names a process that has ended (or a later one that reused its id)
    ownerUnknown, ///< the stamp cannot be read: not "<pid>" or "<pid> <start time>" in digits
};

/// What the stamp says of its run. An unreadable stamp says nothing: its owner may be alive or not.
ownerState_t ownerStampState(const QByteArray &stamp);
