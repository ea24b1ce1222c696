/*
 * Keeps an integer slider and a decimal spin box on the same number, the slider working in units
 * of value times multiplier. The spin box holds the value that value() returns, even in sliders
 * that never show it. A drag runs through updateSpinBoxValue and typing through
 * updateSliderPosition; each blocks the other control's signals so the change does not echo back.
 * Both send valueChangedLive along the way, and valueChanged follows once the drag or the edit
 * ends. The editor and the default button appear only between enterEditMode and exitEditMode.
 */
#include "gui/ui/slider.h"

#include "gui/core/skin.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myQSlider.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>

slider::slider(QWidget *parent, const QString &caption, int flagsArg, int, double minValueArg, double maxValueArg,
               double defaultValueArg, int decimalsArg, double stepArg, const QString &sliderProperty,
               int zoomFactorArg)
    : QWidget(parent), minValue(minValueArg), maxValue(maxValueArg), zoomFactor(zoomFactorArg), decimals(decimalsArg),
      step(stepArg), flags(flagsArg), defaultValue(defaultValueArg)
{
    initSkinResources();
    // Two decimals give a multiplier of 100, so a range of 0 to 1.5 becomes slider positions 0 to
    // 150.
    for (int i = 0; i < decimals; ++i)
        multiplier *= 10;
    const double M = multiplier;
    const double s = uiScale();
    const int b = int(17 * s);

    innerSlider = new myQSlider;
    if (!sliderProperty.isEmpty())
        innerSlider->setProperty(sliderProperty.toLocal8Bit().constData(), true);
    innerSlider->setSingleStep(int(M * step));
    innerSlider->setRange(int(M * minValue), int(M * maxValue));
    innerSlider->setSliderPosition(int(M * defaultValue));
    innerSlider->setFocusPolicy(Qt::ClickFocus);
    innerSlider->setMinimumWidth(int(40 * s));
    innerSlider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    connect(innerSlider, &myQSlider::defaultRequest, this, &slider::setDefault);
    connect(innerSlider, &myQSlider::defaultRequestDblClick, this, &slider::setDefaultDblClick);

    auto *valueRow = new QHBoxLayout;
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(1);

    spinBox = new QDoubleSpinBox(this);
    // Decimals, range and value go in this order: a fresh spin box has two decimals and ends at
    // 99.99, so it would round or clip a default of 250 set first.
    spinBox->setDecimals(decimals);
    spinBox->setRange(minValue, maxValue);
    spinBox->setValue(defaultValue);
    spinBox->setSingleStep(int(M * step) / M);
    // The widths are fixed from the longer of the two range ends, so the row does not shift while
    // the value changes.
    auto widestText = [&](const QFontMetrics &metrics) {
        return std::max(metrics.horizontalAdvance(valueText(minValue)), metrics.horizontalAdvance(valueText(maxValue)));
    };
    spinBox->setFixedWidth(int(widestText(spinBox->fontMetrics()) + 1.5 * b));

    if (flags & sliderEditable) {
        editableLabel = new clickableLabel(valueText(defaultValue), this, true);
        editableLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editableLabel->setFixedWidth(int(widestText(editableLabel->fontMetrics()) + 6 * s));
        editableLabel->setCursor(Qt::IBeamCursor);
        valueRow->addWidget(spinBox);
        valueRow->addWidget(editableLabel);
        connect(spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &slider::updateSliderPosition);
        connect(spinBox, &QDoubleSpinBox::editingFinished, this, &slider::exitEditModeWithEmit);
        connect(editableLabel, &clickableLabel::clicked, this, &slider::enterEditMode);
    } else {
        valueLabel = new QLabel(valueText(defaultValue));
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabel->setFixedWidth(int(widestText(valueLabel->fontMetrics()) + 2 * s));
        valueLabel->setFocusPolicy(Qt::NoFocus);
        // With sliderNoValueText the label stays a hidden child outside the layout, so
        // setValueTexts can go on writing to it.
        if (flags & sliderNoValueText)
            valueLabel->setParent(this);
        else
            valueRow->addWidget(valueLabel);
        if (flags & sliderNoValueText)
            valueLabel->hide();
    }

    const int rowHeight = spinBox->sizeHint().height();
    if (flags & sliderDefaultButton) {
        defaultButton = new QPushButton;
        defaultButton->setIcon(tintedIcon(QStringLiteral(":/resources/default_m.png"), QColor(128, 128, 128), 0));
        defaultButton->setFixedSize(b, rowHeight);
        // Pressing the button during an edit leaves the focus in the spin box. Losing it would end
        // the edit, and exitEditMode would hide the button before its click arrived.
        defaultButton->setFocusProxy(spinBox);
        defaultButton->setProperty("sliderButton", true);
        valueRow->addWidget(defaultButton);
        connect(defaultButton, &QPushButton::clicked, this, &slider::setDefault);
    }
    if (zoomFactor > 1) {
        zoomButton = new QPushButton;
        zoomButton->setCheckable(true);
        zoomButton->setIcon(tintedIcon(QStringLiteral(":/resources/zoom_in.png"), QColor(128, 128, 128), 0));
        zoomButton->setFixedSize(b, rowHeight);
        zoomButton->setIconSize(QSize(int(0.65 * b), int(0.65 * rowHeight)));
        zoomButton->setFocusPolicy(Qt::NoFocus);
        zoomButton->setProperty("sliderButton", true);
        valueRow->addWidget(zoomButton);
        // The signal's checked flag must not end up as useVal; called with its defaults, setZoomed
        // centres on the current value.
        connect(zoomButton, &QPushButton::clicked, this, [this] { setZoomed(); });
    }

    // Connection order matters: the spin box holds the new value before valueChangedLive arrives.
    connect(innerSlider, &QSlider::valueChanged, this, &slider::updateSpinBoxValue);
    connect(innerSlider, &QSlider::sliderReleased, this, [this] { emit valueChanged(false); });
    connect(innerSlider, &QSlider::sliderReleased, this, &slider::exitEditMode);
    // A coarse slider reports a finished change with every move. A range of 0 to 1 with one
    // decimal has only 10 steps and qualifies; with two decimals it has 100 and waits for the
    // release.
    if (innerSlider->maximum() - innerSlider->minimum() < 40)
        connect(innerSlider, &myQSlider::sliderMoved, this, [this] { emit valueChanged(false); });
    connect(innerSlider, &myQSlider::sliderMoved, this, &slider::exitEditMode);
    connect(innerSlider, &QSlider::valueChanged, this, &slider::valueChangedLive);

    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(4 * s));
    if (!caption.isEmpty()) {
        captionLabel = new QLabel(caption);
        layout->addWidget(captionLabel);
        layout->addSpacing(int(4 * s));
    }
    layout->addWidget(innerSlider);
    layout->addLayout(valueRow);
    setLayout(layout);

    spinBox->hide();
    if (defaultButton)
        defaultButton->hide();
}

slider::~slider()
{
    // Children die after this object: a focused spin box would end its editing into a half-destroyed slider.
    spinBox->disconnect(this);
    innerSlider->disconnect(this);
    if (editableLabel)
        editableLabel->disconnect(this);
}

QString slider::valueText(double v) const
{
    return QStringLiteral("%L1").arg(v, 0, 'f', decimals);
}

// Reads the spin box, not the slider: typed values need not lie on a multiple of step.
double slider::value() const
{
    return spinBox->value();
}

void slider::setValueTexts(double v)
{
    if (valueLabel)
        valueLabel->setText(valueText(v));
    if (editableLabel)
        editableLabel->setText(valueText(v));
}

// Snaps a slider position to the nearest multiple of step. With multiplier 100 and step 0.05,
// position 37 gives 37 / 5 + 0.5 = 7.9, floored to 7, so the value is 0.35. The texts are taken
// from the spin box afterwards because it may round or clip.
void slider::updateSpinBoxValue(int v)
{
    const double n = std::floor(v / (multiplier * step) + 0.5);
    const double snapped = n * step;
    const bool blocked = spinBox->blockSignals(true);
    spinBox->setValue(snapped);
    spinBox->blockSignals(blocked);
    setValueTexts(spinBox->value());
}

// The slider is blocked so that updateSpinBoxValue cannot snap the number being typed. That also
// silences the slider's own link to valueChangedLive, hence the emit by hand.
void slider::updateSliderPosition(double d)
{
    setValueTexts(d);
    const bool blocked = innerSlider->blockSignals(true);
    innerSlider->setValue(int(multiplier * d));
    innerSlider->blockSignals(blocked);
    emit valueChangedLive();
}

void slider::setValue(double x)
{
    const bool sliderBlocked = innerSlider->blockSignals(true);
    const bool spinBlocked = spinBox->blockSignals(true);
    // The zoom window moves to x before the controls take it; the spin box would otherwise clip x
    // to the old window.
    if (zoomButton)
        setZoomed(true, x);
    spinBox->setValue(x);
    innerSlider->setValue(int(multiplier * x));
    innerSlider->blockSignals(sliderBlocked);
    spinBox->blockSignals(spinBlocked);
    setValueTexts(spinBox->value());
    // Sent after both controls agree and their signals are restored, so a listener can read
    // value() or set it again.
    emit valueChanged(false);
}

// Signals stay on here: a value that the slider's new bounds cut off is announced through
// valueChangedLive.
void slider::setRange(double a, double b)
{
    innerSlider->setRange(int(a * multiplier), int(b * multiplier));
    spinBox->setRange(a, b);
}

// Shows either the full range or a window of 1 / zoomFactor of it around the value, shifted inward
// at the ends so that its width stays the same. For 0 to 100 with factor 4 and value 95, h is
// 12.5; 95 + 12.5 passes 100, so c becomes 87.5 and the window 75 to 100.
void slider::setZoomed(bool useVal, double v)
{
    double lo = minValue, hi = maxValue;
    if (zoomButton && zoomButton->isChecked()) {
        zoomLevel = zoomFactor;
        double c = useVal ? v : spinBox->value();
        const double h = (maxValue - minValue) / 2 / zoomLevel;
        if (maxValue < c + h)
            c = maxValue - h;
        if (c - h < minValue)
            c = minValue + h;
        lo = c - h;
        hi = c + h;
    } else {
        zoomLevel = 1;
    }
    // The earlier block state is put back, not simply cleared, because setValue calls this with
    // both controls already blocked.
    const bool sliderBlocked = innerSlider->blockSignals(true);
    const bool spinBlocked = spinBox->blockSignals(true);
    innerSlider->setRange(int(std::lround(multiplier * lo)), int(std::lround(multiplier * hi)));
    spinBox->setRange(lo, hi);
    innerSlider->blockSignals(sliderBlocked);
    spinBox->blockSignals(spinBlocked);
    innerSlider->recomputeRamp();
    innerSlider->repaint();
}

void slider::setDefault()
{
    setValue(defaultValue);
    spinBox->clearFocus();
    innerSlider->clearFocus();
    exitEditMode();
}

void slider::setDefaultDblClick()
{
    // The first click of the double click moved the handle and armed the slider's 250 ms live
    // update; the reset comes after both have run their course, so the default is the last word.
    // The slider's own context drops the reset when the slider goes first.
    QTimer::singleShot(500, this, &slider::setDefault);
}

// Updates are off during the swap so that the label and the editor change places in one paint. The
// starting value is kept for exitEditModeWithEmit to compare with.
void slider::enterEditMode()
{
    setUpdatesEnabled(false);
    spinBox->show();
    if (defaultButton)
        defaultButton->show();
    editableLabel->hide();
    spinBox->setFocus();
    spinBox->selectAll();
    setUpdatesEnabled(true);
    editStartValue = spinBox->value();
}

// May run when no edit is open, as it does on every handle move; showing and hiding again changes
// nothing then.
void slider::exitEditMode()
{
    if (!(flags & sliderEditable))
        return;
    setUpdatesEnabled(false);
    // Hiding the focused spin box ends its editing; that must not count as a committed change
    // (Escape keeps the typed value without announcing it).
    const bool blocked = spinBox->blockSignals(true);
    spinBox->hide();
    spinBox->blockSignals(blocked);
    if (defaultButton)
        defaultButton->hide();
    editableLabel->show();
    setUpdatesEnabled(true);
}

// Runs when the spin box ends its editing, by Enter or by losing the focus. An edit that ends on
// its starting value sends no valueChanged.
void slider::exitEditModeWithEmit()
{
    exitEditMode();
    if (spinBox->value() != editStartValue)
        emit valueChanged(false);
}

void slider::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && spinBox->isVisible())
        exitEditMode();
    // Every key that gets here stops here. Passed on, Escape or Enter could reach an enclosing
    // QDialog, which closes or presses its default button on them.
    event->accept();
}
