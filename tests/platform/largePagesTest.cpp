#include "engine/platform/largePages.h"
#include "tests/support/testSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace
{
constexpr uintptr_t largePage = uintptr_t(2) << 20;

bool allZero(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}
} // namespace

// Sizes below, at and across large-page boundaries: the memory is zero-filled, every byte of it
// can be written (none of it was given back with the unused head and tail of the mapping), and it
// starts on a large-page boundary.
TEST(largePages, memoryIsZeroFilledAlignedAndWholeForEverySize)
{
    for (const size_t bytes : {size_t(1), size_t(4096), size_t(largePage - 1), size_t(largePage),
                               size_t(3 * largePage / 2 + 5), size_t(2 * largePage + 4096)}) {
        SCOPED_TRACE(bytes);
        auto *p = static_cast<unsigned char *>(largePageMemory(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(allZero(p, bytes));
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % largePage, 0u);
        releaseLargePageMemory(p, bytes);
    }
    EXPECT_EQ(largePageMemory(0), nullptr);
    EXPECT_EQ(largePageMemory(SIZE_MAX - 4096), nullptr);
    releaseLargePageMemory(nullptr, 100); // nothing to give back
}

// Kept buffers are released by std::free; from one large page on they start on its boundary.
TEST(largePages, alignedMallocIsFreedByFree)
{
    for (const size_t bytes : {size_t(100), size_t(largePage), size_t(3 * largePage + 7)}) {
        SCOPED_TRACE(bytes);
        auto *p = static_cast<unsigned char *>(largePageAlignedMalloc(bytes));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        if (bytes >= largePage)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % largePage, 0u);
        std::free(p);
    }
    EXPECT_EQ(largePageAlignedMalloc(SIZE_MAX - 4096), nullptr);
}

// Scratch given back reads as zeros from its first byte to its last, whether it starts and ends
// on a page boundary, inside one page or between two; the bytes around it are left alone.
TEST(largePages, releasedScratchReadsAsZerosAndItsNeighboursStay)
{
    const size_t block = 6 * 4096;
    auto *memory = static_cast<unsigned char *>(std::aligned_alloc(4096, block));
    ASSERT_NE(memory, nullptr);
    struct row_t {
        size_t offset, bytes;
    } rows[] = {{0, 2 * 4096}, {100, 3 * 4096}, {4096 + 7, 4096 - 20}, {10, 4096 + 1}, {3 * 4096, 0}};
    for (const row_t &r : rows) {
        SCOPED_TRACE(testing::Message() << r.offset << " + " << r.bytes);
        std::memset(memory, 0x5A, block);
        releaseScratchPages(memory + r.offset, r.bytes);
        EXPECT_TRUE(allZero(memory + r.offset, r.bytes));
        for (size_t i = 0; i < block; ++i)
            if (i < r.offset || i >= r.offset + r.bytes)
                ASSERT_EQ(memory[i], 0x5A) << i;
        std::memset(memory + r.offset, 0x33, r.bytes); // still writable
    }
    std::free(memory);
    releaseScratchPages(nullptr, 100); // nothing to give back
}

// Large pages are asked for only where a page fault never stops to compact memory: on a fragmented
// host the compaction made filling a buffer many times slower than small pages.
TEST(largePages, adviceOnlyWhereFaultsNeverCompact)
{
    const struct {
        const char *setting;
        bool safe;
    } rows[] = {
        {"always defer defer+madvise [madvise] never\n", false}, // Debian's default
        {"[always] defer defer+madvise madvise never\n", false},
        {"always defer [defer+madvise] madvise never\n", false},
        {"always [defer] defer+madvise madvise never\n", true},
        {"always defer defer+madvise madvise [never]\n", true},
        {"", false}, // unreadable: no advice
        {"madvise] [never", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(largePageAdviceIsSafe(row.setting), row.safe);
    }
}

// Populating maps every whole page of the range and changes no byte: on fresh memory the pages
// become resident (zeros), on a filled buffer the contents stay, and the bytes outside are untouched.
TEST(largePages, populatedPagesAreResidentAndKeepTheirBytes)
{
    const size_t pages = 40, page = 4096;
    void *mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto *p = static_cast<unsigned char *>(mapped);
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(p, pages * page, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0);

    // Pages 2 to 32 whole; the range starts inside page 1 and ends inside page 33, which stay unmapped.
    populatePages(p + page + 100, 33 * page - 200);
    ASSERT_EQ(mincore(p, pages * page, resident.data()), 0);
    for (size_t i = 0; i < pages; ++i)
        EXPECT_EQ(resident[i] & 1, (i >= 2 && i <= 32) ? 1 : 0) << "page " << i;
    EXPECT_TRUE(allZero(p + 2 * page, 31 * page));

    for (size_t i = 0; i < pages * page; ++i)
        p[i] = static_cast<unsigned char>(i * 7 + 3);
    populatePages(p, pages * page);
    bool same = true;
    for (size_t i = 0; i < pages * page; ++i)
        same = same && p[i] == static_cast<unsigned char>(i * 7 + 3);
    EXPECT_TRUE(same);
    munmap(mapped, pages * page);
}
