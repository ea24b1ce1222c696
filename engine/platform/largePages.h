#pragma once

#include <cstddef>
#include <string>

/// Whether asking for large pages is safe under the system's large-page defragmentation setting
/// (the text of /sys/kernel/mm/transparent_hugepage/defrag): only when the page faults of advised
/// memory never stop to compact memory ("defer", or "never", which ignores the advice).
bool largePageAdviceIsSafe(const std::string &defragSetting);

/// Asks the system to back a buffer of fresh memory with large pages where it can, when that is
/// safe (largePageAdviceIsSafe). Big pixel buffers are filled whole, and each first touch of a small
/// page costs a fault. Only a hint: when it is refused or not given, nothing changes.
void adviseLargePages(void *buffer, size_t bytes);

/// Zero-filled memory for a short-lived buffer that is filled whole, started on a large-page
/// boundary and advised as adviseLargePages does, up to its end (the last page rounded up). Null when there
/// is no memory. Give it back with releaseLargePageMemory and the same size.
void *largePageMemory(size_t bytes);
void releaseLargePageMemory(void *memory, size_t bytes);

/// Memory that std::free releases, started on a large-page boundary when it spans at least one
/// large page, with the whole large pages inside advised: for buffers kept after they are filled
/// (the rounding is address space only, never touched).
void *largePageAlignedMalloc(size_t bytes);

/// Empties scratch whose contents are dead: the buffer stays allocated and reads as zeros, and on
/// Linux the whole pages inside it go back to the system, so that it stops counting in the process's
/// memory until it is written again.
void releaseScratchPages(void *buffer, size_t bytes);

/// Gives the heap's freed pages back to the system where its allocator keeps them for reuse (glibc
/// trims only the top of a heap on its own): before a step that takes much fresh memory at the
/// largest moment of a run, so that the pages held in reserve do not add to that peak.
void releaseFreedHeapPages();

/// Maps the whole pages of [first, first + bytes) for writing, without changing a byte they hold:
/// the system's populate call where there is one, then one read of each page, since a virtual
/// machine maps its own side of a page only at the program's first access. For buffers that other
/// threads are about to fill, whose first touches would otherwise queue on the page-table locks.
/// In pieces of at most 64 KiB: populating holds the process's memory-map lock, and an allocation
/// waiting for it on another thread would stall every thread's page faults.
void populatePages(void *first, size_t bytes);
