#include "engine/platform/systemMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

/// The first number in a one-line file of the system, 0 when the file is missing or says "max".
uint64_t numberInFile(const char *path)
{
    FILE *file = std::fopen(path, "r");
    if (!file)
        return 0;
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!read)
        return 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end == text ? 0 : uint64_t(value);
}

} // namespace

uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t bytes = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
    // A container's limit (control groups version 2, then version 1, whose "no limit" is a huge
    // number) is the memory the run really has.
    for (const char *limitFile : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        const uint64_t limit = numberInFile(limitFile);
        if (limit > 0)
            bytes = bytes > 0 ? std::min(bytes, limit) : limit;
    }
    return bytes;
}
