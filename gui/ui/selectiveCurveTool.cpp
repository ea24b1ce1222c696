/*
 * Joins a curve strip with a width slider and a reset button and passes the strip's changes on as
 * its own signals. The slider holds ten times the knee width; moving it changes the selected knee,
 * or with none selected just the width the next added knee gets. Live signals accompany a change
 * in progress, while curveChanged marks a finished step. The tool writes straight into the strip's
 * knees and indexes, so it must rebuild the curve before rendering the image.
 */
#include "gui/ui/selectiveCurveTool.h"

#include "engine/tonemap/selectiveCurveModel.h"
#include "gui/core/skin.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/selectiveCurveToolArea.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

selectiveCurveTool::selectiveCurveTool(int mode) : mode(mode)
{
    const double s = uiScale();
    hueCaption = tr("Hue selective saturation");
    brightnessCaption = tr("Brightness selective saturation");

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(3 * s));

    area = new selectiveCurveToolArea(mode);
    auto *frame = new QFrame;
    frame->setProperty("myFrame", true);
    frame->setFrameStyle(QFrame::StyledPanel);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(area);
    layout->addWidget(frame);
    connect(area, &selectiveCurveToolArea::curveChanged, this, &selectiveCurveTool::curveChangedSlot);
    connect(area, &selectiveCurveToolArea::curveChangedLive, this, &selectiveCurveTool::curveChangedLiveSlot);
    connect(area, &selectiveCurveToolArea::selectedKneePointChanged, this,
            &selectiveCurveTool::changeCurrentSigmaOnSlider);
    connect(area, &selectiveCurveToolArea::changed, this, &selectiveCurveTool::changed);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    caption = new QLabel(mode == 0 ? hueCaption : mode == 1 ? brightnessCaption : QString());
    caption->setEnabled(false);
    caption->setWordWrap(true);
    const QFontMetrics metrics(caption->font());
    // The column is as wide as the longer of both captions whatever the mode, so tools of
    // different modes line up; beyond 160 scaled pixels the text wraps.
    const int widest = std::max(metrics.horizontalAdvance(hueCaption), metrics.horizontalAdvance(brightnessCaption));
    caption->setFixedWidth(std::min(int(160 * s), widest));
    row->addWidget(caption);
    row->addStretch();
    sigmaSlider = new myQSlider;
    sigmaSlider->setPageStep(1);
    sigmaSlider->setTracking(true);
    // In knee widths this is 1.0 to 4.0 for brightness and 0.1 to 2.0 for the other modes.
    if (mode == 1)
        sigmaSlider->setRange(10, 40);
    else
        sigmaSlider->setRange(1, 20);
    sigmaSlider->setValue(defaultSliderValue(mode));
    // Copied by hand because the slider's signals are connected further down.
    area->currentSigma = sigmaSlider->value() * 0.1;
    row->addWidget(sigmaSlider);
    auto *resetButton = new QPushButton;
    resetButton->setIcon(tintedIcon(QStringLiteral(":/resources/default_m.png"), QColor(128, 128, 128, 255), 0));
    resetButton->setFocusPolicy(Qt::NoFocus);
    resetButton->setFixedSize(int(17 * s + 0.5), QSpinBox().sizeHint().height());
    row->addWidget(resetButton);
    layout->addLayout(row);

    connect(sigmaSlider, &QSlider::valueChanged, this, &selectiveCurveTool::changeCurrentSigma);
    connect(sigmaSlider, &QSlider::sliderReleased, this, &selectiveCurveTool::sigmaSliderReleased);
    // The lambda drops the bool that clicked carries, which would otherwise fit the silent
    // parameter of resetCurve.
    connect(resetButton, &QPushButton::clicked, this, [this] { resetCurve(); });
}

void selectiveCurveTool::setSampleValue(bool inImg, rgblDouble_t v)
{
    area->sample = inImg ? v : rgblDouble_t{};
    area->update();
}

// Knees and selection are cleared before the slider moves, so changeCurrentSigma finds no knee to
// write to. The width is then set again because setValue signals nothing when the slider already
// stands at the default. A silent reset ends before curveChanged and changed.
void selectiveCurveTool::resetCurve(bool silent)
{
    area->knees.clear();
    area->selectedIndex = -1;
    sigmaSlider->setValue(defaultSliderValue(mode));
    area->currentSigma = sigmaSlider->value() * 0.1;
    if (silent)
        return;
    area->updateCurve(false);
    area->renderImage();
    area->update();
    emit curveChanged();
    emit changed(kneesReset);
}

void selectiveCurveTool::resetCurve()
{
    resetCurve(false);
}

void selectiveCurveTool::changeCurrentSigma(int v)
{
    area->currentSigma = v * 0.1;
    if (area->selectedIndex >= 0 && area->selectedIndex < area->knees.size())
        area->knees[area->selectedIndex].sigma = area->currentSigma;
    area->updateCurve(false);
    area->renderImage();
    area->update();
    emit curveChangedLive();
}

void selectiveCurveTool::changeCurrentSigmaOnSlider(int, selKneePoints_t k)
{
    // A move of the slider comes back through changeCurrentSigma, which writes to the selected
    // knee; the strip therefore sets selectedIndex before it emits. A width of 1.5 gives 15.
    sigmaSlider->setValue(int(k.sigma * 10));
}

void selectiveCurveTool::sigmaSliderReleased()
{
    emit curveChanged();
    emit changed(kneeWidthSet);
}

void selectiveCurveTool::curveChangedSlot()
{
    emit curveChanged();
}

void selectiveCurveTool::curveChangedLiveSlot()
{
    emit curveChangedLive();
}

// A refused list keeps the old knees, yet hover, drag and selection are reset in both cases, since
// old indexes may not fit a new list. The first knee, if there is one, becomes the selected one.
bool selectiveCurveTool::setKneePointList(const selKneePointList_t &list)
{
    const bool taken = isValidKneePointList(list, mode);
    if (taken)
        area->knees = list;
    area->hoverIndex = -1;
    area->dragIndex = -1;
    if (area->knees.isEmpty()) {
        area->selectedIndex = -1;
        area->currentSigma = 0.1 * defaultSliderValue(mode);
    } else {
        area->selectedIndex = 0;
        area->currentSigma = area->knees.first().sigma;
    }
    if (taken) {
        area->updateCurve(true);
        area->renderImage();
        area->update();
    }
    return taken;
}
