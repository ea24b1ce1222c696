#pragma once

#include "image/pyramid.h"
#include "input/exifInfo.h"
#include "input/photoMetadata.h"
#include "ui/styledDialog.h"

#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QThread;
class calibFrameOption;
class colorSample;
class histogramTool;
class myQComboBox;
class previewWorker;
class processingProject;
class rawLoadWorkspace;
class slider;
class zoomWidget;
struct photoDecodeOptions_t;
struct rawPreviewCache_t;

/// The modal "Load RAW image" dialog: how RAW photos are developed (white balance, colour space,
/// noise reduction, brightness, flips, dark and flat frames), with a live half-size preview.
/// One per project. exec() returns 0 (cancel the add), 1 (accept) or 100 + k (the k-th file of
/// the selector was picked: prepare the dialog for it and run it again).
class rawLoadOptions : public styledDialog
{
    Q_OBJECT
  public:
    rawLoadOptions(QWidget *parent, processingProject *project);
    ~rawLoadOptions() override;

    /// Sets the dialog up for one file of the add.
    void prepareForImages(const QStringList &files, const QString &currentFile, int sensorWidth, int sensorHeight,
                          int previewWidth, int previewHeight, bool colorSpaceSelectable, bool autoRotate,
                          bool resizedLoad);
    /// Stops the preview and frees every preview and calibration buffer.
    void releasePreview();
    /// The decoding argument list of the current controls (without the caller's "-h" and path).
    QStringList rawArguments(int subImageIndex, bool halfSize, bool live);
    /// "Other options" with "Auto adjust brightness" or "Recover highlights".
    bool brightnessOptionsUsed() const;
    /// Writes the controls to the settings store.
    void storeSettings();
    /// Copies the photo's as-shot multipliers (red/green, 1, blue/green), EXIF and metadata in.
    void setPhotoData(const double multipliers[3], const exifInfo_t &exif, const photoMetadata_t &metadata);
    /// The options a photo loader needs (brightness, mirrors, frames in force and their values).
    void fillDecodeOptions(photoDecodeOptions_t &options) const;
    /// The white-balance code of the current item.
    int whiteBalanceCode() const;
    /// Selects a white-balance item; `preview` false when the program, not the user, changes it.
    void setWhiteBalanceIndex(int index, bool preview);

    bool setDarkFrame();
    bool setFlatFrame();
    void resetDarkFrame();
    void resetFlatFrame();
    /// The mismatch warning for frame 0 (dark) or 1 (flat); "" for any other frame or unread data.
    QString calibrationMismatchText(int frame, const QString &lightPath, const exifInfo_t &lightInfo) const;
    /// Waits until no preview worker runs; drops a pending request.
    void stopPreviewWorker();
    /// A preview request (live: a slider is being dragged).
    void previewSlot(bool onShow, bool live);

    /// Tests set the available screen height the layout is chosen by (0: the screen's own).
    static int forcedAvailableHeight;

    processingProject *project = nullptr;
    QWidget *mainWindowWidget = nullptr;
    exifInfo_t exif{};
    photoMetadata_t metadata{};
    double cameraMultipliers[3] = {1, 1, 1};
    bool autoRotate = true;
    bool resizedLoad = false;
    QStringList files;
    QString currentFile;
    int currentIndex = 0;
    int sensorWidth = 0, sensorHeight = 0, previewWidth = 0, previewHeight = 0;

    // Preview state
    std::atomic<bool> previewRunning{false};
    bool runningLive = false, runningBusy = false, runningOnShow = false;
    bool previewPending = false, pendingLive = false, pendingOnShow = false;
    int previewRuns = 0;              ///< previews started since construction
    QStringList lastPreviewArguments; ///< the argument list of the last preview started
    previewWorker *worker = nullptr;
    QPointer<QThread> workerThread;
    std::unique_ptr<rawPreviewCache_t> cache;
    double *histograms[4] = {};
    double *workHistograms[4] = {};
    pyramid displayPreview, renderPreview, flatFrameBuffer, darkFrameBuffer;
    exifInfo_t darkFrameInfo{}, flatFrameInfo{};
    bool darkInfoValid = false, flatInfoValid = false;
    bool tabLayout = false;
    QString libRawVersion;

    // Controls
    myQComboBox *fileSelector = nullptr;
    QPushButton *flipHorizontal = nullptr, *flipVertical = nullptr;
    QLabel *exposureLabel = nullptr, *isoLabel = nullptr, *apertureLabel = nullptr;
    QGroupBox *whiteBalanceGroup = nullptr;
    QComboBox *whiteBalanceMode = nullptr;
    QCheckBox *rggb = nullptr;
    QLabel *sampleLabel = nullptr;
    QPushButton *eyedropper = nullptr;
    colorSample *swatch = nullptr;
    QPushButton *sampleReset = nullptr;
    slider *temperature = nullptr, *tint = nullptr;
    QGroupBox *colorSpaceGroup = nullptr;
    QComboBox *convertTo = nullptr;
    QGroupBox *noiseGroup = nullptr;
    slider *wavelet = nullptr, *median = nullptr;
    QGroupBox *otherGroup = nullptr;
    slider *brightness = nullptr, *contrast = nullptr;
    QCheckBox *autoBrightness = nullptr, *recoverHighlights = nullptr;
    calibFrameOption *darkFrame = nullptr, *flatFrame = nullptr;
    histogramTool *histogram = nullptr;
    QLabel *infoLabel = nullptr;
    rawLoadWorkspace *workspace = nullptr;
    zoomWidget *zoom = nullptr;
    QCheckBox *sameSettings = nullptr;
    QPushButton *resetButton = nullptr, *okButton = nullptr, *cancelButton = nullptr;
    QTabWidget *tabs1 = nullptr, *tabs2 = nullptr;

  signals:
    void eyedropperEnabled(bool enabled, bool showArea);

  public slots:
    void whiteBalanceToggled(int i);
    void previewSlot(bool onShow);
    void previewSlot();
    void resetAll();
    void previewFinished();
    void previewOnceSlot(bool onShow);
    void previewOnceSlot();
    void previewIfAutoSlot();
    void previewLiveSlot();
    void rejectLoad();
    void acceptLoad();
    void otherImageSelected(int index);
    void openCalibFarmeMaker();
    bool calibFramePathChanged();
    bool calibFramePathChanged(int frame);
    void autoBrightnessClicked();
    void updateKelvins();
    void sampleModeChangedSlot();
    void colorAdjustResetSlot(bool preview);
    void colorAdjustResetSlot();
    void acquireSampleSlot();
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void rejectBody();
    void emptyKeptDecoder();
    void releaseFrameInfo(int frame);
    bool sliderHeld() const;
    void measureSample();
};

/// Installs the project's maker of this dialog and the frame reset of a new project.
void installRawLoadOptions();
