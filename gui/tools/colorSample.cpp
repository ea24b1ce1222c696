/*
 * Keeps two working colours and paints each half with its version converted for the display. The
 * other setters and the constructors end in setColor, which converts, restyles the labels and
 * stores both forms. Shown colours are computed only there, so after the owner replaces a
 * transform the swatch needs refresh().
 */
#include "gui/tools/colorSample.h"

#include "gui/ui/styleSheetChange.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include <lcms2.h>

namespace
{
QColor throughTransform(const QColor &colour, void *transform)
{
    // Without a transform the colour is rebuilt from its 8-bit channels, which drops any
    // transparency.
    if (!transform)
        return QColor(colour.red(), colour.green(), colour.blue());
    const uint8_t in[3] = {uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue())};
    uint8_t out[3] = {0, 0, 0};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, 1);
    return QColor(out[0], out[1], out[2]);
}

QString swatchStyle(const QColor &shown)
{
    return QString::asprintf("QLabel { background-color: #%02hhx%02hhx%02hhx; } QLabel:disabled { background-color: "
                             "#383838; };",
                             static_cast<unsigned char>(shown.red()), static_cast<unsigned char>(shown.green()),
                             static_cast<unsigned char>(shown.blue()));
}
} // namespace

colorSample::colorSample(bool clickable, bool twoHalves, QWidget *parent)
    : QFrame(parent), clickable(clickable), twoHalves(twoHalves)
{
    setFrameStyle(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    leftLabel = new QLabel(this);
    rightLabel = new QLabel(this);
    row->addWidget(leftLabel);
    row->addWidget(rightLabel);
    rightLabel->setVisible(twoHalves);
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    // setColor takes references it may write to, so it needs named variables here.
    QColor black(Qt::black), black2(Qt::black);
    setColor(black, black2, false);
}

colorSample::colorSample(QWidget *parent, const QColor &left, const QColor &right) : colorSample(false, true, parent)
{
    setMinimumSize(16, 16);
    setColors(left, right);
}

void colorSample::setColor(QColor &first, QColor &second, bool fromDisplay)
{
    void *display = displayTransform(), *inverse = inverseDisplayTransform();
    // Both handles are required; if either is missing, the given colours are taken as working
    // colours even with fromDisplay.
    if (fromDisplay && display && inverse) {
        first = throughTransform(first, inverse);
        second = throughTransform(second, inverse);
    }
    firstShownColor = throughTransform(first, display);
    secondShownColor = throughTransform(second, display);
    setChangedStyleSheet(leftLabel, swatchStyle(firstShownColor));
    setChangedStyleSheet(rightLabel, swatchStyle(secondShownColor));
    firstColor = first;
    secondColor = second;
}

void colorSample::setColors(const QColor &first, const QColor &second)
{
    // The copies protect the caller's colours from the write-back, including the members that
    // refresh() passes in.
    QColor a(first), b(second);
    setColor(a, b, false);
}

void colorSample::setColorTransforms(void *const *display, void *const *inverse)
{
    // Only the addresses of the owner's handles are kept, so those variables must outlive the
    // swatch or be replaced by null here.
    displaySlot = display;
    inverseSlot = inverse;
    refresh();
}

void colorSample::refresh()
{
    setColors(firstColor, secondColor);
}

void colorSample::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler still runs on this object afterwards, so a slot must not delete the swatch
    // directly; deleteLater is suitable.
    if (clickable)
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}
