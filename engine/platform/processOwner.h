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

/// True when the stamp names a process that is still the same running process. A stamp that cannot
/// be read counts as alive, so nothing is removed on a guess.
bool ownerStampAlive(const QByteArray &stamp);
