/*
 * Turns a slider position into a zoom percentage through the zoomSteps table and reports changes
 * as a scale. Buttons, wheel and slider all work by moving the slider; its valueChanged leads to
 * updateZoom, which uses lastStep to report a step once. The fit step is set from outside with
 * setFitScale and takes effect at the next setFit.
 */
#include "gui/ui/zoomWidget.h"

#include "gui/core/skin.h"
#include "gui/ui/myQSlider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace
{
// One flag for all zoom widgets of the process, since it mirrors a program-wide option.
bool zoomWithCtrl = false;
}

void zoomWidget::setZoomWithCtrl(bool on)
{
    zoomWithCtrl = on;
}

bool zoomWidget::zoomWithCtrlSet()
{
    return zoomWithCtrl;
}

zoomWidget::zoomWidget(const QString &caption, bool)
{
    initSkinResources();
    // The steps get coarser as they grow: 1 to 50 by 1, 52 to 100 by 2, 104 to 200 by 4 and 208 to
    // 400 by 8. That makes 50 + 3 * 25 = 125 entries, with 100 at index 74.
    for (int i = 1; i <= 50; ++i)
        zoomSteps.append(i);
    for (int factor : {2, 4, 8})
        for (int i = 26; i <= 50; ++i)
            zoomSteps.append(factor * i);
    fitScale = 100;
    const double s = uiScale();

    zoomSlider = new myQSlider;
    // Positions are indices into zoomSteps, not percentages: 4 stands for 5 % and 124 for 400 %.
    // The upper end has to stay the last valid index.
    zoomSlider->setRange(4, 124);
    zoomSlider->setMinimumWidth(int(40 * s));
    zoomSlider->setFixedHeight(int(20 * s));

    percentLabel = new QLabel(QStringLiteral("100%"));
    percentLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral(" 400%")));

    auto makeButton = [&](const char *picture) {
        auto *button = new QPushButton;
        button->setIcon(grayTintedIcon(QString::fromLatin1(picture)));
        button->setIconSize(QSize(int(14 * s), int(14 * s)));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedHeight(int(20 * s));
        button->setFixedWidth(int(24 * s + 0.5));
        return button;
    };
    button100 = makeButton(":/resources/zoom_100.png");
    buttonFit = makeButton(":/resources/zoom_fit.png");

    // The slider gets its first value before the connections are made, so building the widget
    // sends no zoom change to a listener.
    step100 = int(zoomSteps.indexOf(100));
    fitStep = step100;
    zoomSlider->setValue(step100);
    updateZoom(zoomSlider->value());
    lastStep = zoomSlider->value();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption));
    layout->addWidget(zoomSlider);
    layout->addWidget(percentLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    buttons->addWidget(button100);
    buttons->addWidget(buttonFit);
    layout->addLayout(buttons);

    connect(zoomSlider, &QSlider::valueChanged, this, &zoomWidget::updateZoom);
    connect(zoomSlider, &myQSlider::defaultRequest, this, &zoomWidget::set100);
    connect(button100, &QPushButton::clicked, this, &zoomWidget::set100);
    connect(buttonFit, &QPushButton::clicked, this, &zoomWidget::setFit);
}

void zoomWidget::setFitScale(double percent)
{
    fitScale = percent;
    for (int i = 1; i < zoomSteps.size(); ++i) {
        // Picks the first step that is not below the percentage: 37.4 lies between 37 and 38 and
        // selects index 37, which is 38 %. Values up to 1 or above 400 match no pair and keep the
        // previous fitStep.
        if (zoomSteps[i - 1] < percent && percent <= zoomSteps[i]) {
            fitStep = i;
            return;
        }
    }
}

void zoomWidget::updateZoom(int v)
{
    // set100 and setFit reach this twice, through the slider's signal and directly, and the second
    // call stops here.
    if (zoomSlider->value() == lastStep)
        return;
    lastStep = v;
    emit zoomChanged(zoomSteps[v] * 0.01);
    // The label reads the slider again instead of using v, so that it shows the current step even
    // if a listener moved the slider during the signal.
    percentLabel->setText(QStringLiteral("%1%").arg(zoomSteps[zoomSlider->value()]));
}

void zoomWidget::incDecZoom(int dir, QPoint, int orientation)
{
    if (orientation != Qt::Vertical)
        return;
    // Ctrl has to be the sole modifier, the same test with which wheelScroll leaves the gesture to
    // zooming.
    if (zoomWithCtrl && QApplication::keyboardModifiers() != Qt::ControlModifier)
        return;
    // The slider clamps at its ends, so a direction of 4 near the last step simply stops there.
    zoomSlider->setValue(zoomSlider->value() + dir);
}

void zoomWidget::incZoom()
{
    zoomSlider->setValue(zoomSlider->value() + 1);
}

void zoomWidget::decZoom()
{
    zoomSlider->setValue(zoomSlider->value() - 1);
}

void zoomWidget::set100()
{
    zoomSlider->setValue(step100);
    updateZoom(zoomSlider->value());
}

void zoomWidget::setFit()
{
    zoomSlider->setValue(fitStep);
    updateZoom(zoomSlider->value());
}

bool zoomWidget::isFit() const
{
    // This compares steps, not history: if the image fits at exactly 100 %, the 100 % button also
    // leads to a fit state.
    return zoomSlider->value() == fitStep;
}
