/*
 * Makes repeatable test data: the generator is seeded anew in each call, and its numbers are cut
 * down to the sample type at hand.
 */
#include "tests/image/imageTestSupport.h"

#include <cstring>
#include <random>

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(count);
    for (auto &b : out)
        b = uint8_t(rng());
    return out;
}

void fillLevel0(pyramid &p, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int64_t n = int64_t(p.levels[0].width) * p.levels[0].height * p.channels;
    for (int64_t i = 0; i < n; ++i) {
        switch (p.pixelType) {
        case 1:
            p.levels[0].ucData[i] = uint8_t(rng());
            break;
        case 2:
            p.levels[0].usData[i] = uint16_t(rng());
            break;
        case 4:
            // Values above 32767 wrap, 40000 to -25536, so negative samples occur too.
            p.levels[0].sData[i] = int16_t(uint16_t(rng()));
            break;
        case 8:
            // The remainder runs from 0 to 999999, so both 0 and 1 can occur.
            p.levels[0].fData[i] = float(rng() % 1000000) / 999999.0f;
            break;
        }
    }
}

int64_t levelBytes(const pyramid &p, int i)
{
    // Widening the first factor keeps the whole product in 64 bits.
    return int64_t(p.levels[i].width) * p.levels[i].height * p.channels * p.bytesPerSample;
}
