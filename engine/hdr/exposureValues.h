#pragma once

#include "engine/image/imageInfo.h"

#include <QList>
#include <QString>

class processingProject;

// Exposure values of a loaded bracket: from the EXIF exposure data, from the exposure bias that
// automatic exposure bracketing writes, from an estimate made by comparing the previews, or from a
// manual step. Larger EV means more light reached the sensor; only differences matter.

/// Where the photos' working EVs come from.
enum class evSource_t { exif, exifAeb, automatic, manual };

/// The tables and preview size the automatic estimate compares with.
struct evEstimateTables_t {
    const double *response = nullptr; ///< linear value of each 16-bit code (65,536 entries)
    const double *weights = nullptr;  ///< trust in each 16-bit code, 0..1 (65,536 entries)
    int previewWidth = 0;
    int previewHeight = 0;
};

/// Outcome of assignExposureValues.
struct evAssignment_t {
    bool exifEvAvailable = false; ///< every photo yields an EV from its exposure data
    bool exifAebAvailable = false;
    evSource_t source = evSource_t::automatic;
    /// "No complete EXIF data found..." is due (the caller leaves it out in automatic mode).
    bool missingExifWarning = false;
};

/// The bracket offsets are usable only when every two photos' exposure biases differ in their
/// hundredths (truncated towards zero).
bool exifAebUsable(const QList<imageInfo_t *> &photos);

/// log2(t / N^2 x S / 100) of the photo's exposure time t, f-number N and ISO S, each missing value
/// taken as 1 s, f/1 and ISO 100, plus the flash exposure compensation. available is false (and the
/// EV 0 plus the compensation) when all three are missing.
double exifExposureValue(const exifInfo_t &exif, bool *available);

/// Positions of the photos in ascending meanBrightness order, written into brightnessRank.
void assignBrightnessRanks(const QList<imageInfo_t *> &photos);

/// Estimated EV difference of preview b over preview a (16-bit RGB, width x height each): the
/// exponent e for which b / 2^e matches a best, searched in whole, quarter and sixteenth steps over
/// [-6, 6] with a shift of up to 6 pixels at a quarter of the preview size (reported in shiftX,
/// shiftY when given). 0 for previews too small for the comparison or when memory runs out.
double estimateEvDifference(const uint16_t *a, const uint16_t *b, int width, int height,
                            const evEstimateTables_t &tables, int *shiftX = nullptr, int *shiftY = nullptr);

/// evAuto of every photo: 0 for the darkest, then each next brighter photo the previous photo's value
/// plus the estimated difference, finally made relative to the photo at referenceIndex (an index into
/// photos), or to the middle of the brightness order when it is negative. Needs brightnessRank.
void assignAutomaticEvs(const QList<imageInfo_t *> &photos, const evEstimateTables_t &tables, int referenceIndex);

/// Computes the three candidate EVs of every photo of the project, makes the EXIF EVs relative to
/// the middle photo (the project's EV statistics) and chooses the source. rawSubImages: the photos
/// are sub-images of one RAW file, whose EXIF values tell nothing about their exposures.
/// forceAebExif: prefer the bracket offsets when both EXIF sources are usable.
evAssignment_t assignExposureValues(processingProject &project, const evEstimateTables_t &tables, bool rawSubImages,
                                    bool forceAebExif);

/// The tables of the project (its default response curve and merge weights, its preview size).
evEstimateTables_t projectEvTables(const processingProject &project);

/// assignExposureValues on the photos just loaded into the project, with its own tables and the
/// stored "force EXIF AEB" choice.
evAssignment_t assignLoadedExposureValues(processingProject &project, bool rawSubImages);

/// Gives every photo of the project its EV from source (the manual step only for manual steps),
/// puts the photos in EV order and takes the EV statistics and the reference photo again; the
/// response curve made from the old EVs is no longer valid. An HDR image keeps its EV. True when a
/// photo's EV changed.
bool setExposureValues(processingProject &project, evSource_t source, double manualStep);

/// The EV a photo gets from a source; for manual steps (rank - photoCount / 2) x manualStep, so that
/// the brighter photo gets the larger EV as with every other source.
double evFromSource(const imageInfo_t &photo, evSource_t source, double manualStep, int photoCount);

/// What a batch task's EV settings choose, with the batch-log text (empty for none).
struct batchEvChoice_t {
    evSource_t source = evSource_t::automatic;
    /// When false nothing is switched and the photos keep their EVs ("Using defaults").
    bool switchSource = true;
    QString logText;
    /// 0 plain (grey), 1 warning (yellow line), 3 warning through the batch log's level 3.
    int logLevel = 0;
};

/// The batch choice for more than one photo: manualIndex the task's manual step (0 none), aebChosen
/// and autoChosen its "EXIF AEB" and "Auto" choices.
batchEvChoice_t batchEvChoice(int manualIndex, bool aebChosen, bool autoChosen, const evAssignment_t &assignment);

/// The EV step between neighbouring photos of a manual choice, by the position in the step list:
/// 0 for the first two (none), then 0.33, 0.5, 0.67 and 1.0 EV and each again one EV larger.
double manualEvStep(int index);

/// A run's own choice of where a bracket's EVs come from, as a batch task's EV settings name it;
/// without one (given false) the load takes the best source the photos have.
struct evChoice_t {
    bool given = false;
    int manualIndex = 0; ///< the manual step's position in the step list (0 none)
    bool aeb = false;    ///< "EXIF AEB" chosen
    bool automatic = false;
};

/// What a load made of its photos' exposure values: the sources found, the run's own choice when it
/// named one for a bracket (with its log text), the source the photos took in the end and whether
/// EXIF EVs that the bracket offsets contradict were replaced by estimated ones.
struct evOutcome_t {
    evAssignment_t found;
    bool chosen = false;
    batchEvChoice_t choice;
    evSource_t taken = evSource_t::automatic;
    bool contradicted = false;
};
