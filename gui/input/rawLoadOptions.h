#pragma once

#include "engine/image/pyramid.h"
#include "engine/input/rawLoadChoices.h"
#include "gui/input/loadOptionsDialog.h"

#include <QStringList>

#include <atomic>
#include <memory>

class QComboBox;
class previewWorker;
struct photoDecodeOptions_t;
struct rawPreviewCache_t;

/// The modal "Load RAW image" dialog: how RAW photos are developed (white balance, colour space,
/// noise reduction, brightness, flips, dark and flat frames), with a live half-size preview.
/// One per project. exec() returns 0 (cancel the add), 1 (accept) or 100 + k (the k-th file of
/// the selector was picked: prepare the dialog for it and run it again).
class rawLoadOptions : public loadOptionsDialog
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
    /// What the argument lists of the photos of an add are built from: the accepted choices on the
    /// photo the dialog was prepared for, with the grey sample of its preview.
    rawArgumentOptions_t photoArgumentOptions() const;
    /// The choices the controls show now, while the user edits them.
    rawLoadChoices_t controlsChoices() const;
    /// Shows a value in the controls, their signals blocked (the grey sample and the frames stay).
    void showChoices(const rawLoadChoices_t &shown);
    void storeSettings() override;
    /// Copies the photo's as-shot multipliers (red/green, 1, blue/green), EXIF and metadata in.
    void setPhotoData(const double multipliers[3], const exifInfo_t &exif, const photoMetadata_t &metadata);
    /// The options a photo loader needs (brightness, mirrors, frames in force and their values).
    void fillDecodeOptions(photoDecodeOptions_t &options) const;
    /// The white-balance code of the current item.
    int whiteBalanceCode() const;
    /// Selects a white-balance item; `preview` false when the program, not the user, changes it.
    void setWhiteBalanceIndex(int index, bool preview);
    /// An add starts from the neutral Temperature and Tint of the chosen white-balance mode.
    void startAdd();
    /// A new job: the white-balance mode, Temperature and Tint of the settings store, shown with the
    /// controls' signals blocked and taken into the choices a photo decodes with.
    void takeStoredWhiteBalance();

    bool setDarkFrame() override;
    bool setFlatFrame() override;
    void resetDarkFrame() override;
    void resetFlatFrame() override;
    using loadOptionsDialog::calibFramePathChanged;
    using loadOptionsDialog::previewSlot;
    void previewSlot(bool onShow, bool live) override;

    /// Tests set the available screen height the layout is chosen by (0: the screen's own).
    static int forcedAvailableHeight;

    /// The development the photos of an add decode with: as built when no one has shown the dialog,
    /// the controls' choices once the user accepted them, a batch run's options during its tasks.
    rawLoadChoices_t choices;
    double cameraMultipliers[3] = {1, 1, 1};
    bool autoRotate = true;
    bool resizedLoad = false;
    QString currentFile;
    int sensorWidth = 0, sensorHeight = 0, previewWidth = 0, previewHeight = 0;

    // Preview state
    std::atomic<bool> previewRunning{false};
    bool runningBusy = false;
    QStringList lastPreviewArguments; ///< the argument list of the last preview started
    previewWorker *worker = nullptr;
    std::unique_ptr<rawPreviewCache_t> cache;
    pyramid displayPreview, renderPreview, flatFrameBuffer, darkFrameBuffer;
    exifInfo_t darkFrameInfo{}, flatFrameInfo{};
    bool darkInfoValid = false, flatInfoValid = false;
    QString libRawVersion;

    // Controls
    QComboBox *whiteBalanceMode = nullptr;
    QCheckBox *rggb = nullptr;
    QGroupBox *colorSpaceGroup = nullptr;
    QComboBox *convertTo = nullptr;
    QGroupBox *noiseGroup = nullptr;
    slider *wavelet = nullptr, *median = nullptr;
    QGroupBox *otherGroup = nullptr;
    slider *brightness = nullptr, *contrast = nullptr;
    QCheckBox *autoBrightness = nullptr, *recoverHighlights = nullptr;
    QLabel *infoLabel = nullptr;
    QTabWidget *tabs1 = nullptr, *tabs2 = nullptr;

  public slots:
    void whiteBalanceToggled(int i);
    void resetAll() override;
    void previewFinished() override;
    void previewIfAutoSlot() override;
    void previewLiveSlot() override;
    void acceptLoad() override;
    bool calibFramePathChanged(int frame) override;
    void autoBrightnessClicked();
    void updateKelvins();
    void acquireSampleSlot() override;

  protected:
    void showEvent(QShowEvent *event) override;
    void rejectBody() override;
    bool previewWorkerRunning() const override;
    const exifInfo_t *frameInfo(int frame) const override;
    int frameSource() const override;
    QSize frameSize() const override;

  private:
    /// The check box of frame 0 (dark) or 1 (flat) was clicked; a resized load refuses frames.
    bool setFrame(int frame);
    void emptyKeptDecoder();
    void releaseFrameInfo(int frame);
    void measureSample();
};

/// Installs the project's maker of this dialog and the frame reset of a new project.
void installRawLoadOptions();
