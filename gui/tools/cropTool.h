#pragma once

#include "engine/image/transformParams.h"
#include "engine/view/cropRect.h"

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class mainImageArea;
class myLockButton;
class processingProject;
class slider;

/// The crop rectangle a transform may take: corners put in order, clamped to the image of
/// imageWidth x imageHeight, width and height recomputed from them (never negative).
cropRect normalizedCropRect(cropRect rect, int imageWidth, int imageHeight);

/// The aspect ratio (width / height) of the photos as loaded, falling back to the working size;
/// 0 (free) when neither has a height.
double originalAspectRatio(const processingProject *project);

/// The aspect entry crop mode opens with. With the lock on and a kept ratio above 0 the entry
/// nearest to it (inverted to the image's orientation; first of equals); else "Original" when the
/// lock is on and the kept value is -1, otherwise "Custom", then the camera's recorded ratio text
/// when the list has it.
int keptAspectIndex(const QComboBox *list, bool locked, double kept, int imageWidth, int imageHeight,
                    const QString &cameraRatio);

/// The strip above the view in crop mode: crop size with an optional fixed aspect ratio, crop
/// guides and the geometry corrections (rotation, distortion with its factors, scale,
/// perspective). The view draws the preview; mouse edits there come back through the main window.
class cropTool : public QWidget
{
    Q_OBJECT
  public:
    cropTool(processingProject *project, QWidget *parent);

    /// The chosen ratio: 0 free ("Custom"), the photos' own ratio for "Original", else the entry's.
    double aspectRatio() const;
    /// The geometry as the panel holds it, in the order the transform reads it.
    transformParams_t currentParams() const;

    QComboBox *guidesBox = nullptr;
    QPushButton *autoCropButton = nullptr;
    QSpinBox *widthBox = nullptr, *heightBox = nullptr;
    QDoubleSpinBox *angleBox = nullptr;
    QComboBox *aspectBox = nullptr; ///< ratios as item data: 0 free, -1 original
    myLockButton *aspectLock = nullptr;
    myLockButton *distortionLock = nullptr;
    slider *distortionFactorXSlider = nullptr, *distortionFactorYSlider = nullptr, *scaleSlider = nullptr;
    slider *distortionXSlider = nullptr, *distortionYSlider = nullptr;
    slider *perspectiveXSlider = nullptr, *perspectiveYSlider = nullptr;
    processingProject *project = nullptr;
    /// The view whose fixed crop aspect follows the aspect list; set by the main window.
    mainImageArea *view = nullptr;
    double centerX = 0.5, centerY = 0.5; ///< distortion centre, fractions of the image size
    QPushButton *applyButton = nullptr, *cancelButton = nullptr, *resetButton = nullptr;

  signals:
    void sizeChanged(int width, int height);
    void paramsChanged(transformParams_t tp);
    void guidelinesChanged(int type);
    void liveAutoCropToggled(bool checked);
    void applyCropping();
    void cancelCropping();
    void autoSelectArea();
    void resetCropSettings();

  public slots:
    void sizeChangedSlot(bool setAspectRatio = false);
    void paramsChangedSlot();
    void resetCropping();
    void setCropArea(cropRect rect);
    void aspectRatioChanged(int idx = 0);

  private:
    int imageWidth() const;
    int imageHeight() const;
};
