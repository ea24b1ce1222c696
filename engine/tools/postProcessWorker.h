#pragma once

#include "engine/tools/filterRanges.h"

#include <QObject>

#include <cstdint>

class processingProject;
struct pyramid;

/// The values of the five filter panels at the moment of Apply. The main window fills it on the GUI
/// thread before the job starts, so the worker never touches a widget.
struct postProcessValues_t {
    double blurOpacity = filterRanges::blurOpacity.defaultValue;
    double blurSigma = filterRanges::blurSigma.defaultValue;
    double sharpenAmount = filterRanges::sharpenAmount.defaultValue;
    double sharpenSigma = filterRanges::sharpenSigma.defaultValue;
    double sharpenThreshold = filterRanges::sharpenThreshold.defaultValue;
    double medianOpacity = filterRanges::medianOpacity.defaultValue;
    double medianThreshold = filterRanges::medianThreshold.defaultValue;
    int32_t medianShape = 0; ///< index into the shape list, 0..11
    double bilateralOpacity = filterRanges::bilateralOpacity.defaultValue;
    double bilateralLuminanceSigma = filterRanges::bilateralLuminanceSigma.defaultValue;
    double bilateralThreshold = filterRanges::bilateralThreshold.defaultValue;
    double bilateralColorSigma = filterRanges::bilateralColorSigma.defaultValue;
    double balanceOpacity = filterRanges::balanceOpacity.defaultValue;
    /// Sample and target colours of the shadows, midtones and highlights rows: red, green, blue
    /// fractions 0..1; a zero fraction skips that row's step for that channel.
    double balanceSample[3][3] = {}, balanceTarget[3][3] = {};
};

// The filters on level 0 of a 16-bit RGB image, cut into `bands` bands per pass (1..64) run on the
// global thread pool. Each returns false, leaving the image untouched, when the image is not a
// 16-bit three-channel image with pixels or its scratch memory cannot be had; the balance filter
// needs no scratch memory and succeeds on an empty image without changing anything.
bool gaussianBlurImage(pyramid &image, double opacity, double sigma, int bands);
bool sharpenImage(pyramid &image, double amount, double sigma, double threshold, int bands);
bool medianFilterImage(pyramid &image, double opacity, double threshold, int shapeIndex, int bands);
bool bilateralFilterImage(pyramid &image, double opacity, double luminanceSigma, double threshold, double colorSigma,
                          int bands);
bool sampleTargetBalanceImage(pyramid &image, const postProcessValues_t &values, int bands);

/// Runs the full-resolution render of the filters page and each filter on the project's
/// resultImage, one job per worker, in a thread of its own. Each job slot emits finished() once.
class postProcessWorker : public QObject
{
    Q_OBJECT

  public:
    postProcessWorker(processingProject *project, const postProcessValues_t &values) : project(project), values(values)
    {
    }

    processingProject *project;
    postProcessValues_t values;
    bool succeeded = false; ///< set just before finished() when the job ran to its end

  public slots:
    void prepareForPostProcessing();
    void gaussianBlur();
    void sharpen();
    void medianFilter();
    void bilateralFilter();
    void sampleTargetBalance();

  signals:
    void finished();

  private:
    int bands() const;
};
