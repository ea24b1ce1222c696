#pragma once

#include "engine/image/colorTransforms.h"
#include "engine/image/hdrImageState.h"
#include "engine/image/imageInfo.h"
#include "engine/image/photoSet.h"
#include "engine/image/projectRun.h"
#include "engine/image/projectStanding.h"
#include "engine/image/pyramid.h"
#include "engine/image/responseTables.h"
#include "engine/image/transformParams.h"
#include "engine/image/workingImages.h"
#include "engine/input/hdrLoadSettings.h"
#include "engine/tonemap/toneMappingState.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <lcms2.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

class exiftoolDaemon;
class lensfunDb;
class processingProject;

/// How the project makes and disposes of the parts that live in other subsystems: the ExifTool
/// process and the lens database, and the window's load-option dialogs of the project. Those subsystems install their
/// makers here before the main window builds the project; tests install their own. A maker that is
/// empty, or returns null, leaves the member null, and every use of the member checks for that.
struct projectComponents_t {
    /// Default: the real process, with the settings store's values.
    std::function<exiftoolDaemon *()> makeExiftool;
    /// Makes and loads the database; loaded false when it could not be read.
    std::function<lensfunDb *(const QString &databaseFolder, const QString &userFolder, bool *loaded)> makeLensDatabase;
    /// Deletes the lens database (its type is complete only in its own subsystem).
    std::function<void(lensfunDb *database)> deleteLensDatabase;
    /// Deletes the load-option dialogs the window made for the project (while the project is whole).
    std::function<void(processingProject *project)> deleteDialogs;
    /// Resets the dark and flat calibration frames of the RAW and FITS options.
    std::function<void(processingProject *project)> resetCalibrationFrames;
    /// Fills the merge weighting table (65,536 entries) with HDR generation's default type.
    std::function<void(double *table)> makeHdrWeightTable;
    /// Shows a message box: type 2 warning, 3 error; id the "Don't show again" key or empty. It
    /// knows the window it belongs to itself.
    std::function<void(int type, const QString &text, const QString &id)> showMessage;
    /// Settles the project's hdrLoad for an HDR file of the given kind while probing (the batch
    /// task's, or the user's in the modal dialog; an automatic run set them before it added the
    /// file); false when the user cancelled. Without it the options keep their values and the file
    /// is taken.
    std::function<bool(processingProject *project, int kind, const QString &fileName)> askHdrOptions;
};

/// The makers every new project uses.
projectComponents_t &projectComponents();

/// The model of the current job: photos, working images, layers, session folder, colour transforms.
/// Other subsystems read and write its members directly. Created, reset and destroyed on the GUI
/// thread; workers use it while the GUI thread waits for them.
class processingProject : public QObject
{
    Q_OBJECT

  public:
    /// Without readLensesAhead neither the lens database nor the photos' lens metadata are read
    /// ahead: the database is read when first asked for (lensDatabase), on the asking thread, or
    /// never. For a run that knows it corrects no lens.
    explicit processingProject(bool readLensesAhead = true);
    ~processingProject() override;
    processingProject(const processingProject &) = delete;
    processingProject &operator=(const processingProject &) = delete;

    /// False when construction failed (table allocation or session folder).
    bool isValid() const { return !initFailed; }
    /// Resets the project for a new job: no photos, no images, no transforms, an empty session folder.
    void cleanupProject();

    // Session folder and temporary files

    /// Removes (removeFolder) or empties the session folder name of the scratch-pad folder when it is
    /// at least maxAgeHours old (0: always). Names that are no session folder names are refused silently.
    void delSession(const QString &name, int maxAgeHours, bool removeFolder);
    /// Stores size bytes (0: all) of source's level 0 in a new temporary file of slot 0..3. The slot's
    /// previous file is replaced only after the new one is written and flushed; on failure it stays.
    bool writeToTempFile(imageInfo_t *photo, int slot, pyramid *source, int64_t size);
    /// A new, empty temporary file in the session folder, open for writing; null (logged) when it
    /// cannot be made. writeToTempFile's first step, for writers that fill the file in pieces.
    std::unique_ptr<QTemporaryFile> openTempFile();
    /// writeToTempFile's last step for a file holding size bytes: flushes it, makes the system
    /// commit the delayed writes, and puts it in the photo's slot. False (file deleted, slot kept)
    /// when that fails.
    bool commitTempFile(imageInfo_t *photo, int slot, std::unique_ptr<QTemporaryFile> file, int64_t size);
    /// Reads size bytes (0: all of the destination's level 0) from the start of the slot's file.
    bool readFromTempFile(imageInfo_t *photo, int slot, pyramid *destination, int64_t size);
    /// Closes and deletes the four slots of the photo (their files go with them).
    void closeTempFiles(imageInfo_t *photo);
    /// Session folder + "lmpx_exif_" + n + ".jpg".
    QString exifCarrierPath(int n) const;
    /// Clears the masks of the enabled layers 1..9 and deletes their undo files; counts are left.
    void removeLayerUndoFiles();
    /// True when the photos come from a project file (first path's suffix ends with "-lmpx").
    bool isProjectEmbeddedInput() const;
    /// The file ExifTool reads photo n's metadata from: the photo itself (without a sub-image
    /// index) or, for a photo embedded in a project, its metadata carrier.
    QString metadataSourcePath(int n) const;
    /// Queues ExifTool's reads of what loading will ask about the JPEG photos of paths (the EXIF
    /// completion and the lens), worked out on a thread of its own; for photos named before the
    /// program could load them.
    void readMetadataAheadOf(const QStringList &paths);
    /// Whether the photos' lens metadata are read ahead with the rest (see the constructor).
    bool readsLensesAhead() const { return lensesAhead; }
    /// Waits until the task of readMetadataAheadOf has queued its reads (not for their answers).
    void waitForMetadataAhead();

    // Pyramids, previews and thumbnails

    /// Bytes of the working images makeProjectPyramids allocates for a size on a screen of pixel
    /// ratio ratio (the least a run of that size holds); 0 when the size allows no pyramid.
    static uint64_t projectPyramidBytes(int32_t width, int32_t height, double ratio);
    /// Allocates the working images and the seven tables for width x height.
    bool makeProjectPyramids();
    /// Chooses the preview size; allocates the HDR record's preview and the ghost mask.
    bool makePreviewPyramid();
    /// Adapts every preview buffer and the ghost mask to a new working size (grows only when needed).
    bool rescalePreviews(int newWidth, int newHeight);
    /// Resizes the working images and the enabled masks in place.
    bool resizeWorkPyramids(int newWidth, int newHeight);
    /// Reduces every loaded photo to the top-left newWidth x newHeight region.
    bool cropLoadedPhotos(int oldWidth, int oldHeight, int newWidth, int newHeight);
    /// Makes the photo's thumbnail (a quarter of the preview) and its brightness value.
    void makeThumbnail(imageInfo_t *photo);
    /// Rebuilds the detail layer from the HDR image.
    void rebuildHdrPreview();

    // Geometry transform

    /// Turns, mirrors or crops every image of the job that depends on the geometry: mode 0 quarter
    /// counter-clockwise, 1 half turn, 2 quarter clockwise, 3 mirror left-right, 4 flip top-bottom,
    /// 5 crop to x1, y1 .. x2, y2 (exclusive), 6 the same crop with the correction of params. The
    /// photos are rewritten before anything else changes: false (with the project as it was) when a
    /// buffer cannot be made or a photo's file cannot be read or written.
    bool transformImage(int mode, int x1, int y1, int x2, int y2, const transformParams_t *params);
    /// Deletes "ghostMaskUndo_1", "_2", ... from the session folder up to the first missing one.
    void removeGhostMaskUndoFiles();

    // Colour management

    /// Builds the nine transforms for the photo's input profile; errorText gets the message (or a
    /// box is shown when it is null and no batch runs).
    bool setupColorManagement(imageInfo_t *photo, QString *errorText);
    bool loadInputProfile(const QString &profileCopyPath, cmsHPROFILE *profile);
    /// The profile file a photo with this profile copy is read with: a forced input profile, else
    /// the copy when it exists, else sRGB.
    static QString inputProfileFile(const QString &profileCopyPath);
    /// The profile a result kept in the input's colours carries: the photo's own copy, or, for a
    /// photo that had none, the profile it was read with.
    static QString keptColoursProfileFile(const QString &profileCopyPath);
    bool loadOutputProfile(cmsHPROFILE *display, cmsHPROFILE *srgb, cmsHPROFILE *adobeRgb, cmsHPROFILE *wideGamut,
                           cmsHPROFILE *proPhoto, QString *errorText, QString *displayProfilePath);
    /// Writes the photo's profile copy for TIFF, RAW, Radiance RGBE and OpenEXR photos. A RAW photo's
    /// profile names rawColorSpace, the "Convert to" code its decoding converts into (0 or less: the
    /// stored "LoadRAW/ColorSpace"). Returns 0.
    int getPhotoColorProfile(imageInfo_t *photo, int kind, int rawColorSpace = 0);
    /// A transform of linear data in the photo's primaries into the output profile (owned by the call).
    bool getProfileTransform(imageInfo_t *photo, const QString &outputProfilePath, cmsHPROFILE outputProfile,
                             int pixelFormat, cmsHTRANSFORM *out);

    /// Gain tables that bring photo idx's histogram to that of photo ref, from their previews
    /// (see histogramMatchTables). False when a table cannot be allocated or a preview is missing.
    bool prepareHistogramMatch(int ref, int idx, double *den[4], double *num[4], bool *refDarker);

    /// Index of the photo with that id in photos, -1 when none.
    int getImageInfoIdx(uint32_t id) const;

    // Photo probing

    /// Probes one file (or RAW sub-image) before it is loaded: kind, size, limits, the project's
    /// images on the first photo, the input profile. 0 accepted, 1 header not read, 2 refused (the
    /// message is in lastMessage) or HDR options cancelled, 3 accepted with a warning in lastMessage.
    int loadPhotoPrepare(imageInfo_t *photo, int alreadyAccepted, int fileCount, bool hdrPresent, bool *allowanceShown,
                         bool *extensionShown, int *imageCount, int subImage);
    /// 0 when the photo's input profile matches the other photos' (position 0 sets it), else 2.
    int checkInputColorProfile(imageInfo_t *photo, int position);
    /// Frees and removes the photo with that id; false when there is none.
    bool removePhoto(uint32_t id);

    // Result and HDR output (defined with the output code)

    /// Overlays the user logo of the settings onto a 16-bit RGB buffer in place; false when there is
    /// no usable logo. Uses only its arguments and the settings store.
    bool prepareUserLogo(uint16_t *buffer, int width, int height, int location);

    /// What the next HDR image is taken in with: its colour space (read by the probe's input
    /// profile), noise filter and panorama switch (handed to its loader). Starts from the stored
    /// choices; whoever adds an HDR image settles it first (askHdrOptions, or the road's settings).
    hdrLoadSettings_t hdrLoad;
    int32_t width = 0, height = 0;                       ///< working size now, pixels
    int32_t loadedWidth = 0, loadedHeight = 0;           ///< photos as loaded and oriented
    int32_t transformedWidth = 0, transformedHeight = 0; ///< after the last geometry transform
    int32_t probedWidth = 0, probedHeight = 0;           ///< as probed, stored orientation
    int32_t previewWidth = 0, previewHeight = 0;         ///< working size / previewDivisor, rounded up
    int32_t previewDivisor = 0;
    int32_t previewLevels = 0; ///< halvings of the preview used for display
    int32_t orientation = -1;  ///< -1 none, 0 quarter ccw, 1 half, 2 quarter cw
    /// The response curves and weight tables of the merge (made by makeProjectPyramids).
    responseTables curves;
    /// The photos of the job, their ids and EV statistics.
    photoSet photos;
    /// The merged HDR image, its record and what it holds.
    hdrImageState hdr;
    bool panoramaMode = false;
    bool loadedFromProjectFile = false;
    /// Where the project stands: the road's state and what the photos, the HDR image and the tone
    /// mapping hold. The loaded flags below come from a project file; transformed is set by a crop
    /// or geometry transform.
    projectStanding_t standing;
    /// The manual alignment dialog holds pins for the current photo set (its next show keeps them).
    bool manualPinsReady = false;
    int32_t lensCorrectionMode = 0; ///< 0 none, 1..7 the correction applied
    int32_t loadedLensCorrectionMode = 0;
    bool defringed = false;        ///< colour fringes were taken out before merging
    bool flatFieldApplied = false; ///< a flat-field frame was divided out when RAW photos were imported
    bool loadedDefringed = false;
    bool transformed = false;
    bool cropped = false;                                    ///< the last geometry transform was a crop
    int32_t lensCorrectedWidth = 0, lensCorrectedHeight = 0; ///< working size after lens correction
    bool evAssigned = false;
    int32_t ghostMaskUndoCount = 0;
    bool orientationSet = false;
    int32_t orientationCode = -1;
    exiftoolDaemon *exiftool = nullptr;
    /// The Lensfun database, null when none could be made. It is read in the background from the
    /// constructor on (a few hundred files, while the window is built); the first call waits for it
    /// (or reads it, for a project that reads no lenses ahead).
    lensfunDb *lensDatabase();
    /// The result, the tone mapping's planes, the detail layer, the masks and the display buffers.
    workingImages images;
    /// The colour transforms of the job and the input-profile records they are checked against.
    colorTransforms colour;
    /// Tone-mapping state: the layers' settings and flags, written by the preparation, read by every
    /// render.
    toneMappingState tm;
    /// What the run the project serves asks of the work that is handed the project.
    projectRun_t run;
    QString lastMessage;
    bool initFailed = false;
    QString sessionName; ///< folder name alone
    QString sessionPath; ///< full path + "/"

  signals:
    void disableAutoClipping();

  private:
    /// cleanupProject without clearing the layers' histograms: for the constructor, whose tables
    /// are fresh zero-filled memory, and the destructor, which frees them.
    void resetProject();
    /// Deletes the photo's input-profile copy in the session folder; the record frees the rest itself.
    void removeInputProfileCopy(imageInfo_t *photo);
    void showError(const QString &text);

    std::mutex lensDatabaseMutex;              ///< guards the two members below
    std::future<lensfunDb *> lensDatabaseLoad; ///< valid until lensDatabase() took its result (a deferred one
                                               ///< for a project that reads the database only when asked)
    lensfunDb *loadedLensDatabase = nullptr;
    std::future<void> metadataAhead; ///< the task of readMetadataAheadOf
    bool lensesAhead = true;
};
