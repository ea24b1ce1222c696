#pragma once

#include "engine/core/settingsRecentPaths.h"
#include "engine/core/workerWiring.h"
#include "engine/input/exifInfo.h"
#include "engine/input/photoMetadata.h"
#include "gui/ui/styledDialog.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <cstddef>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class calibFrameOption;
class colorSample;
class histogramTool;
class myQComboBox;
class processingProject;
class rawLoadWorkspace;
class slider;
class zoomWidget;
struct pyramid;

/// What the RAW and FITS load-option dialogs have in common: the file selector and flips, the
/// white-balance sample controls, the dark and flat frame options, the preview workspace with its
/// histogram, the bottom buttons, and the preview cycle around them (a pending request while a
/// worker runs, the worker's thread, the eyedropper's sample). The decoding itself, its controls
/// and its settings stay with each dialog.
class loadOptionsDialog : public styledDialog
{
    Q_OBJECT
  public:
    /// `geometryGroup` names the registry group the window geometry is kept in.
    loadOptionsDialog(QWidget *parent, processingProject *project, const QString &geometryGroup);
    ~loadOptionsDialog() override;

    /// Waits until no preview worker runs; drops a pending request.
    virtual void stopPreviewWorker();
    /// A preview request (live: a slider is being dragged).
    virtual void previewSlot(bool onShow, bool live) = 0;
    /// Writes the controls to the settings store.
    virtual void storeSettings() = 0;
    virtual void resetDarkFrame() = 0;
    virtual void resetFlatFrame() = 0;
    /// The mismatch warning for frame 0 (dark) or 1 (flat); "" for any other frame or unread data.
    QString calibrationMismatchText(int frame, const QString &lightPath, const exifInfo_t &lightInfo) const;

    processingProject *project = nullptr;
    QWidget *mainWindowWidget = nullptr;
    exifInfo_t exif{};
    photoMetadata_t metadata{};
    QStringList files;
    int currentIndex = 0;
    double *histograms[4] = {};
    double *workHistograms[4] = {};
    bool runningLive = false, runningOnShow = false;
    bool previewPending = false, pendingLive = false, pendingOnShow = false;
    int previewRuns = 0; ///< previews started since construction
    QPointer<QThread> workerThread;
    bool tabLayout = false;

    myQComboBox *fileSelector = nullptr;
    QPushButton *flipHorizontal = nullptr, *flipVertical = nullptr;
    QLabel *exposureLabel = nullptr, *isoLabel = nullptr, *apertureLabel = nullptr;
    QGroupBox *whiteBalanceGroup = nullptr;
    QLabel *sampleLabel = nullptr;
    QPushButton *eyedropper = nullptr;
    colorSample *swatch = nullptr;
    QPushButton *sampleReset = nullptr;
    slider *temperature = nullptr, *tint = nullptr;
    calibFrameOption *darkFrame = nullptr, *flatFrame = nullptr;
    histogramTool *histogram = nullptr;
    rawLoadWorkspace *workspace = nullptr;
    zoomWidget *zoom = nullptr;
    QCheckBox *sameSettings = nullptr;
    QPushButton *resetButton = nullptr, *okButton = nullptr, *cancelButton = nullptr;

  signals:
    void eyedropperEnabled(bool enabled, bool showArea);

  public slots:
    void previewSlot(bool onShow);
    void previewSlot();
    void previewOnceSlot(bool onShow);
    void previewOnceSlot();
    virtual void previewIfAutoSlot() = 0;
    virtual void previewLiveSlot() = 0;
    virtual void previewFinished() = 0;
    virtual void resetAll() = 0;
    virtual void acceptLoad() = 0;
    virtual void acquireSampleSlot() = 0;
    virtual bool setDarkFrame() = 0;
    virtual bool setFlatFrame() = 0;
    virtual bool calibFramePathChanged(int frame) = 0;
    bool calibFramePathChanged();
    void rejectLoad();
    void otherImageSelected(int index);
    void openCalibFarmeMaker();
    void sampleModeChangedSlot();
    void colorAdjustResetSlot(bool preview);
    void colorAdjustResetSlot();
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    /// Stops the preview, resets both frames and closes the dialog as cancelled.
    virtual void rejectBody();
    /// Whether a preview worker exists (it is deleted by the finishing slot).
    virtual bool previewWorkerRunning() const = 0;
    /// The shooting values of a loaded frame (0 dark, 1 flat), null while none were read.
    virtual const exifInfo_t *frameInfo(int frame) const = 0;
    /// The master-frame maker's source (0 RAW, 1 FITS) and the frames' size.
    virtual int frameSource() const = 0;
    virtual QSize frameSize() const = 0;

    /// A text of the dialog translated in the context of the dialog's own class, where the
    /// translation files have it.
    QString dialogText(const char *source) const;

    // Building blocks of the constructors, called where each dialog's own layout wants them.
    void makeHeaderControls();
    void makeSampleControls(QVBoxLayout *whiteBalanceLayout);
    void makeFrameOptions(int fileKind, recentPathList_t *darkRecent, recentPathList_t *flatRecent);
    void makeHistogram();
    void makeWorkspace();
    void makeButtons(const QString &sameSettingsText);
    void addHeaderRow(QVBoxLayout *left);
    void addPreviewColumn(QHBoxLayout *top);
    /// The connections both dialogs make alike.
    void connectCommon();

    /// A slider is being dragged (the sender's handle or the left mouse button is down).
    bool sliderHeld() const;
    /// Fills the file selector without a selection signal and finds the current file in it.
    void fillFileSelector(const QString &currentFile);
    /// Copies the photo's EXIF and metadata in; the strip arrays stay the photo's.
    void adoptPhotoData(const exifInfo_t &photoExif, const photoMetadata_t &photoMetadata);
    /// Empties the preview area.
    void clearPreviewArea();
    /// Frames default to the photo's folder; the remembered folders too while they are empty.
    void setFrameFolders(const QString &folder, QString *lastDarkFolder, QString *lastFlatFolder);
    /// Remembers the folders of the frames in use.
    void storeFrameFolders(QString &lastDarkFolder, QString &lastFlatFolder) const;
    /// Unchecks a frame option and empties its path and `bytes` of its buffer, without signals.
    void clearFrameOption(calibFrameOption *option, pyramid &buffer, size_t bytes);
    /// The frame option's check box was clicked: the path is checked (`mustExist` also when
    /// the option is switched off), the frame loaded or its buffer emptied, the preview renewed.
    bool toggleFrame(int frame, pyramid &buffer, size_t bytes, bool mustExist);
    /// Warns when a loaded frame's shooting values do not match the photo's.
    void warnFrameMismatch(int frame, const exifInfo_t &info, const QString &lightPath);

    /// Before the first show: empty histograms and the sample point at the origin.
    void clearHistograms();
    /// On the first show: the first preview, the workspace's size for the screen, focus on OK.
    void firstShowLayout(int forcedAvailableHeight);
    void restoreWindowGeometry();
    void showExifLabels();

    void showBusy();
    void hideBusy();
    /// Starts a filled worker on a thread of its own; previewFinished runs when it ends.
    template <class Worker> void startPreviewThread(Worker *worker)
    {
        auto *thread = new QThread;
        workerThread = thread;
        worker->moveToThread(thread);
        connect(thread, &QThread::started, worker, &Worker::doIt);
        startWorkerThread(worker, this, &loadOptionsDialog::previewFinished);
        thread->start(QThread::InheritPriority);
    }
    /// Level 0 of the finished rendering becomes the shown one, with the worker's histograms.
    void adoptRendering(pyramid &shown, pyramid &rendered);
    /// The preview area shows `image` centred on (centreX, centreY); `fitZoom` fits it to the area.
    void showInArea(const pyramid &image, int centreX, int centreY, bool fitZoom);
    /// Runs the request that came while the worker ran; false when there was none.
    bool runPendingPreview();
    /// The eyedropper's sample of `shown`: the swatch shows it and, with `setBalance`, temperature
    /// and tint are set from it and the preview renewed.
    void applySample(const pyramid &shown, bool setBalance);

  private:
    QString geometryGroup;
};

/// The screen a load dialog is laid out for; a positive `forcedHeight` replaces its height.
QRect loadOptionsScreen(QWidget *reference, int forcedHeight);

/// A modal message box of the load dialogs; with `id` it has a "do not show again" entry.
void showLoadOptionsMessage(QWidget *parent, int type, const QString &text, const QString &id = QString());

/// Moves a group onto a tab page: the group loses its frame and the tab carries its title. A
/// checkable group keeps its title, since its check box is drawn with it and must stay reachable.
void groupToTab(QTabWidget *tabs, QGroupBox *group);

/// Levels of a preview pyramid: halved until the long side's half is within 300 screen pixels.
int previewPyramidLevels(int width, int height, double pixelRatio);
