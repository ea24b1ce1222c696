#pragma once

#include "core/selKneePoints.h"
#include "lens/calibData.h"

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
};

/// Corrects the rows of one band: TCA and distortion by resampling about the centre, defringe of
/// the resampled colour along edges, vignetting gain last. Adds 1 to progressCounter per row.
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
    QString errorText; ///< why the run failed; empty on success

  signals:
    /// Emitted once at the end of every run, successful or not. Connected by the lens-correction
    /// dialog, which is not written yet; HDR generation runs the worker on its own thread directly.
    void finished();

  public slots:
    /// Runs the whole correction; returns when it is over and emits finished().
    void doCorrection();

  private:
    bool correctAll(QString *error);
};
