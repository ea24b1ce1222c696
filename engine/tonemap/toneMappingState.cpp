/*
 * Allocates, hands out and releases the lookup tables of the eleven settings records, and returns
 * the layer state to its start for a new job. The constructor cuts one zeroed block into
 * fixed-size tables, so those pointers are borrowed from the block and must not be freed one by
 * one. Vignette tables are separate allocations, because their length depends on the picture;
 * reset() drops them, and makeVignetteTables() has to run again before they can be used.
 */
#include "engine/tonemap/toneMappingState.h"

#include "engine/tonemap/lut3d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Table sizes of one settings record.
constexpr size_t curveTableEntries = 65536;
constexpr size_t histogramEntries = 4096;
constexpr size_t outputTableEntries = 65536;
// 2048 x 2048 floats, 16 MiB a record; this has to stay the square of maskOpTableSize, since
// generateTMtable() fills that many entries without checking the size.
constexpr size_t maskOpTableEntries = 4194304;
constexpr size_t maskOpWeightEntries = 2048;

} // namespace

// The tables of all eleven records live in one zero-filled block, so that a new project maps
// them with one call and untouched pages cost nothing: most tables are only written once tone
// mapping runs.
toneMappingState::toneMappingState()
{
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &settings = record(i);
        // Assigning through the base type resets only that part of the record.
        static_cast<tmDerivedPart_t &>(settings) = tmDerivedPart_t();
        settings.layer = i < 10 ? i : 0;
        settings.presetId = -100;
    }

    constexpr size_t align = 64;
    // Rounds up to a multiple of 64, so 100 bytes would take 128; the present sizes are multiples
    // already.
    const auto rounded = [](size_t bytes) { return (bytes + align - 1) / align * align; };
    const size_t sizes[] = {
        rounded(curveTableEntries * sizeof(uint16_t)), rounded(histogramEntries * sizeof(int32_t)),
        rounded(histogramEntries * sizeof(double)),    rounded(outputTableEntries * sizeof(double)),
        rounded(maskOpTableEntries * sizeof(float)),   rounded(maskOpWeightEntries * sizeof(double))};
    // Bytes for one record, 20,135,936 in all. The factors must match the number of tables carved
    // below, because carve() has no bounds check.
    const size_t total = 4 * (sizes[0] + sizes[1] + sizes[2]) + 5 * sizes[3] + sizes[4] + sizes[5];
    tablesBlock = static_cast<char *>(std::calloc(11, total));
    if (!tablesBlock)
        return;
    char *next = tablesBlock;
    const auto carve = [&next](size_t bytes) {
        char *table = next;
        next += bytes;
        return table;
    };
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &settings = record(i);
        for (uint16_t *&table : settings.curveTable)
            table = reinterpret_cast<uint16_t *>(carve(sizes[0]));
        for (int32_t *&table : settings.histogram)
            table = reinterpret_cast<int32_t *>(carve(sizes[1]));
        for (double *&table : settings.cumulativeHistogram)
            table = reinterpret_cast<double *>(carve(sizes[2]));
        for (double *&table : settings.outputTable)
            table = reinterpret_cast<double *>(carve(sizes[3]));
        settings.hueSelectiveTable = reinterpret_cast<double *>(carve(sizes[3]));
        settings.brightnessSelectiveTable = reinterpret_cast<double *>(carve(sizes[3]));
        settings.maskOpTable = reinterpret_cast<float *>(carve(sizes[4]));
        settings.maskOpWeights = reinterpret_cast<double *>(carve(sizes[5]));
    }
}

toneMappingState::~toneMappingState()
{
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &settings = record(i);
        for (int c = 0; c < 4; ++c) {
            settings.curveTable[c] = nullptr;
            settings.histogram[c] = nullptr;
            settings.cumulativeHistogram[c] = nullptr;
        }
        for (double *&table : settings.outputTable)
            table = nullptr;
        // The vignette table is freed here because it has its own allocation; the pointers into
        // the block are only cleared.
        std::free(settings.vignetteTable);
        settings.hueSelectiveTable = settings.brightnessSelectiveTable = nullptr;
        settings.maskOpTable = nullptr;
        settings.maskOpWeights = settings.vignetteTable = nullptr;
        settings.vignetteTableSize = 0;
        release3DLUT(&settings.lutData);
    }
    std::free(tablesBlock);
    tablesBlock = nullptr;
}

void toneMappingState::reset()
{
    lcCorrection = 1.0;
    hdrMedian = 0.4;
    currentLayer = 0;
    for (int i = 0; i < 10; ++i) {
        layerEnabled[i] = (i == 0);
        layerVisible[i] = (i == 0);
        layerSettings[i].opacity = 1.0;
        layerUndoCount[i] = 0;
    }
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &settings = record(i);
        std::free(settings.vignetteTable);
        settings.vignetteTable = nullptr;
        settings.vignetteTableSize = 0;
    }
}

void toneMappingState::clearLayerHistograms()
{
    // The working record is left out and keeps its histograms.
    for (tmSettings_t &settings : layerSettings)
        for (int c = 0; c < 4; ++c) {
            if (settings.histogram[c])
                std::memset(settings.histogram[c], 0, histogramEntries * sizeof(int32_t));
            if (settings.cumulativeHistogram[c])
                std::memset(settings.cumulativeHistogram[c], 0, histogramEntries * sizeof(double));
        }
}

bool toneMappingState::makeVignetteTables(int32_t width, int32_t height)
{
    // Ten entries per pixel of half the diagonal, plus ten: 800 x 600 gives 500 pixels and 5010
    // entries. vignetteTableEntries() uses the same formula, so both must change together.
    // Converting to double before squaring avoids integer overflow.
    const int32_t size = int32_t(10.0 + 10.0 * std::sqrt((double(width) * width + double(height) * height) * 0.25));
    for (int i = 0; i < 11; ++i) {
        tmSettings_t &settings = record(i);
        std::free(settings.vignetteTable);
        settings.vignetteTable = static_cast<double *>(std::calloc(size_t(size), sizeof(double)));
        settings.vignetteTableSize = settings.vignetteTable ? size : 0;
        // Stops at the first failure: this record is left with no table and size 0, while later
        // records keep their old tables.
        if (!settings.vignetteTable)
            return false;
    }
    return true;
}
