#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "engine/core/runContext.h"

#include <cstdint>
#include <lcms2.h>
#include <optional>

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
    /// Merges into hdrImage and writes the HDR file asked for (the batch's own, or saveHDRpath).
    bool mergeAndWriteHdr();
    /// Normalises and filters the merged image, refreshes its levels, preview and thumbnail and
    /// marks the project as holding an HDR result.
    bool normaliseMerged();

    Q_INVOKABLE int getAntiGhostingMode() const { return antiGhostingMode; }

    /// Seeds the pixel selection's random generator (tests; LUMETRA_SAMPLING_SEED from outside);
    /// without either the system's secure source does.
    void setRandomSeed(uint32_t seed) { randomSeed = seed; }
    /// Threads of the merge bands (tests, benchmarks); 0 uses workerThreadCount.
    void setThreadCount(int threads) { threadCount = threads; }

    // Settings of the run (copied in on the GUI thread before the start).
    int32_t method = 0;      ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int32_t selectivity = 2; ///< trueHdrSelectivity 0..3
    int32_t rejectBrightest = 0;
    int32_t rejectDarkest = 0;
    int32_t smartMergeStrength = 1; ///< 0..5
    bool ghostRemoval = false;
    int32_t antiGhostingMode = 0;
    bool ghostRemovalRepair = true;
    double ghostRemovalSmoothness = 5.0;
    bool saveHDR = false;
    QString saveHDRpath;
    bool previewRun = false;
    double exposureShift = 0.0; ///< natural-log shift of a preview merge
    bool useHistogramMatch = true;
    bool hdrFileInput = false; ///< built by photo loading for an HDR file
    bool noiseFilter = false;
    int32_t noiseFilterStrength = 2; ///< 1..10
    int32_t noiseFilterSoftness = 2; ///< 1..10
    int32_t noiseFilterColors = 2;   ///< 0..10
    cmsHTRANSFORM outputTransform = nullptr;
    double outputPrimaries[8] = {};
    double outputGamma = 2.2;

    // Crop choices of the alignment step.
    bool autoCropAfterAlignment = true; ///< crop the aligned photos to their common area

    // Lens step (copied from the dialog before the step)
    int32_t autoLensCorrectionMode =
        0; ///< 0 off; 1 TCA + distortion + vignetting, 2 TCA, 3 distortion,
           ///< 4 vignetting, 5 TCA + distortion, 6 TCA + vignetting, 7 distortion + vignetting
    bool defringe = false;
    bool defringeStrongerOnBorders = true;
    bool autoCropAfterLensCorrection = true;
    bool detectionValid = false; ///< the dialog's camera and lens detection succeeded
    QString cameraName;          ///< camera model as the photos' metadata give it
    QString lensName;            ///< lens as the photos' metadata give it
    QList<double> focalLengths;  ///< mm, per photo of the list
    QList<double> apertures;     ///< f-number, per photo of the list

    /// The run's cancel and progress, which every loop of the worker's steps polls and advances.
    runContext_t run;

    // Results
    double minHDR = 0.0, maxHDR = 0.0;
    bool hdrSaved = false;
    /// Why the HDR image asked for could not be written, as the system words it; empty otherwise.
    QString hdrSaveCause;
    double noiseStrengthApplied = 0.0; ///< wavelet threshold of the last noise filtering
    double noiseSoftnessApplied = 0.0;
    QString message;
    bool messageIsWarning = false;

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
