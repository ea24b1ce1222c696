#pragma once

#include "engine/tonemap/tmSettings.h"

#include <cstdint>
#include <vector>

/// What tone mapping keeps for the job between renders: the settings of the ten layers and of the
/// working record, which layers exist and show, what the preparation has made ready and its
/// measures of the HDR image. Owns the tables of the eleven settings records (one block, made by
/// the constructor) and their vignette tables. reset() is the one place that starts it afresh.
class toneMappingState
{
  public:
    toneMappingState();
    ~toneMappingState();
    toneMappingState(const toneMappingState &) = delete;
    toneMappingState &operator=(const toneMappingState &) = delete;

    /// False when the constructor could not allocate the settings tables.
    bool tablesMade() const { return tablesBlock != nullptr; }
    /// A new job: nothing prepared, the HDR measures at their defaults, layer 0 alone (current,
    /// visible, full opacity), no mask undo files, no vignette tables. The settings values, the
    /// histograms and the layer feature's switch stay: they are the user's.
    void reset();
    /// Zeroes the histograms of the ten layers' records.
    void clearLayerHistograms();
    /// Remakes every record's vignette table, zero-filled, for a picture of width x height; false
    /// when one cannot be allocated.
    bool makeVignetteTables(int32_t width, int32_t height);
    /// Record i: 0..9 the layers' settings, 10 the working record.
    tmSettings_t &record(int i) { return i < 10 ? layerSettings[i] : workSettings; }

    bool layersEnabled = false;            ///< the layer feature is in use (upper layers render and merge)
    bool previewRequested = false;         ///< the next preview pass fills previewBuffer and previewBuffer2
    std::vector<int32_t> histogramScratch; ///< per-band histogram slices of the preview pass; only grows
    double lcCorrection = 1.0;             ///< power below 1 that tone mapping uses to lift a dark HDR image
    double hdrMedian = 0.4;                ///< median luminance of the normalised HDR image
    tmSettings_t layerSettings[10];
    /// The working record of presets and thumbnails (other parts call it the scratch record).
    tmSettings_t workSettings;
    int32_t currentLayer = 0;        ///< 0..9
    bool layerEnabled[10] = {};      ///< layer i exists (other parts call it layerExists or layerInUse)
    int32_t layerUndoCount[10] = {}; ///< mask undo files written for layer i (elsewhere maskUndoCounter)
    bool layerVisible[10] = {};

  private:
    /// The one zero-filled block that holds the tables of every settings record.
    char *tablesBlock = nullptr;
};
