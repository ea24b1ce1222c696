#pragma once

#include "image/pyramid.h"
#include "input/exifInfo.h"
#include "input/fitsDecoder.h"
#include "input/photoMetadata.h"
#include "ui/styledDialog.h"

#include <QPointer>
#include <QStringList>

#include <atomic>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QThread;
class calibFrameOption;
class colorSample;
class fitsPreviewWorker;
class histogramTool;
class myQComboBox;
class processingProject;
class rawLoadWorkspace;
class slider;
class zoomWidget;
struct photoDecodeOptions_t;

/// The modal "Load FITS image" dialog: flips, black point, white point, gamma, white balance,
/// the colour mode of a one-channel file and dark and flat frames, with a preview that shows
/// the clipped shares. One per project. exec() returns 0, 1 or 100 + the index of another file.
class fitsLoadOptions : public styledDialog
{
    Q_OBJECT
  public:
    fitsLoadOptions(QWidget *parent, processingProject *project);
    ~fitsLoadOptions() override;

    void prepareForImages(const QStringList &files, const QString &currentPath, int width, int height);
    void releasePreview();
    void storeSettings();
    void stopPreviewWorker();
    void previewSlot(bool onShow, bool live);
    void updateMultipliers();
    void resetDarkFrame();
    void resetFlatFrame();
    QString calibrationMismatchText(int frame, const QString &lightPath, const exifInfo_t &lightInfo) const;
    /// Copies the photo's EXIF and metadata in.
    void setPhotoData(const exifInfo_t &exif, const photoMetadata_t &metadata);
    /// The options a photo loader needs (levels, white balance, flips, frames in force).
    void fillDecodeOptions(photoDecodeOptions_t &options) const;
    /// Drops the decoded-image cache of the preview.
    void dropCache();

    /// Tests set the available screen height the layout is chosen by (0: the screen's own).
    static int forcedAvailableHeight;

    processingProject *project = nullptr;
    QWidget *mainWindowWidget = nullptr;
    QStringList files;
    QString currentPath;
    int currentIndex = 0;
    int width = 0, height = 0;
    exifInfo_t exif{};
    photoMetadata_t metadata{};
    double multipliers[3] = {1, 1, 1};
    pyramid displayImage, decodeTarget, darkBuffer, flatBuffer;
    double *histograms[4] = {};
    double *workHistograms[4] = {};
    std::atomic<bool> busy{false};
    bool runningLive = false, busyShown = false, runningOnShow = false;
    bool previewPending = false, pendingLive = false, pendingOnShow = false;
    bool autoBrightnessPending = false;
    int previewRuns = 0;
    fitsPreviewWorker *worker = nullptr;
    QPointer<QThread> workerThread;
    fitsPreviewCache_t cache;
    exifInfo_t darkInfo{}, flatInfo{};
    bool darkLoaded = false, flatLoaded = false;
    bool tabLayout = false;

    myQComboBox *fileSelector = nullptr;
    QLabel *exposureLabel = nullptr, *isoLabel = nullptr, *apertureLabel = nullptr;
    QPushButton *flipHorizontal = nullptr, *flipVertical = nullptr;
    QComboBox *mode = nullptr;
    QGroupBox *whiteBalanceGroup = nullptr;
    QPushButton *eyedropper = nullptr;
    colorSample *swatch = nullptr;
    QPushButton *sampleReset = nullptr;
    slider *temperature = nullptr, *tint = nullptr;
    slider *blackPoint = nullptr, *whitePoint = nullptr, *gamma = nullptr;
    QPushButton *autoButton = nullptr;
    calibFrameOption *darkFrame = nullptr, *flatFrame = nullptr;
    QLabel *clippedBlack = nullptr, *clippedWhite = nullptr;
    rawLoadWorkspace *workspace = nullptr;
    zoomWidget *zoom = nullptr;
    histogramTool *histogram = nullptr;
    QCheckBox *sameSettings = nullptr;
    QPushButton *resetButton = nullptr, *okButton = nullptr, *cancelButton = nullptr;
    QTabWidget *tabs = nullptr;

  signals:
    void eyedropperEnabled(bool enabled, bool showArea);

  public slots:
    void previewSlot(bool onShow);
    void previewSlot();
    void resetAll();
    void previewFinished();
    void previewOnceSlot(bool onShow);
    void previewOnceSlot();
    bool previewIfAutoSlot();
    void previewLiveSlot();
    void rejectLoad();
    void acceptLoad();
    void otherImageSelected(int index);
    void openCalibFarmeMaker();
    bool setDarkFrame();
    bool setFlatFrame();
    bool calibFramePathChanged();
    bool calibFramePathChanged(int frame);
    void autoBrightnessClicked();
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
    bool setFrame(int frame);
    bool sliderHeld() const;
};

/// Installs the project's maker of this dialog and the frame reset of a new project.
void installFitsLoadOptions();
