#pragma once

#include "engine/core/runContext.h"
#include "engine/core/selKneePoints.h"
#include "engine/lens/calibData.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class processingProject;

/// Entries per hue degree of every defringe table the program builds.
constexpr int defringeTableScaleDefault = 100;

/// Band record of correctLensBand: rows rowStart..rowEnd-1 of one photo.
struct _lensCorrection_threadParams_t {
    int32_t width, height; ///< image size in pixels (before any crop)
    int32_t rowStart, rowEnd;
    const uint16_t *source;  ///< uncorrected interleaved RGB, width x 3 samples a row
    uint16_t *destination;   ///< corrected image, same layout
    const uint16_t *edgeMap; ///< one sample a pixel; read only with a defringe table
    const double *defringeTable;
    double defringeStrength;
    int32_t defringeTableScale;
    int32_t centerXpx, centerYpx; ///< correction centre in pixels
    const calibData_t *calib;
    const runContext_t *run; ///< advanced by 1 per row, or null
};

// Bilinear sample of one channel at (x, y). Points left of or above the image (and beyond its
// right or lower edge) give 0; the last column and row are taken without interpolation.
inline double sampleLensChannel(const uint16_t *plane, int32_t width, int32_t height, int32_t stride, int32_t channel,
                                double x, double y)
{
    // trunc() < 0 exactly when the coordinate is -1 or less; the comparisons also reject NaN.
    if (!(x > -1.0 && x < double(width) && y > -1.0 && y < double(height)))
        return 0.0;
    const int32_t X = int32_t(x), Y = int32_t(y);
    const int64_t at = (int64_t(Y) * width + X) * stride + channel;
    if (X == width - 1 || Y == height - 1)
        return plane[at];
    // x - floor(x) without a library call (the guard above keeps x and y above -1).
    const double fx = x >= 0.0 ? x - X : x + 1.0, fy = y >= 0.0 ? y - Y : y + 1.0;
    const int64_t below = int64_t(width) * stride;
    return (1.0 - fx) * (1.0 - fy) * plane[at] + fx * (1.0 - fy) * plane[at + stride] +
           (1.0 - fx) * fy * plane[at + below] + fx * fy * plane[at + below + stride];
}

/// Saturation of (R, G, B) (0..65535) taken down by the hue weight of the table and the edge
/// strength (0..65535), value kept. The engine and the dialog's preview share it.
void defringeLensPixel(double &R, double &G, double &B, double edge, const double *table, int32_t tableScale,
                       double strength);

/// Corrects the rows of one band: TCA and distortion by resampling about the centre, defringe of
/// the resampled colour along edges, vignetting gain last. Advances the band's run by 1 per row.
void correctLensBand(_lensCorrection_threadParams_t *params);

/// The defringe hue weights of a knee-point curve: defringeTableScaleDefault x 360 entries in
/// -1..1; all zeros for a list the hue curve editor would refuse.
std::vector<double> makeDefringeTable(const selKneePointList_t &knees);

/// Applies each photo's lens correction (and optionally defringe and a crop) to the photos of a
/// project: reads slot 0, keeps the uncorrected file in slot 1, writes the corrected photo as the
/// new slot 0 and rebuilds previews and thumbnails; with autoCrop the project shrinks to the crop.
/// Nothing of the project changes unless every photo was corrected and written.
class lensCorrectionWorker : public QObject
{
    Q_OBJECT

  public:
    /// x1, y1, x2, y2: inclusive crop rectangle (left, top, right, bottom) in pixels. The tables
    /// and calibration records are the caller's and must outlive the run.
    lensCorrectionWorker(processingProject *project, double centerX, double centerY, bool autoCrop, int32_t x1,
                         int32_t y1, int32_t x2, int32_t y2, const double *defringeTable, int32_t defringeTableScale,
                         double defringeStrength, bool edgeWeighting);

    int32_t cropX1, cropX2, cropY1, cropY2;
    bool autoCrop;
    bool edgeWeighting; ///< edge map weighted towards the image border
    processingProject *project;
    double centerX, centerY; ///< correction centre as fractions of width and height
    /// Entry k belongs to photo k of the project's list; set for every photo before the run.
    const calibData_t *calibData[200];
    const double *defringeTable; ///< defringeTableScale x 360 entries, or null for no defringe
    int32_t defringeTableScale;
    double defringeStrength; ///< 1..4

    // Outcome of the last run, valid once finished() was emitted.
    bool status = false;
    QString errorText; ///< why the run failed; empty on success (and on a cancelled run)

    /// The run whose cancel stops the correction between photos (the photos then stay as they
    /// were, and the run fails) and whose progress the rows advance.
    runContext_t run;

  signals:
    /// Emitted once at the end of every run, successful or not. Connected by the lens-correction
    /// dialog (to applyCorrectionFinished); HDR generation runs the worker on its own thread directly.
    void finished();

  public slots:
    /// Runs the whole correction; returns when it is over and emits finished().
    void doCorrection();

  private:
    bool correctAll(QString *error);
};
