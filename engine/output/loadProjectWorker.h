#pragma once

#include "engine/image/projectFileFormat.h"
#include "engine/tonemap/settingsFile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

class QThread;
class processingProject;
struct imageInfo_t;
struct pyramid;

/// Reads the ghost mask and the HDR image of a project file once the photo import has finished.
/// The header, the open file and the two flags belong to the caller, which sets them before the
/// thread starts and keeps them until finished(). The worker sleeps until the import has ended or
/// was aborted: whoever clears photosLoading or sets loadingAborted calls wake() afterwards.
class loadProjectWorker : public QObject
{
    Q_OBJECT

  public:
    loadProjectWorker() = default;

    bool result = false; ///< the ghost mask and the HDR image were read
    QString fileName;
    processingProject *project = nullptr;
    FILE *file = nullptr;                             ///< the caller's open project file
    const project_header_ver_5_t *header = nullptr;   ///< already checked and upgraded
    const std::atomic<bool> *photosLoading = nullptr; ///< set while the photo import runs
    const std::atomic<bool> *loadingAborted = nullptr;

    /// Lets a waiting doLoadProject look at the two flags again; any thread may call it while the
    /// worker exists.
    void wake();

  public slots:
    /// Emits finished() in every case.
    void doLoadProject();

  signals:
    void finished();
    /// The photos are in: the GUI may show the busy cursor for the rest of the load.
    void busyCursorRequested();

  private:
    bool loadGhostMask();
    bool loadHdrImage();
    bool mayGoOn() const;

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
};

/// Resamples a ghost mask stored at one preview divisor (storedWidth x storedHeight) into target, a
/// mask at the preview size of width x height with divisor. False when no divisor explains the
/// stored size or the target has another size than the preview.
bool resampleGhostMask(const uint8_t *stored, int32_t storedWidth, int32_t storedHeight, int32_t width, int32_t height,
                       int32_t divisor, pyramid &target);

/// Gives the ghost-mask pixels the identifiers of the photos now loaded: a pixel equal to entry j of
/// the stored photoId table becomes photo j's identifier modulo 200, plus 1; others become 0.
void remapGhostMaskIds(pyramid &ghostMask, const project_header_ver_5_t &header, const QList<imageInfo_t *> &photos);

/// Reads the recovered response curve block of a project file (responseCurveOffset) into curve.
/// False when the file has none; false with a log line when it cannot be read or holds a value
/// that is not finite, and the reopened project's merge then recovers a curve of its own.
bool readProjectResponseCurve(FILE *file, const project_header_ver_5_t &header, projectResponseCurve_t &curve);

/// Makes a stored curve the project's recovered response curve, each photo taking the exposure fix
/// of the slot it was read from (lmpx.index): the next True HDR merge of these photos reuses it, as
/// the session that saved them would have. Nothing without the project's curve tables.
void takeProjectResponseCurve(processingProject *project, const projectResponseCurve_t &curve);

/// Reads layer j's mask (width x height bytes) into mask, which must be one 8-bit channel of the
/// header's size, and rebuilds its lower levels. False with a log line on any failure.
bool readProjectLayerMask(FILE *file, const project_header_ver_5_t &header, int j, pyramid &mask);

/// Reads layer j's settings record into target through a settings file in the session folder named
/// after the layer number e. Returns loadSettingsFile's result, or -1 when the project file gave no
/// settings or the file could not be written.
int readProjectLayerSettings(FILE *file, const project_header_ver_5_t &header, int j, int e, const QString &sessionPath,
                             bool preset, tmSettings_t *target, bool replaceWhole,
                             const applyLoadedSettings_t &applyToPanels = applyLoadedSettings_t());

/// The base layer's settings of a project file (the "Load tone mapping settings" command): the
/// header is read and checked, then layer 0's record goes through readProjectLayerSettings.
/// Returns loadSettingsFile's result, or -1 when the file is no readable project or gave no settings.
int readProjectBaseSettings(const QString &projectPath, const QString &sessionPath, bool preset, tmSettings_t *target,
                            bool replaceWhole, const applyLoadedSettings_t &applyToPanels = applyLoadedSettings_t());

/// One layer's tone-mapping settings from a settings file or, for a ".lmpx" path, from a project's
/// base layer, in loadSettingsFile's panel mode. The main window's settings load and the road both
/// read a settings path so. Returns loadSettingsFile's result (-1 for a project that cannot be
/// read), *error (when given) saying why.
int loadToneMappingSettings(const QString &path, const QString &sessionPath, bool preset, tmSettings_t *target,
                            const applyLoadedSettings_t &applyToPanels, QString *error);

/// The descriptors of the photos of a checked header, in slot order.
QList<lmpx_imageData_t> projectPhotoDescriptors(const project_header_ver_5_t &header, const QString &projectPath);

/// A project file opened for a load: its header read, checked and brought to version 5.
struct openedProject_t {
    enum outcome_t {
        opened,      ///< file and header are there
        notOpened,   ///< the file cannot be opened
        tooShort,    ///< fewer bytes than a header
        unsupported, ///< not a project, or of a version this program does not read
    } outcome = notOpened;
    FILE *file = nullptr; ///< open when opened; the caller closes it (closeProjectFile)
    std::unique_ptr<project_header_ver_5_t> header;
    /// Why the file cannot be loaded, as the line of an unattended run names it; empty when opened.
    QString cause;
};

/// Opens a project file and reads its header; caller names the reader in the log.
openedProject_t openProjectFile(const QString &path, const char *caller);

/// Each photo takes the exposure value of the slot it was read from, on the grid of the photo rows'
/// boxes (two decimals): what a reopened project merges with. Photos of no slot keep theirs.
void takeProjectExposureValues(processingProject *project, const project_header_ver_5_t &header);

/// One adjustment layer of a project file, as it was read into the project.
struct loadedProjectLayer_t {
    int slot = 0; ///< the project's layer it went to
    QString name; ///< as stored; empty for the slot's own name
};

/// Reads the layers of a project file into the project: the base layer's settings into layer 0,
/// each stored adjustment layer (mask, settings, opacity) into the next free layer, enabled and
/// visible. The settings are records without their tables (readyLayerTables or the panels make
/// them). layers receives the adjustment layers read, in order. False with a log line when one
/// cannot be read or no layer is free.
bool readProjectLayers(processingProject *project, FILE *file, const project_header_ver_5_t &header,
                       QList<loadedProjectLayer_t> *layers);

/// The job's choices a project file keeps beyond its photos and layers, into the project: the tone
/// mapping's local-contrast correction and median, the panorama mapping, the alignment, lens
/// correction and defringe its photos went through, and the local-contrast noise filter and halo
/// reduction its planes are prepared with.
void takeProjectOptions(processingProject *project, const project_header_ver_5_t &header);

/// The end of a project's load, once its photos, exposure values, layers and options are in: the
/// stored response curve (when curve is given), the ghost mask's photo identifiers given to the
/// photos now loaded, and the stored HDR image, when the file holds one, taken as the project's
/// merged image with its preview and thumbnail.
void finishProjectLoad(processingProject *project, const project_header_ver_5_t &header,
                       const projectResponseCurve_t *curve);

/// Ends a load that failed or finished: closes the file and deletes the worker and its thread, each
/// pointer cleared as it goes, so that a second call (or a caller's own test) finds them null.
void releaseProjectLoad(loadProjectWorker *&worker, QThread *&thread, FILE *&file);
