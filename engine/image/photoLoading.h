#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class loadPhotoWorker;
class processingProject;
struct imageInfo_t;
struct lmpx_imageData_t;
struct pyramid;

// Adding photos to a project, as the main window does it with rows and dialogs and the road without
// a window: both take these decisions from here, so that a file one of them accepts, orders or
// refuses is accepted, ordered or refused alike by the other.

/// The id of the warning that a photo loaded with a remark of its decoder.
extern const char *const loadWarningId;
/// The id of the notice that a RAW photo's EXIF says another program's processing is not applied.
extern const char *const alreadyAppliedNoticeId;

/// The notice of a RAW photo whose EXIF says "Already applied = False".
QString alreadyAppliedNotice();
/// The warning of a photo cut short or damaged that was loaded anyway.
QString damagedPhotoWarning();

/// What the probe of the files to add made of them.
struct photoProbe_t {
    /// The photos to load, one per file (per sub-image of a multi-image RAW file), in the order
    /// given; the caller's until the project takes them. Empty when a file was refused.
    QList<imageInfo_t *> accepted;
    /// A RAW file gave several sub-images, each named "<file> #<n>": their EXIF EVs count for nothing.
    bool rawSubImages = false;
    /// What the probe said of files it accepted nevertheless (file, message).
    QList<QPair<QString, QString>> remarks;

    /// 0 every file accepted, 1 a file that cannot be read, 2 a photo refused (another size, a
    /// second HDR image, another colour profile, too small or too large).
    int refusal = 0;
    QString refusedFile;    ///< as given
    QString refusedMessage; ///< the probe's message about it, may be empty
    /// How an unattended run ends on the refusal: its status, the file it names (the project file
    /// for a photo of a project) and the cause in words.
    int status = 0;
    QString file;
    QString cause;
};

/// Probes the files before they load: every file is accepted, or the probe stops at the first one
/// refused and frees whatever it had accepted. embedded holds the photos of a project file, by
/// file position (empty for photos from files); divisor and autoRotate are the import options.
photoProbe_t probePhotos(processingProject &project, const QStringList &files, const QList<lmpx_imageData_t> &embedded,
                         int divisor, bool autoRotate);

/// Frees a probed photo that the project never took: its buffers, temporary files and profile copy.
void discardProbedPhoto(processingProject &project, imageInfo_t *photo);

/// Sets up a loader of a wave for one probed photo, its buffer lent by lendLoaderBuffer; an HDR
/// image loads with the project's HDR load options.
void setUpLoader(loadPhotoWorker &worker, processingProject &project, imageInfo_t *photo, int workerId,
                 const pyramid &buffer);

/// What became of one photo once its loader finished.
struct loadedPhoto_t {
    /// The photo is at the end of the project's photo list, its EXIF completed and its thumbnail
    /// made; else the caller discards it.
    bool taken = false;
    QString error;               ///< shown as an error box after the load (the first one of a load)
    QString warning;             ///< shown as a warning box after the load (the first one of a load)
    QString decoderCause;        ///< a decoder's reason for not loading, told beside the file's name
    bool damaged = false;        ///< taken, with its missing part merged as grey
    bool alreadyApplied = false; ///< a RAW photo whose EXIF says another program's processing is not applied
    bool exifCompleted = false;  ///< ExifTool filled in what the program's own parser could not read
    /// When not taken, how an unattended run ends: its status, the file it names and the cause.
    int status = 0;
    QString file;
    QString cause;
};

/// What a whole load has to tell once its last photo is in, gathered photo by photo in the order
/// their loaders finished.
struct photoLoadSummary_t {
    QString firstError;       ///< the error box after the load
    QString firstWarning;     ///< the warning box after the load
    QString firstWarningFile; ///< the photo firstWarning is about
    bool alreadyApplied = false;
    QStringList failedNames;    ///< the photos that did not load, as the photo list names them
    QStringList failedCauses;   ///< beside failedNames: the decoder's reason, or ""
    loadedPhoto_t firstFailure; ///< how an unattended run ends when failedNames is not empty

    /// Adds what became of the photo named name.
    void take(const QString &name, const loadedPhoto_t &outcome);

    /// firstWarning after the name of its photo: what a run that prints it says (a decoder's
    /// warning, "LibRAW Warnings: Data corrupted.", names no file).
    QString namedWarning() const;
};

/// Takes a photo whose loader finished with status (0 loaded) and message into the project: its
/// orientation, its EXIF completed through ExifTool, the colour management set up by the first
/// photo, the vignette tables resized, its thumbnail, its place at the end of the photo list. The
/// worker keeps the photo; a photo not taken stays out of the project.
loadedPhoto_t takeLoadedPhoto(processingProject &project, loadPhotoWorker &worker, int status, const QString &message);

/// The photos changed: the HDR image, the enhancement, the tone-mapping preparation and a manual
/// alignment made from the old ones count for nothing.
void forgetWhatThePhotosMade(processingProject &project);
