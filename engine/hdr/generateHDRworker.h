#pragma once

#include <QObject>
#include <QString>

#include "engine/core/runContext.h"
#include "engine/hdr/hdrMergeSettings.h"

#include <cstdint>
#include <optional>

class loadPhotoWorker;
class processingProject;

/// Does the work of one step of HDR generation on its own thread: preparation (weight tables,
/// response curve, exposure fixes) and the merge. Made on the GUI thread with the settings of one
/// run, moved to a new thread whose started() runs one slot; the slot emits finished once.
class generateHDRworker : public QObject
{
    Q_OBJECT

  public:
    generateHDRworker(QObject *dialog, processingProject *project);
    ~generateHDRworker() override;

    /// Merges the used photos into hdrImage (full size, or the preview size in a preview run).
    /// True on success and when a break ended it early (hdrImage then stays as it was); false on an
    /// allocation or mapping failure.
    bool generateHDR_core();
    /// Fills up to 1,024 sample rows of n bytes (one per photo of the list) from the previews; the
    /// count, or 0 when 102 or fewer were found.
    int selectPixels(int n, uint8_t *buffer);
    /// Fills a full-size Smart Merge mask (smoothed luminance) of the photo at list index. scratch
    /// (one value per pixel) is the plane between the two smoothing passes; without it the
    /// project's working image serves.
    bool makeSmartMergeMask(uint16_t *mask, int index, uint16_t *scratch = nullptr);

    /// Normalises the merged hdrImage (full size) from minHDR..maxHDR to 0..1 with the method's tone
    /// curve and sets the project's tone-mapping start values lcCorrection and hdrMedian.
    void hdrPreprocess();
    /// Band launcher of the normalisation; the bands' luminance counts are added into histogram.
    void applyResponseCurve(int32_t *histogram, float min, float max, int32_t method);
    /// lcCorrection and hdrMedian from the luminance histogram of the full-size image.
    void evaluateHistogram(const int32_t *histogram);
    /// Filters the noise of the full-size hdrImage (normalised to 0..1) when the noise filter is on.
    void noiseFiltering();

    /// The merge's three parts, in the order generateHDR_function runs them; each can be run alone
    /// by a caller that drives the steps itself. False when the part failed or a break ended it
    /// (message then says why, when there is something to say).
    /// Makes each photo's full-size anti-ghost map from the ghost mask when ghost removal is on.
    bool makeGhostMaps();
    /// Merges into hdrImage and writes the HDR file asked for (saveHDRpath).
    bool mergeAndWriteHdr();
    /// Writes hdrImage into the HDR file the settings ask for, with the image's value range; the
    /// outcome in hdrSaved, hdrSavedPath and hdrSaveCause. Nothing when none is asked for.
    void writeHdrFile(double minValue, double maxValue);
    /// Normalises and filters the merged image, refreshes its levels, preview and thumbnail and
    /// marks the project as holding an HDR result.
    bool normaliseMerged();

    Q_INVOKABLE int getAntiGhostingMode() const { return settings.antiGhostingMode; }

    /// Seeds the pixel selection's random generator (tests; LUMETRA_SAMPLING_SEED from outside);
    /// without either the system's secure source does.
    void setRandomSeed(uint32_t seed) { randomSeed = seed; }
    /// Threads of the merge bands (tests, benchmarks); 0 uses workerThreadCount.
    void setThreadCount(int threads) { threadCount = threads; }

    /// What the run asks of the worker's steps, set on the GUI thread before the start.
    hdrMergeSettings_t settings;

    /// The run's cancel and progress, which every loop of the worker's steps polls and advances.
    runContext_t run;

    // Results
    double minHDR = 0.0, maxHDR = 0.0;
    bool hdrSaved = false;
    /// The name the HDR file went under (another than the one asked for when that was taken).
    QString hdrSavedPath;
    /// Why the HDR image asked for could not be written, as the system words it; empty otherwise.
    QString hdrSaveCause;
    double noiseStrengthApplied = 0.0; ///< wavelet threshold of the last noise filtering
    double noiseSoftnessApplied = 0.0;
    QString message;
    bool messageIsWarning = false;
    /// The last step (alignment, ghost maps) could not write a temporary file to the scratch folder:
    /// a run that ends on it ends as one whose working copies could not be written.
    bool scratchFailed = false;

  signals:
    void finished(bool status);

  public slots:
    void generateHDR_preLensCorrection();
    void generateHDR_preAutoAlign();
    void generateHDR_prepare();
    void generateHDR_function();
    void generateLDR_function();

  private:
    bool chooseResponseCurve();
    void recoverResponseCurve();
    int threads() const;

    QObject *dialog;
    processingProject *project;
    std::optional<uint32_t> randomSeed;
    int threadCount = 0;
};

/// Hands a photo loader the HDR step's preparation of an HDR image it takes in
/// (loadPhotoWorker::prepareHdrImage): normalised as a merged image is, with the run's "Auto tune",
/// then filtered with the loader's noise filter.
void readyHdrInputPreparation(loadPhotoWorker &loader);
