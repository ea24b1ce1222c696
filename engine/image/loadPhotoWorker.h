#pragma once

#include "engine/core/runContext.h"
#include "engine/image/pyramid.h"
#include "engine/input/exifInfo.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

struct hdrLoadSettings_t;
struct imageInfo_t;
class processingProject;

/// The RAW and FITS load options a photo is decoded with, copied from the load-option dialogs on
/// the GUI thread before the worker starts (the worker never touches a dialog).
struct photoDecodeOptions_t {
    double rawBrightness = 1.0; ///< brightness factor of the RAW options (1.0 when its box is off)
    bool rawMirrorLeftRight = false;
    bool rawMirrorTopBottom = false;
    double fitsBlack = 0.0; ///< black point of the FITS options (fraction of the range)
    double fitsWhite = 0.0; ///< white cut of the FITS options (fraction of the range)
    double fitsGamma = 1.0; ///< the loader passes its reciprocal
    double fitsTemperature = 1.0;
    double fitsTint = 1.0;
    bool fitsFlipHorizontal = false;
    bool fitsFlipVertical = false;
    /// Active calibration frames of the photo's kind (three 16-bit values per pixel), null when off.
    const uint16_t *darkFrame = nullptr;
    const uint16_t *flatFrame = nullptr;
    float darkExposure = 0.0f; ///< shooting values of the frames, for the mismatch warnings
    int darkIso = 0;
    float flatFNumber = 0.0f;
    /// The dialog's warning text for a frame (0 dark, 1 flat) that does not match the photo.
    std::function<QString(int frame, const QString &path, const exifInfo_t &exif)> mismatchText;
};

/// Decodes one probed photo on its own thread: into 16-bit RGB (HDR files into the project's float
/// hdrImage), turned upright when asked, with its preview; the full image goes to the photo's
/// temporary-file slot 0. finished is emitted exactly once.
class loadPhotoWorker : public QObject
{
    Q_OBJECT

  public:
    explicit loadPhotoWorker(QObject *parent = nullptr);

    imageInfo_t *photo = nullptr;
    pyramid image; ///< 16-bit RGB, width x height, one level: a buffer the caller keeps
    bool noiseFilter = false;
    int32_t noiseStrength = 2;
    int32_t noiseSoftness = 2;
    bool panoramaMode = false;
    double hdrResult[2] = {}; ///< the noise filter's threshold and softness as applied (0 without)
    bool rawCalibration = false;
    int32_t rawThreads = 0; ///< 0: the default
    bool orientationApplied = false;
    int32_t orientationCode = -1; ///< -1 none, 0 quarter counter-clockwise, 1 half, 2 quarter clockwise
    int32_t loadedWidth = 0, loadedHeight = 0;
    int32_t workerId = 0;
    processingProject *project = nullptr;
    int32_t width = 0, height = 0; ///< the project's probedWidth, probedHeight
    int32_t previewDivisor = 1;
    int32_t noiseColors = 2; ///< the HDR options' Colors value
    /// The run's "Auto tune": an HDR image's histogram sets the tone mapping's start values (else
    /// fixed ones, as after a merge without it).
    bool autoTune = true;
    /// The run the photo loads for: its cancel stops the decode between rows, strips or stages and
    /// the work after it (the photo is then not loaded), and its progress counts both.
    runContext_t run;
    photoDecodeOptions_t decodeOptions;
    /// Writes the HDR file the run asks of an HDR image it takes in, with the image's value range,
    /// before the loader normalises and filters it (as a merged image is written before); empty
    /// when the run asks for none. Called on the worker's thread.
    std::function<void(double minValue, double maxValue)> writeHdrFile;
    /// Readies an HDR image the photo brought into the project's hdrImage, from its value range
    /// minimum..maximum, as the HDR step readies a merged image: normalised, then filtered with the
    /// loader's noise filter, whose threshold and softness go to hdrResult. On the worker's thread,
    /// after writeHdrFile; false when the run's stop broke it off. The HDR step lives above the
    /// loader and hands it over (readyHdrInputPreparation); an HDR image does not load without it.
    std::function<bool(loadPhotoWorker &worker, float minimum, float maximum)> prepareHdrImage;
    /// Out: the file decoded only after the decoder mended corrupt data (a file cut short, its
    /// missing rows grey). Merged all the same; an unattended run names it in a warning.
    bool damaged = false;
    /// Out: the photo decoded, but its full image could not be written into the scratch folder.
    bool scratchFailed = false;

    /// Rows per strip of the toolkit reader for a colour image: strip count for w x h pixels.
    static int stripCount(int64_t width, int64_t height, bool grey);

  signals:
    void finished(int status, QString errorMessage, int workerId);

  public slots:
    int loadPhoto();

  private:
    int finish(int status, const QString &message);
    /// Queues the photo's ExifTool reads (EXIF completion, camera and lens) once its EXIF is known.
    void readMetadataAhead();
    bool metadataReadAhead = false;
    bool readWithToolkit(int w, int h, int divisor, uint16_t *out);
};

/// Gives a loader of an HDR image the options it is taken in with: the noise filter run on it after
/// the normalisation, and the panorama switch it leaves in the project. The window's loaders and
/// the road's are set up so.
void takeHdrLoadSettings(loadPhotoWorker &worker, const hdrLoadSettings_t &settings);
