#pragma once

#include <QString>

#include <cstdint>

struct batchTaskItemSettings_t;

/// What a batch run does: the batch window's choices, copied by the batch runner from its options
/// at the start of the run (the calibration frames at the start of each task), and the running
/// task with its destination. Owned by the batch runner; each task's run gets a copy.
struct batchRunOptions_t {
    /// The settings of the running batch task (the task tile's record, which outlives the task:
    /// the batch window keeps its list fixed while a run goes on). The local-contrast preparation
    /// gets its noise filter through the project's run record.
    const batchTaskItemSettings_t *batchTask = nullptr;
    int32_t batchHdrFormat = -1; ///< HDR output of the batch task: -1 none, 0 OpenEXR, 1 Radiance RGBE, 2 32-bit TIFF
    QString batchOutputFolder;   ///< destination folder of the batch task
    QString batchOutputPath;     ///< the task's output base path; only its file-name part is used
    int32_t batchFormat = 0;     ///< tone-mapped output as stored: an outputFormat_t code, 21 for none
    int32_t batchProjectFormat = 0; ///< project output: 0 none, 1 with the inputs, 2 HDR only
    int32_t batchColorSpace = 0;
    int32_t batchResizeLongEdge = 1920;
    bool batchResize = false;
    bool batchTransferExif = true, batchKeepGeolocation = true, batchKeepMakerNotes = true;
    int32_t batchDpi = 300;
    bool batchUserLogo = false;
    int32_t batchLogoLocation = 8;
    bool batchOverwrite = false;
    int32_t batchRawColorSpace = 1, batchRawWhiteBalance = 0;
    bool batchRawNoiseFiltering = false;
    int32_t batchRawWavelet = 0, batchRawMedian = 0;
    bool batchRawOther = false;
    double batchRawBrightness = 1.0, batchRawContrast = 1.0;
    bool batchRawAutoBrighten = false, batchRawRecoverHighlights = false;
    int32_t batchHdrColorSpace = 0;
    QString batchDarkFrame, batchFlatFrame; ///< the task's calibration frames, for RAW and FITS tasks only
};
