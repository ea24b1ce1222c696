/*
 * Puts a histogram plot in a frame and, unless displayOnly is set, adds a row with a lock, two
 * clipping percentages, two eyedroppers and two preset buttons. Histogram data and the sampled
 * colour go straight to the area, and its point movements are passed on as signals. The row
 * reports through signals too: the tool keeps the lock state and the percentages, and applying
 * them is left to the receivers. The constructor returns before the row is made in a display-only
 * tool, so methods that use its widgets must check for them or be called only when the row exists.
 */
#include "gui/ui/histogramTool.h"

#include "gui/core/skin.h"
#include "gui/ui/histogramToolArea.h"
#include "gui/ui/noWheelDoubleSpinBox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

histogramTool::histogramTool(bool displayOnly) : displayOnly(displayOnly)
{
    const double s = uiScale();
    const int gap = int(3 * s);
    // Widths are rounded to the nearest pixel while the gap is cut: at scale 1.5 the preset width
    // of 25.5 becomes 26, but the gap of 4.5 becomes 4.
    const int pickerWidth = int(20 * s + 0.5);
    const int presetWidth = int(17 * s + 0.5);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    // The starting state must match the closed padlock that lockButton gets below.
    locked = true;

    area = new histogramToolArea(displayOnly, s);
    area->setMouseTracking(true);
    area->setToolTip("<html>" +
                     tr("Left click toggles between linear and logarithmic vertical scale. Right click toggles "
                        "between color and luminance histogram.") +
                     "</html>");
    area->setMinimumWidth(int(100 * s));
    area->setMinimumHeight(int(50 * s));
    if (!displayOnly) {
        QSizePolicy policy = area->sizePolicy();
        policy.setHeightForWidth(true);
        area->setSizePolicy(policy);
    }
    area->setBlackPoint(0, false);
    area->setWhitePoint(1, false);
    if (!displayOnly) {
        // Equal limits fix the height at 0.4 of the width the area has now, so a width of 300
        // gives 120. They replace the minimum height set above.
        area->setMinimumHeight(int(0.4 * area->width()));
        area->setMaximumHeight(int(0.4 * area->width()));
    }
    area->needsRebuild = true;

    auto *frame = new QFrame;
    frame->setFrameStyle(QFrame::StyledPanel);
    frame->setProperty("myFrame", true);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(area);
    layout->addWidget(frame);
    connect(area, &histogramToolArea::pointsMoved, this, &histogramTool::pointsMoved);
    connect(area, &histogramToolArea::pointsMovedLive, this, &histogramTool::pointsMovedLive);

    if (displayOnly)
        return;

    const QColor grey(128, 128, 128);
    auto button = [&](const QString &icon, const QString &tip) {
        auto *b = new QPushButton;
        b->setIcon(tintedIcon(icon, grey, 0));
        if (!tip.isEmpty())
            b->setToolTip("<html>" + tip + "</html>");
        return b;
    };
    const bool bright = brightSkin();
    lockButton = button(":/resources/padlock_locked.png", tr("Automatic histogram clipping on/off."));
    blackClipBox = new NoWheelDoubleSpinBox;
    blackClipBox->setToolTip("<html>" + tr("The specified percentage of the darkest pixels to be clipped to black.") +
                             "</html>");
    whiteClipBox = new NoWheelDoubleSpinBox;
    whiteClipBox->setToolTip("<html>" + tr("The specified percentage of the brightest pixels to be clipped to white.") +
                             "</html>");
    // The two eyedropper pictures trade places with the skin, so a file name alone does not tell
    // which point it picks.
    blackPointPicker =
        button(bright ? ":/resources/eyedropper_wh.png" : ":/resources/eyedropper_bl.png",
               tr("Select the black point. Left-click on image to sample current result, or right-click to get a "
                  "sample from input, not tonemapped HDR image."));
    whitePointPicker =
        button(bright ? ":/resources/eyedropper_bl.png" : ":/resources/eyedropper_wh.png",
               tr("Select the white point. Left-click on image to sample current result, or right-click to get a "
                  "sample from input, not tonemapped HDR image."));
    noClipButton = button(":/resources/hist100.png", QString());
    defaultClipButton = button(":/resources/default_m.png", QString());

    QFont boxFont = font();
    boxFont.setPointSizeF(boxFont.pointSizeF() * 0.9);
    for (NoWheelDoubleSpinBox *box : {blackClipBox, whiteClipBox}) {
        box->setDecimals(4);
        // The upper end stays just below 100, so neither box can ask for all pixels to be clipped.
        box->setRange(0, 99.9999);
        box->setValue(0);
        box->setSingleStep(0.0001);
        box->setSuffix("%");
        box->setFont(boxFont);
    }
    // Measured after the smaller font is set, because the hint depends on it; the buttons take
    // this height to line up with the boxes.
    const int h = whiteClipBox->sizeHint().height();
    lockButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lockButton->setMinimumSize(pickerWidth, h);
    lockButton->setMaximumSize(pickerWidth, h);
    for (QPushButton *picker : {blackPointPicker, whitePointPicker}) {
        picker->setFixedSize(pickerWidth, h);
        picker->setCheckable(true);
    }
    noClipButton->setFixedSize(presetWidth, h);
    defaultClipButton->setFixedSize(presetWidth, h);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    row->addWidget(lockButton);
    row->addWidget(blackClipBox);
    row->addWidget(whiteClipBox);
    row->addWidget(blackPointPicker);
    row->addWidget(whitePointPicker);
    row->addStretch();
    row->addWidget(noClipButton);
    row->addWidget(defaultClipButton);
    // The buttons and boxes were made without a parent. Adding the row to this widget's layout
    // gives them one, so Qt deletes them with the tool.
    layout->addLayout(row);

    // The lambda swallows the checked flag of clicked(), which would otherwise arrive as
    // dontToggle.
    connect(lockButton, &QPushButton::clicked, this, [this] { lockClicked(); });
    connect(blackClipBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &histogramTool::clipPercentageChangeSlot);
    connect(whiteClipBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &histogramTool::clipPercentageChangeSlot);
    connect(blackPointPicker, &QPushButton::clicked, this, &histogramTool::sampleModeChangedSlot);
    connect(whitePointPicker, &QPushButton::clicked, this, &histogramTool::sampleModeChangedSlot);
    connect(noClipButton, &QPushButton::clicked, this, &histogramTool::setNoClipSlot);
    connect(defaultClipButton, &QPushButton::clicked, this, &histogramTool::setDefautSlot);
}

histogramTool::~histogramTool() = default;

void histogramTool::setHistograms(const double *luminance, const double *red, const double *green, const double *blue)
{
    area->setSourceHistograms(luminance, red, green, blue, 2048, true);
}

// A plain call, as from the padlock, toggles and emits both signals. With dontToggle the state
// stays and only the icon and plot are brought up to date, yet lockChangedHistory still goes out
// unless silent is set. The preset slots pass silent to toggle without that history signal.
void histogramTool::lockClicked(bool dontToggle, bool silent)
{
    if (!dontToggle)
        locked = !locked;
    if (lockButton)
        lockButton->setIcon(tintedIcon(locked ? QStringLiteral(":/resources/padlock_locked.png")
                                              : QStringLiteral(":/resources/padlock_unlocked.png"),
                                       QColor(128, 128, 128), 0));
    if (area->imageWidth != 0) {
        area->renderHistogram();
        area->update();
    }
    if (!dontToggle)
        emit lockChanged(locked);
    if (!silent)
        emit lockChangedHistory(locked);
}

void histogramTool::setSampleValue(bool inImg, rgblDouble_t v)
{
    // When inImg is false, v is ignored and a default-constructed sample takes its place.
    area->sample = inImg ? v : rgblDouble_t{};
    area->update();
}

void histogramTool::clipPercentageChangeSlot()
{
    if (blackClipBox && whiteClipBox)
        emit clipPercentageChanged(blackClipBox->value(), whiteClipBox->value());
}

void histogramTool::setClipValues(double black, double white)
{
    // With the signals blocked, receivers get one report with the final pair. Otherwise going from
    // 1/1 to 0/0 would first report 0/1. The earlier blocking state is kept and put back, so a
    // block set by a caller survives.
    const bool blackBlocked = blackClipBox->blockSignals(true);
    const bool whiteBlocked = whiteClipBox->blockSignals(true);
    blackClipBox->setValue(black);
    whiteClipBox->setValue(white);
    blackClipBox->blockSignals(blackBlocked);
    whiteClipBox->blockSignals(whiteBlocked);
    // Sent even if nothing changed. The values are read back from the boxes, so they are already
    // rounded to four decimals and limited to the range.
    emit clipPercentageChanged(blackClipBox->value(), whiteClipBox->value());
}

void histogramTool::setNoClipSlot()
{
    if (!blackClipBox)
        return;
    // Clipping nothing goes with the unlocked state. The lock changes first, so lockChanged is
    // emitted before the new percentages.
    if (locked)
        lockClicked(false, true);
    setClipValues(0, 0);
}

void histogramTool::setDefautSlot()
{
    if (!blackClipBox)
        return;
    // The mirror image of setNoClipSlot: the default percentages go with the locked state, and a
    // tool that is already locked only sends the percentages.
    if (!locked)
        lockClicked(false, true);
    setClipValues(defaultBlackClip, defaultWhiteClip);
}

void histogramTool::sampleModeChangedSlot()
{
    QObject *from = sender();
    // At most one eyedropper stays down. With the white one down, a click on the black one
    // releases it and reports 1; a second click on the black one reports 0. setChecked() does not
    // emit clicked(), so releasing the other button does not enter this slot again.
    if (from == blackPointPicker) {
        whitePointPicker->setChecked(false);
        emit sampleModeChanged(blackPointPicker->isChecked() ? 1 : 0);
    } else if (from == whitePointPicker) {
        blackPointPicker->setChecked(false);
        emit sampleModeChanged(whitePointPicker->isChecked() ? 2 : 0);
    } else {
        emit sampleModeChanged(0);
    }
}

void histogramTool::updateClipLabels(double black, double white)
{
    if (!blackClipBox)
        return;
    // Only the tooltips change, not the percentages in the boxes; a target of 0.5 is shown as
    // 0.5000 %. The first sentence repeats the constructor's text, so both places must be edited
    // together.
    blackClipBox->setToolTip("<html>" + tr("The specified percentage of the darkest pixels to be clipped to black.") +
                             "<br><br>" + tr("Target") + QStringLiteral(": %1").arg(black, 0, 'f', 4) + " %</html>");
    whiteClipBox->setToolTip("<html>" + tr("The specified percentage of the brightest pixels to be clipped to white.") +
                             "<br><br>" + tr("Target") + QStringLiteral(": %1").arg(white, 0, 'f', 4) + " %</html>");
}
