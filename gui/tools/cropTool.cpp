/*
 * Runs the crop mode strip and the arithmetic behind it: ordering a crop rectangle, choosing an
 * aspect entry and keeping width, height and ratio consistent. Size edits pass through
 * sizeChangedSlot() and ratio edits through aspectRatioChanged(), both ending in sizeChanged;
 * geometry edits pass through paramsChangedSlot(), which emits one complete parameter set. In the
 * other direction setCropArea() fills the size boxes without emitting. The slots write to widgets
 * they also listen to, so they block those widgets' signals first, and two of them ask sender()
 * which control leads.
 */
#include "gui/tools/cropTool.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/core/skin.h"
#include "gui/ui/myLockButton.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

cropRect normalizedCropRect(cropRect rect, int imageWidth, int imageHeight)
{
    // The view's drags can leave the corners swapped; the transform wants x1 <= x2 inside the image.
    const int w = std::max(0, imageWidth), h = std::max(0, imageHeight);
    cropRect r;
    // Each corner is ordered first and clamped second. With x1 = 500, x2 = -20 and an image 400
    // wide, this gives x1 = 0, x2 = 400 and width 400. A rectangle wholly outside the image
    // collapses to zero width or height. The image size was raised to at least 0 because
    // std::clamp needs its lower bound not to exceed the upper one.
    r.x1 = std::clamp(std::min(rect.x1, rect.x2), 0, w);
    r.x2 = std::clamp(std::max(rect.x1, rect.x2), 0, w);
    r.y1 = std::clamp(std::min(rect.y1, rect.y2), 0, h);
    r.y2 = std::clamp(std::max(rect.y1, rect.y2), 0, h);
    r.width = r.x2 - r.x1;
    r.height = r.y2 - r.y1;
    return r;
}

double originalAspectRatio(const processingProject *project)
{
    if (!project)
        return 0.0;
    // A project read from a file may not know the loaded size; its working size is the best guess.
    if (project->loadedWidth > 0 && project->loadedHeight > 0)
        return double(project->loadedWidth) / double(project->loadedHeight);
    // Both sides must be above zero before dividing, and the casts keep the fraction: 3000 x 2000
    // gives 1.5, where integer division would give 1.
    if (project->width > 0 && project->height > 0)
        return double(project->width) / double(project->height);
    return 0.0;
}

int keptAspectIndex(const QComboBox *list, bool locked, double kept, int imageWidth, int imageHeight,
                    const QString &cameraRatio)
{
    // A positive kept ratio is matched by value and the camera's text is not consulted. A square
    // image counts as landscape. For example, 1.5 kept from a landscape photo becomes 0.667 on a
    // portrait image and selects "2:3".
    if (locked && kept > 0) {
        const bool landscape = imageWidth >= imageHeight;
        if ((landscape && kept < 1) || (!landscape && kept > 1))
            kept = 1.0 / kept;
        int best = 0;
        double bestDistance = -1;
        for (int i = 0; i < list->count(); ++i) {
            const double d = std::fabs(list->itemData(i).toDouble() - kept);
            // The negative start value makes the first entry win unconditionally, and the strict
            // comparison keeps the earlier of two equally near entries. The loop also measures
            // "Custom" and "Original", by their item data 0 and -1. An empty list yields index 0.
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    int index = locked && kept == -1 ? 1 : 0;
    // This part is reached when the lock is off or the kept value is not positive. A camera ratio
    // found in the list overrides both "Custom" and "Original"; findText() returns -1 for a text
    // that is not there, which leaves the index alone.
    const int camera = cameraRatio.isEmpty() ? -1 : list->findText(cameraRatio);
    if (camera >= 0)
        index = camera;
    return index;
}

namespace
{
struct aspectEntry_t {
    const char *text;
    double value;
    bool translated;
};
// The first two positions are fixed: aspectRatio() treats index 0 as free and index 1 as the
// photos' own ratio, and keptAspectIndex() returns those numbers directly. New ratios belong after
// them. Entries marked as not translated are shown literally.
const aspectEntry_t aspectEntries[] = {
    {QT_TRANSLATE_NOOP("cropTool", "Custom"), 0.0, true},
    {QT_TRANSLATE_NOOP("cropTool", "Original"), -1.0, true},
    {"4:3", 4.0 / 3.0, false},
    {"3:4", 0.75, false},
    {"3:2", 1.5, false},
    {"2:3", 2.0 / 3.0, false},
    {"2:1", 2.0, false},
    {"1:2", 0.5, false},
    {"16:10", 1.6, false},
    {"10:16", 0.625, false},
    {"16:9", 16.0 / 9.0, false},
    {"9:16", 0.5625, false},
    {"1.85:1", 1.85, false},
    {"1:1.85", 1.0 / 1.85, false},
    {"2.39:1", 2.39, false},
    {"1:2.39", 1.0 / 2.39, false},
    {"1:1", 1.0, false},
};
} // namespace

cropTool::cropTool(processingProject *project, QWidget *parent) : QWidget(parent), project(project)
{
    const double s = uiScale();
    // Scales a pixel measure by the interface size and truncates the result, so 65 at a scale of
    // 1.25 becomes 81.
    const auto px = [s](int v) { return int(v * s); };

    guidesBox = new QComboBox(this);
    guidesBox->setFocusPolicy(Qt::NoFocus);
    guidesBox->addItems({tr("No grid"), tr("Thirds grid"), tr("Phi grid"), tr("Diagonals"), tr("Golden spiral")});
    guidesBox->setToolTip(tr("Select crop guidelines. Drag their handle to move them; for the golden spiral, drag it "
                             "across the crop center to flip horizontally or vertically."));
    autoCropButton = new QPushButton(tr("Auto crop"), this);
    autoCropButton->setCheckable(true);
    autoCropButton->setToolTip(tr("Automatically crop to valid pixels when changing transform settings, and keep "
                                  "manual selections within valid pixels."));

    widthBox = new QSpinBox(this);
    heightBox = new QSpinBox(this);
    for (QSpinBox *box : {widthBox, heightBox}) {
        // These are only starting limits. aspectRatioChanged() brings the maximum down to the
        // image size, and setCropArea() lowers the minimum for a rectangle smaller than 50 pixels.
        box->setRange(50, 99999);
        box->setFixedWidth(px(65));
    }
    angleBox = new QDoubleSpinBox(this);
    angleBox->setRange(-180, 180);
    angleBox->setDecimals(2);
    angleBox->setSingleStep(0.1);
    // With wrapping on, stepping past 180 degrees continues at -180 instead of stopping.
    angleBox->setWrapping(true);
    angleBox->setSuffix(QString(QChar(0x00B0)));
    angleBox->setFixedWidth(px(65));
    angleBox->setToolTip(tr("Hold Shift and drag a line along an object that should be horizontal or vertical. "
                            "Release the mouse button to straighten the image."));

    aspectBox = new QComboBox(this);
    for (const aspectEntry_t &e : aspectEntries) {
        const QString text = e.translated ? tr(e.text) : QString::fromLatin1(e.text);
        // "Custom" and "Original" carry whole numbers, the ratios their value.
        aspectBox->addItem(text, e.value == 0.0 || e.value == -1.0 ? QVariant(int(e.value)) : QVariant(e.value));
    }
    const int lockHeight = aspectBox->sizeHint().height();
    aspectLock = new myLockButton(lockHeight);
    aspectLock->setParent(this);
    aspectLock->setToolTip(tr("Keep aspect ratio selection"));
    distortionLock = new myLockButton(lockHeight);
    distortionLock->setParent(this);
    distortionLock->setToolTip(tr("Keep X and Y distortion locked"));

    const QString mouseHint = tr("Hold %1 key to modify with mouse");
    const auto make = [this](const QString &caption, double minValue, double maxValue, double def) {
        return new slider(this, caption, 6, 0, minValue, maxValue, def, 3, 0.001, QString(), 1);
    };
    distortionFactorXSlider = make(tr("Distortion factor") + " X", -0.25, 0.25, 0);
    distortionFactorXSlider->setToolTip(tr("Alters strength of the distortion along the %1 direction.").arg("X"));
    distortionFactorYSlider = make("Y", -0.25, 0.25, 0);
    distortionFactorYSlider->setToolTip(tr("Alters strength of the distortion along the %1 direction.").arg("Y"));
    scaleSlider = make(tr("Scale"), 0.75, 1.25, 1.0);
    distortionXSlider = make(tr("Distortion") + " X", -0.25, 0.25, 0);
    distortionXSlider->setToolTip(tr("Distortion") + " X: " + mouseHint.arg("Ctrl"));
    distortionYSlider = make("Y", -0.25, 0.25, 0);
    distortionYSlider->setToolTip(tr("Distortion") + " Y: " + mouseHint.arg("Ctrl"));
    perspectiveXSlider = make(tr("Perspective") + " X", -0.25, 0.25, 0);
    perspectiveXSlider->setToolTip(tr("Perspective") + " X: " + mouseHint.arg("Alt"));
    perspectiveYSlider = make("Y", -0.25, 0.25, 0);
    perspectiveYSlider->setToolTip(tr("Perspective") + " Y: " + mouseHint.arg("Alt"));
    const QFontMetrics metrics(font());
    for (slider *control : {scaleSlider, perspectiveYSlider, distortionYSlider, distortionFactorYSlider})
        control->setMaximumWidth(px(180));
    // The X sliders carry the full caption while their Y partners show just "Y", so the caption's
    // text width is added to the common limit to leave the X sliders a comparable track.
    distortionFactorXSlider->setMaximumWidth(metrics.horizontalAdvance(tr("Distortion factor") + " ") + px(180));
    distortionXSlider->setMaximumWidth(metrics.horizontalAdvance(tr("Distortion") + " ") + px(180));
    perspectiveXSlider->setMaximumWidth(metrics.horizontalAdvance(tr("Perspective") + " ") + px(180));

    applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setStyleSheet("QWidget { font: bold; }");
    cancelButton = new QPushButton(tr("Cancel"), this);
    resetButton = new QPushButton(tr("Reset"), this);

    if (settingsStore) {
        const QSignalBlocker block(guidesBox);
        // The clamp matches the five entries added to the list, so a stored number out of range
        // still selects a valid guide.
        guidesBox->setCurrentIndex(std::clamp(settingsStore->misc.cropGuidelines, 0, 4));
        // The flag is set to the opposite of the stored choice before lockClicked() runs, so this
        // relies on lockClicked() flipping it; setting the stored value directly would end up
        // inverted.
        aspectLock->locked = !settingsStore->misc.keepCropAspectRatioSelection;
        aspectLock->lockClicked();
        distortionLock->locked = !settingsStore->misc.distortionLockBoth;
        distortionLock->lockClicked();
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(px(3));
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(0);
    row1->addSpacing(px(3));
    row1->addWidget(new QLabel(tr("Aspect ratio") + ":", this));
    row1->addSpacing(px(6));
    row1->addWidget(aspectBox);
    row1->addSpacing(px(2));
    row1->addWidget(aspectLock);
    row1->addSpacing(px(16));
    row1->addWidget(new QLabel(tr("Width") + ":", this));
    row1->addSpacing(px(6));
    row1->addWidget(widthBox);
    row1->addSpacing(px(16));
    row1->addWidget(new QLabel(tr("Height") + ":", this));
    row1->addSpacing(px(6));
    row1->addWidget(heightBox);
    row1->addStretch();
    row1->addWidget(guidesBox);
    row1->addSpacing(px(6));
    row1->addWidget(autoCropButton);
    row1->addSpacing(px(16));
    row1->addWidget(resetButton);
    row1->addSpacing(px(6));
    row1->addWidget(cancelButton);
    row1->addSpacing(px(6));
    row1->addWidget(applyButton);
    column->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addSpacing(px(3));
    row2->addWidget(scaleSlider);
    row2->addSpacing(px(16));
    row2->addWidget(new QLabel(tr("Angle") + ":", this));
    row2->addSpacing(px(6));
    row2->addWidget(angleBox);
    row2->addSpacing(px(16));
    row2->addWidget(perspectiveXSlider);
    row2->addSpacing(px(10));
    row2->addWidget(perspectiveYSlider);
    row2->addStretch();
    column->addLayout(row2);
    auto *row3 = new QHBoxLayout;
    row3->addSpacing(px(3));
    row3->addWidget(distortionXSlider);
    row3->addSpacing(px(10));
    row3->addWidget(distortionYSlider);
    row3->addSpacing(px(10));
    row3->addWidget(distortionFactorXSlider);
    row3->addSpacing(px(10));
    row3->addWidget(distortionFactorYSlider);
    row3->addWidget(distortionLock);
    row3->addStretch();
    column->addLayout(row3);
    column->addSpacing(px(3));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    // The connections are made after the widgets have their initial ranges and values, so
    // construction triggers none of this panel's slots. Guide, auto crop, apply and cancel are
    // passed straight on as signals for the owner to handle.
    connect(guidesBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &cropTool::guidelinesChanged);
    connect(autoCropButton, &QPushButton::toggled, this, &cropTool::liveAutoCropToggled);
    connect(applyButton, &QPushButton::clicked, this, &cropTool::applyCropping);
    connect(cancelButton, &QPushButton::clicked, this, &cropTool::cancelCropping);
    connect(resetButton, &QPushButton::clicked, this, &cropTool::resetCropping);
    connect(aspectBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &cropTool::aspectRatioChanged);
    connect(aspectLock, &QPushButton::clicked, this, [this] { aspectRatioChanged(); });
    // The lambda discards the new value, which would otherwise convert to true for setAspectRatio
    // and make the width lead even when the height was edited. Because this object is the
    // connection's context, sender() still returns the edited box inside the slot.
    connect(widthBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] { sizeChangedSlot(); });
    connect(heightBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] { sizeChangedSlot(); });
    connect(angleBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &cropTool::paramsChangedSlot);
    for (slider *control : {distortionFactorXSlider, distortionFactorYSlider, scaleSlider, distortionXSlider,
                            distortionYSlider, perspectiveXSlider, perspectiveYSlider}) {
        connect(control, &slider::valueChanged, this, &cropTool::paramsChangedSlot);
        connect(control, &slider::valueChangedLive, this, &cropTool::paramsChangedSlot);
    }
    // Clicking the lock runs the same slot as an edit, so closing it aligns the X and Y pairs at
    // once.
    connect(distortionLock, &QPushButton::clicked, this, &cropTool::paramsChangedSlot);
}

int cropTool::imageWidth() const
{
    return project ? project->width : 0;
}

int cropTool::imageHeight() const
{
    return project ? project->height : 0;
}

double cropTool::aspectRatio() const
{
    const int index = aspectBox->currentIndex();
    // A list without a selection has index -1 and counts as free, like "Custom".
    if (index <= 0)
        return 0.0;
    if (index == 1)
        return originalAspectRatio(project);
    return aspectBox->itemData(index).toDouble();
}

transformParams_t cropTool::currentParams() const
{
    transformParams_t tp;
    tp.angle = angleBox->value();
    tp.distortionX = distortionXSlider->value();
    tp.distortionY = distortionYSlider->value();
    tp.distortionFactorX = distortionFactorXSlider->value();
    tp.distortionFactorY = distortionFactorYSlider->value();
    tp.scale = scaleSlider->value();
    tp.perspectiveX = perspectiveXSlider->value();
    tp.perspectiveY = perspectiveYSlider->value();
    // The distortion centre has no widget here; it comes from the public fields, which
    // resetCropping() puts back to 0.5.
    tp.centerX = centerX;
    tp.centerY = centerY;
    return tp;
}

void cropTool::aspectRatioChanged(int idx)
{
    Q_UNUSED(idx)
    const double r = aspectRatio();
    if (view)
        view->fixedAspect = r;
    {
        // Without the blockers each setMaximum() or setValue() could enter sizeChangedSlot() and
        // emit an intermediate size. Listeners get one sizeChanged below, with the final pair.
        const QSignalBlocker b1(widthBox), b2(heightBox);
        // The maximum never goes below the current minimum, because Qt would otherwise pull the
        // minimum down with it. With no project the image size is 0 and the maximum stays at the
        // minimum.
        widthBox->setMaximum(std::max(widthBox->minimum(), imageWidth()));
        heightBox->setMaximum(std::max(heightBox->minimum(), imageHeight()));
        if (r > 0) {
            heightBox->setValue(int(widthBox->value() / r + 0.5));
            // The height box limits its value to the image height, so reaching that limit means
            // the width must follow. In a 3000 x 1800 image at ratio 1.5, width 3000 asks for
            // height 2000, gets 1800, and the width becomes 2700. Adding 0.5 rounds to the nearest
            // pixel.
            if (heightBox->value() >= imageHeight())
                widthBox->setValue(int(r * heightBox->value() + 0.5));
        }
    }
    emit sizeChanged(widthBox->value(), heightBox->value());
    if (autoCropButton->isChecked())
        emit autoSelectArea();
    // The item data is stored rather than the effective ratio, so "Original" is kept as -1 and not
    // as the ratio of the current photo.
    if (settingsStore)
        settingsStore->misc.keptAspectRatio = aspectBox->currentData().toDouble();
}

void cropTool::sizeChangedSlot(bool setAspectRatio)
{
    {
        const QSignalBlocker b1(widthBox), b2(heightBox);
        const double r = aspectRatio();
        if (r > 0) {
            QObject *source = sender();
            // The width leads when it was edited, when the aspect list is the sender or when the
            // caller asks for it; an edited height leads otherwise. At ratio 1.5 a height of 1000
            // gives a width of 1500. With a free ratio both numbers pass through unchanged.
            if (source == widthBox || source == aspectBox || setAspectRatio) {
                heightBox->setValue(int(widthBox->value() / r + 0.5));
                if (heightBox->value() >= imageHeight())
                    widthBox->setValue(int(r * heightBox->value() + 0.5));
            } else if (source == heightBox) {
                widthBox->setValue(int(r * heightBox->value() + 0.5));
            }
        }
    }
    emit sizeChanged(widthBox->value(), heightBox->value());
}

void cropTool::paramsChangedSlot()
{
    // With the lock closed, X leads only if X itself sent the signal; for every other sender, the
    // lock button included, Y is copied to X. The two pairs are decided separately, so editing
    // distortion X leaves the factors following their Y value. The blockers keep the copied value
    // from entering this slot again, so each edit emits paramsChanged once.
    if (distortionLock->locked) {
        QObject *source = sender();
        const QSignalBlocker b1(distortionXSlider), b2(distortionYSlider);
        const QSignalBlocker b3(distortionFactorXSlider), b4(distortionFactorYSlider);
        if (source == distortionXSlider)
            distortionYSlider->setValue(distortionXSlider->value());
        else
            distortionXSlider->setValue(distortionYSlider->value());
        if (source == distortionFactorXSlider)
            distortionFactorYSlider->setValue(distortionFactorXSlider->value());
        else
            distortionFactorXSlider->setValue(distortionFactorYSlider->value());
    }
    emit paramsChanged(currentParams());
}

void cropTool::resetCropping()
{
    {
        // All controls are silenced so that listeners never see a half-reset state; the calls
        // after this block then report the finished size and geometry once.
        const QSignalBlocker b1(widthBox), b2(heightBox), b3(angleBox), b4(aspectBox);
        const QSignalBlocker s1(distortionXSlider), s2(distortionYSlider), s3(distortionFactorXSlider),
            s4(distortionFactorYSlider), s5(scaleSlider), s6(perspectiveXSlider), s7(perspectiveYSlider);
        widthBox->setValue(imageWidth());
        heightBox->setValue(imageHeight());
        angleBox->setValue(0);
        aspectBox->setCurrentIndex(0);
        for (slider *control : {distortionXSlider, distortionYSlider, distortionFactorXSlider, distortionFactorYSlider,
                                perspectiveXSlider, perspectiveYSlider})
            control->setValue(0);
        scaleSlider->setValue(1.0);
        centerX = centerY = 0.5;
    }
    // The aspect lock is opened, but the distortion lock keeps its state; with both pairs at zero
    // it has nothing to change. The following call also clears the view's fixed aspect and stores
    // 0 as the kept ratio.
    aspectLock->setLocked(false);
    aspectRatioChanged();
    paramsChangedSlot();
    emit resetCropSettings();
}

void cropTool::setCropArea(cropRect rect)
{
    // The rectangle comes from outside the panel, so the boxes are filled silently and the size is
    // not sent back as if the user had typed it.
    const QSignalBlocker b1(widthBox), b2(heightBox);
    // The usual minimum of 50 would falsify a smaller rectangle: a width of 30 would show as 50.
    // The minimum therefore drops to 30 here, returns to 50 for the next larger rectangle, and is
    // never negative.
    widthBox->setMinimum(rect.width <= 50 ? std::max(0, rect.width) : 50);
    heightBox->setMinimum(rect.height <= 50 ? std::max(0, rect.height) : 50);
    widthBox->setValue(rect.width);
    heightBox->setValue(rect.height);
}
