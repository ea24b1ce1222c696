#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <lcms2.h>

struct runContext_t;

#include "engine/platform/stagedFile.h"

/// The value mapping of the HDR writers: each sample s becomes (s - minValue) / range before the
/// colour transform, and the transformed value t is written as t * afterFactor.
struct hdrValueMapping_t {
    double minValue = 0.0;
    double range = 1.0;
    double afterFactor = 1.0;
};

/// normalize: range = maxValue - minValue (1 when not positive), afterFactor 1; otherwise minValue 0,
/// range = maxValue (1 when 0) and afterFactor = range, so the written values keep the source's scale.
hdrValueMapping_t hdrValueMapping(bool normalize, double minValue, double maxValue);

/// Rows per strip of the HDR writers: min(height, max(1, min(64, 262144 / width))).
int hdrStripRows(int width, int height);

/// One Radiance RGBE pixel (red, green, blue, exponent). Negative and not-a-number components are
/// written as 0, a pixel whose largest component is below 3e-38 as four zero bytes, and components
/// beyond the format's largest exponent are clamped to it.
void encodeRgbe(float r, float g, float b, uint8_t out[4]);

/// True when the eight chromaticities count as given: not null, red x and red y both non-zero.
bool hdrPrimariesGiven(const double *primaries);

/// Writes a floating-point RGB image (width x height x 3 interleaved floats, rows top to bottom) as a
/// Radiance RGBE, OpenEXR or 32-bit float TIFF file. Each writer writes a temporary file in the
/// target's folder and moves it onto fileName only when it is complete, so a failure leaves an earlier
/// file of that name as it was. The source is never modified and the transform (owned by the caller)
/// is never deleted. Each strip written adds its rows to the run's progress.
class imageSaver : public QObject
{
  public:
    explicit imageSaver(QObject *parent = nullptr) : QObject(parent) {}

    /// transform: RGB float in place (three floats per pixel), or null.
    bool saveRadianceRGBE(const QString &fileName, cmsHTRANSFORM transform, int width, int height, const float *pixels,
                          bool normalize, double minValue, double maxValue, const double *primaries);
    /// transform: RGBA float in place (four floats per pixel, alpha 1), or null. useFloat writes
    /// 32-bit float channels, else 16-bit half channels. PIZ compression.
    bool saveOpenEXR(const QString &fileName, cmsHTRANSFORM transform, int width, int height, const float *pixels,
                     bool normalize, double minValue, double maxValue, const double *primaries, bool useFloat);
    /// transform as saveRadianceRGBE. Three 32-bit float samples per pixel, Deflate-compressed with the
    /// floating-point predictor when deflate is set, else uncompressed; the primaries, when given,
    /// become the white point and primary chromaticity tags.
    bool saveFloatTiff(const QString &fileName, cmsHTRANSFORM transform, int width, int height, const float *pixels,
                       bool normalize, double minValue, double maxValue, const double *primaries, bool deflate);

    /// Why the last failed write failed, as the system words it ("No space left on device"); empty
    /// when no file error was seen (memory, size).
    QString failureCause;

    /// Set when the file name was chosen as the first free one of a numbered series: the file
    /// never replaces another and takes the series' next free name when the name was taken meanwhile.
    freshNames_t freeNames;
    /// Where the last file written went.
    QString writtenPath;

    /// The run whose progress each strip written advances, or null.
    const runContext_t *run = nullptr;

  private:
    void noteFailure(stagedFile &target, int error);
    bool committed(stagedFile &target, bool written);
};
