#pragma once

#include "engine/core/rgblDouble.h"
#include "engine/lens/calibData.h"
#include "engine/lens/lensUserEntry.h"
#include "engine/lens/lensfunDb.h"
#include "gui/ui/styledDialog.h"

#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QThread;
class QTimer;
class filterOptions;
class lensCorrectionWorker;
class lensCorrectionWorkspace;
class lensSelection;
class myLockButton;
class myTextSizeQPushButton;
class processingProject;
class selectiveCurveTool;
class slider;
class zoomWidget;

/// The lens-correction dialog: corrects the project's photos for chromatic aberration, distortion
/// and vignetting and removes coloured fringes, with one correction record per photo edited through
/// one set of controls (under two locks), a live preview of the photo shown, and "Apply" running the
/// correction engine over all photos. One instance lives as long as the "Generate HDR" dialog.
class lensCorrection : public styledDialog
{
    Q_OBJECT
  public:
    static constexpr int maxPhotos = 200;

    lensCorrection(QWidget *parent, processingProject *project);
    ~lensCorrection() override;

    /// Connects (or removes) the correction controls' signals; on show it runs with false, then true,
    /// so that every connection exists once however often the dialog is shown.
    void connectControls(bool connect);
    /// Enables or disables every control that could change the records or close the dialog.
    void setControlsEnabled(bool enabled);

    processingProject *project = nullptr;
    QWidget *owner = nullptr;

    calibData_t photoCalib[maxPhotos];
    double photoFocalLength[maxPhotos];
    double photoAperture[maxPhotos];
    int32_t photoCropRect[4][maxPhotos]; ///< left, top, right, bottom (inclusive)
    double *defringeTable = nullptr;
    int32_t defringeTableScale = 100;
    lensfunCamera_t selectedCamera;
    lensfunLens_t selectedLens;
    double centerX = 0.5, centerY = 0.5;
    int32_t savedTcaModelIndex = 0, savedDistortionModelIndex = 0;
    lensCorrectionWorker *worker = nullptr;
    QThread *workerThread = nullptr;
    /// Why the last correction run failed; empty after a success.
    QString lastError;
    /// How often the controls were taken into the records since construction (a doubled connection
    /// shows up here as two runs for one change).
    int paramsChangedRuns = 0;

    int panelWidth = 280;

    // Top row and preview.
    QLabel *modeLabel = nullptr;
    QComboBox *modeCombo = nullptr;  ///< "Advanced, with auto detection", "Simple, manual"
    QComboBox *photoCombo = nullptr; ///< one item per photo
    QWidget *autoDetectRow = nullptr;
    QPushButton *detectSelectedButton = nullptr; ///< "Selected photo"
    QPushButton *detectAllButton = nullptr;      ///< "All"
    QCheckBox *searchFavouritesCheck = nullptr;  ///< "Search only in favourites and user"
    lensCorrectionWorkspace *preview = nullptr;
    slider *gammaSlider = nullptr;
    zoomWidget *zoom = nullptr;

    // Camera and lens selection: the group's buttons, menus and sliders. The selection itself (menus,
    // favourites, detection) lives in lensCorrectionSelection.cpp.
    QGroupBox *cameraLensGroup = nullptr;
    QWidget *belowCameraLensGroup = nullptr; ///< the zero-height widget under the group
    myTextSizeQPushButton *cameraButton = nullptr;
    QPushButton *cameraStar = nullptr;
    myTextSizeQPushButton *lensButton = nullptr;
    QPushButton *lensStar = nullptr;
    QMenu *cameraMenu = nullptr;
    QMenu *lensMenu = nullptr;
    lensSelection *selection = nullptr; ///< builds the two menus and keeps the favourite marks
    QPushButton *filterButton = nullptr;
    filterOptions *filterDialog = nullptr;
    QGroupBox *focalGroup = nullptr; ///< the untitled group of the three sliders below
    slider *focalLengthSlider = nullptr;
    slider *apertureSlider = nullptr;
    slider *cropFactorSlider = nullptr;

    // Correction groups.
    QTabWidget *correctionTabs = nullptr; ///< only on short screens, else null
    QGroupBox *defringeGroup = nullptr;
    selectiveCurveTool *hueCurve = nullptr;
    QCheckBox *strongerOnEdgesCheck = nullptr;
    slider *strengthSlider = nullptr;
    QGroupBox *tcaGroup = nullptr;
    QComboBox *tcaModelCombo = nullptr;
    myLockButton *tcaLock = nullptr;
    QWidget *tcaLinearPanel = nullptr;
    QWidget *tcaPolyPanel = nullptr;
    slider *kr = nullptr, *kb = nullptr;
    slider *br = nullptr, *vr = nullptr, *bb = nullptr, *vb = nullptr;
    QGroupBox *distortionGroup = nullptr;
    QComboBox *distortionModelCombo = nullptr;
    myLockButton *distortionLock = nullptr;
    QWidget *ptlensPanel = nullptr;
    QWidget *poly3Panel = nullptr;
    QWidget *poly5Panel = nullptr;
    slider *ptlensA = nullptr, *ptlensB = nullptr, *ptlensC = nullptr;
    slider *poly3K1 = nullptr;
    slider *poly5K1 = nullptr, *poly5K2 = nullptr;
    QGroupBox *vignettingGroup = nullptr;
    slider *vignettingK1 = nullptr, *vignettingK2 = nullptr, *vignettingK3 = nullptr;
    QLabel *flatFieldNote = nullptr;

    // Database row and bottom row.
    QPushButton *databaseButton = nullptr; ///< "LensFun database"
    QMenu *databaseMenu = nullptr;
    QAction *newEntryAction = nullptr;
    QAction *showUserFilesAction = nullptr;
    QAction *showDatabaseFilesAction = nullptr;
    QAction *reloadDatabaseAction = nullptr;
    QPushButton *resetButton = nullptr;
    QMenu *resetMenu = nullptr;
    QLabel *creditLabel = nullptr;
    QLabel *recorrectionWarning = nullptr;
    QCheckBox *cropCheck = nullptr; ///< "Crop automatically"
    QPushButton *applyButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QTimer *progressTimer = nullptr;
    uint64_t progressTicks = 0;

  signals:
    /// Emitted when a correction run ends, with its outcome (the dialog is accepted on success only).
    /// Received by the dialog's own tests and stories; the opener reads the result of exec().
    void correctionFinished(bool success);

  public slots:
    void resetParams();
    void showImageChanged(int i, bool indexChange = true);
    void paramsChanged(int imgIdx = -1);
    void defringeHueChanged(int reason);
    void resetCenter(bool noSignal = false);
    void LCcenterMovedSlot(double x, double y);
    void applyCorrection();
    void applyCorrectionFinished();
    void startProgress(uint64_t max);
    void finishProgress();
    void updateProgress();
    void applySliderVisibility();
    void changeMode(int mode);
    void setParams(bool load = true, int imgIdx = -1);
    void selectFilter();

    // Camera and lens selection, favourites and automatic detection (lensCorrectionSelection.cpp).
    void markFavourite();
    void newLensfunUser();
    /// Writes a new user entry with the current coefficients; false (with a message) when it fails.
    bool storeNewEntry(const QString &fileName, const QString &cameraMaker, const QString &camera, const QString &mount,
                       const QString &lensMaker, const QString &lens, double aspectRatio, double crop_camera,
                       double crop_lens, double fl, double ap, bool compact);
    /// Merges the current coefficients into an existing user entry: 0 written, -1 unreadable or
    /// unwritable (with a message), -2 the file does not fit the entry.
    int updateEntry(const QString &fileName, const QString &cameraMaker, const QString &camera, const QString &mount,
                    const QString &lensMaker, const QString &lens, double aspectRatio, double crop_camera,
                    double crop_lens, double fl, double ap, bool compact);
    void showLensfunUser();
    void showLensfunDb();
    void reloadLensfunDb();
    int setCameraAndLensFromExifAll();
    int setCameraAndLensFromExif(int imgIdx = -1, bool disableAutoDetect = true);
    void selectCameraSlot();
    void filterLensSlot(int *nFound = nullptr, int *firstIdxFound = nullptr);
    void selectLensSlot();
    void cameraSelectedSlot(int i, bool selectedByUser = true);
    void lensSelectedSlot(int i, int imgIdx = -1);
    void enableAutoDetect();

    /// Refused while a correction runs (Esc and Cancel alike): the run replaces every photo and
    /// must reach its finishing slot with the dialog open.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    /// Watches the preview column's width to place the detection part of the top row.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    /// Photo i's crop rectangle for its record: the whole image, or the automatic crop when it is on.
    void updateCropRect(int i);
    QWidget *previewColumn = nullptr;      ///< the top row, the preview and the gamma and zoom row
    QHBoxLayout *modeRow = nullptr;        ///< "Mode:", the mode and photo lists, a stretch
    QHBoxLayout *autoDetectLine = nullptr; ///< the line under it, a stretch and at times the detection part
    bool autoDetectRowHeld = false;        ///< while the show measures the window with the row on one line

    /// The selection's own connections, made once by the constructor (lensCorrectionSelection.cpp).
    void connectSelection();
    void updateCameraIcon();
    void updateLensIcon();
    /// The coefficients of the checked correction groups, as a user entry stores them.
    lensUserCoefficients_t currentCoefficients() const;
    /// Whether the camera and lens detection is available; without it a show takes the manual mode.
    bool detectionAvailable() const;
    void buildWindow();
    QWidget *buildPreviewColumn();
    QWidget *buildControlColumn();
    /// Puts the detection part on the mode row where the preview column has room for the whole row,
    /// else on the line under it, so that no control of the row is covered or cut.
    void placeAutoDetectRow();
    void putAutoDetectRowOnOwnLine(bool ownLine);
    void loadDefringeSettings();
    void rebuildDefringeTable();
    void fitZoomToPhoto();
    /// The sender of the signal being handled, when it is one of the dialog's controls.
    bool sentBy(const QObject *control) const;
};

struct manualLensChoice_t;

/// Runs the dialog that lives under parent (made on the first call) modally; true when accepted,
/// with the check states of the four correction groups and of "Crop automatically".
bool runLensCorrectionDialog(QWidget *parent, processingProject *project, manualLensChoice_t *choice);

/// Gives "Generate HDR" its manual lens-correction dialog (called once at start-up).
void installLensCorrectionDialog();
