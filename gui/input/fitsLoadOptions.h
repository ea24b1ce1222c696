#pragma once

#include "engine/image/pyramid.h"
#include "engine/input/fitsDecoder.h"
#include "engine/input/fitsLoadChoices.h"
#include "gui/input/loadOptionsDialog.h"

#include <atomic>

class QComboBox;
class fitsPreviewWorker;
struct photoDecodeOptions_t;

/// The modal "Load FITS image" dialog: flips, black point, white point, gamma, white balance,
/// the colour mode of a one-channel file and dark and flat frames, with a preview that shows
/// the clipped shares. One per project. exec() returns 0, 1 or 100 + the index of another file.
class fitsLoadOptions : public loadOptionsDialog
{
    Q_OBJECT
  public:
    fitsLoadOptions(QWidget *parent, processingProject *project);
    ~fitsLoadOptions() override;

    void prepareForImages(const QStringList &files, const QString &currentPath, int width, int height);
    void releasePreview();
    void storeSettings() override;
    void stopPreviewWorker() override;
    using loadOptionsDialog::calibFramePathChanged;
    using loadOptionsDialog::previewSlot;
    void previewSlot(bool onShow, bool live) override;
    void updateMultipliers();
    void resetDarkFrame() override;
    void resetFlatFrame() override;
    /// Copies the photo's EXIF and metadata in.
    void setPhotoData(const exifInfo_t &exif, const photoMetadata_t &metadata);
    /// The choices the controls show now, while the user edits them.
    fitsLoadChoices_t controlsChoices() const;
    /// Shows a value in the controls, their signals blocked (the frames stay).
    void showChoices(const fitsLoadChoices_t &shown);
    /// The options a photo loader needs: the choices and the frames in force.
    void fillDecodeOptions(photoDecodeOptions_t &options) const;
    /// Drops the decoded-image cache of the preview.
    void dropCache();

    /// Tests set the available screen height the layout is chosen by (0: the screen's own).
    static int forcedAvailableHeight;

    /// What the photos of an add decode with: as built when no one has shown the dialog, the
    /// controls' choices once the user accepted them, the whole range in a run that asks no one.
    fitsLoadChoices_t choices;
    QString currentPath;
    int width = 0, height = 0;
    double multipliers[3] = {1, 1, 1};
    pyramid displayImage, decodeTarget, darkBuffer, flatBuffer;
    std::atomic<bool> busy{false};
    bool busyShown = false;
    bool autoBrightnessPending = false;
    fitsPreviewWorker *worker = nullptr;
    fitsPreviewCache_t cache;
    exifInfo_t darkInfo{}, flatInfo{};
    bool darkLoaded = false, flatLoaded = false;

    QComboBox *mode = nullptr;
    slider *blackPoint = nullptr, *whitePoint = nullptr, *gamma = nullptr;
    QPushButton *autoButton = nullptr;
    QLabel *clippedBlack = nullptr, *clippedWhite = nullptr;
    QTabWidget *tabs = nullptr;

  public slots:
    void resetAll() override;
    void previewFinished() override;
    void previewIfAutoSlot() override;
    void previewLiveSlot() override;
    void acceptLoad() override;
    bool setDarkFrame() override;
    bool setFlatFrame() override;
    bool calibFramePathChanged(int frame) override;
    void autoBrightnessClicked();
    void acquireSampleSlot() override;

  protected:
    void showEvent(QShowEvent *event) override;
    bool previewWorkerRunning() const override;
    const exifInfo_t *frameInfo(int frame) const override;
    int frameSource() const override;
    QSize frameSize() const override;
};

/// Installs the project's maker of this dialog and the frame reset of a new project.
void installFitsLoadOptions();
