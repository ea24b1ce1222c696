/*
 * Replaces parts of the stock mouse handling and painting of a horizontal slider. A left press
 * jumps the value to the pointer and goes on as a drag, through the style when it finds the handle
 * there and through ownDrag otherwise; handle moves start a timer that reports the value once more
 * after a pause. Painting lets the style draw first, then covers the groove with a colour ramp or
 * a plain fill. The ramp is a per-pixel table rebuilt on resize, so a new range or ramp property
 * needs a call of recomputeRamp.
 */
#include "gui/ui/myQSlider.h"

#include "engine/image/whiteBalance.h"
#include "gui/core/skin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>

namespace
{

// The ramps show the gains the white-balance code applies for each slider position.
void whiteBalanceGains(double temperature, double tint, double &r, double &g, double &b)
{
    double gains[3];
    temperatureTintToMultipliers(temperature, tint, gains);
    r = gains[0];
    g = gains[1];
    b = gains[2];
}

} // namespace

myQSlider::myQSlider() : QSlider(Qt::Horizontal)
{
    uiScale = ::uiScale();
    // At scale 1 this is int(19.5) + 2 = 21; the position arithmetic below relies on it.
    handleWidth = int(19 * uiScale + 0.5) + 2;
    setPageStep(1);
    setTracking(true);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &myQSlider::timerTimeout);
    connect(this, qOverload<int>(&QSlider::sliderMoved), this, &myQSlider::startTimer);
}

void myQSlider::startTimer()
{
    // Restarting the single-shot timer on each move pushes the report back until 250 ms pass
    // without one.
    timer.start(250);
}

void myQSlider::timerTimeout()
{
    emit valueChanged(value());
}

int myQSlider::positionAt(int x) const
{
    // The handle can travel width minus handleWidth pixels, and half a handle is taken off so that
    // it centres on the pointer. With width 221, handle 21 and range 0 to 100, x = 110 gives p =
    // 100 and value 50.
    const int span = width() - handleWidth;
    if (span <= 0)
        return value();
    const int p = std::clamp(x - handleWidth / 2, 0, span);
    return minimum() + int((long long)(maximum() - minimum()) * p / span);
}

void myQSlider::mousePressEvent(QMouseEvent *event)
{
    const int half = handleWidth / 2;
    if (event->button() == Qt::LeftButton) {
        const int pos = positionAt(event->pos().x());
        // A press that maps to within one step of the current value leaves it alone, so grabbing
        // the handle does not nudge it.
        if (pos > value() + 1 || pos < value() - 1) {
            setSliderPosition(pos);
            emit sliderMoved();
        }
        // The jump put the handle under the pointer, so the press continues as a handle drag.
        // When the style places the handle a little differently, the drag is carried out here
        // rather than letting the style page-step the value.
        QStyleOptionSlider option;
        initStyleOption(&option);
        if (style()->hitTestComplexControl(QStyle::CC_Slider, &option, event->pos(), this) != QStyle::SC_SliderHandle) {
            ownDrag = true;
            setSliderDown(true);
            event->accept();
            return;
        }
    } else if (event->button() == Qt::RightButton && maximum() > minimum()) {
        const int w = width();
        const int c =
            int(handleWidth * 0.5 + double(w - handleWidth) * (value() - minimum()) / (maximum() - minimum()) + 0.5);
        // Clamping lets a click on the outermost pixels still hit a handle that rests at that end.
        const int cx = std::clamp(event->pos().x(), half, std::max(half, w - 1 - half));
        if (std::abs(c - cx) <= half)
            emit defaultRequest();
    }
    QSlider::mousePressEvent(event);
}

void myQSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (ownDrag) {
        setSliderPosition(positionAt(event->pos().x()));
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void myQSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (ownDrag && event->button() == Qt::LeftButton) {
        ownDrag = false;
        setSliderDown(false);
        event->accept();
        return;
    }
    QSlider::mouseReleaseEvent(event);
}

void myQSlider::mouseDoubleClickEvent(QMouseEvent *)
{
    // The default handler would pass the second press to mousePressEvent; leaving it out keeps a
    // double click from jumping again.
    emit defaultRequestDblClick();
}

void myQSlider::wheelEvent(QWheelEvent *event)
{
    // Unfocused sliders pass the wheel on, so that a panel column scrolls instead.
    if (hasFocus())
        QSlider::wheelEvent(event);
    else
        event->ignore();
}

const char *myQSlider::rampProperty() const
{
    for (const char *name : {"Hue", "Balance", "Tint", "Temperature"})
        if (property(name).toBool())
            return name;
    return nullptr;
}

void myQSlider::recomputeRamp()
{
    const char *ramp = rampProperty();
    const int w = width();
    if (!ramp || w <= 0)
        return;
    const bool bright = brightSkin();
    rampColours.reset(new QColor[w]);
    rampSize = w;
    const QByteArray name(ramp);
    for (int i = 0; i < w; ++i) {
        QColor &colour = rampColours[i];
        if (name == "Hue") {
            colour = QColor::fromHsv(i * 360 / w, 255, bright ? 178 : 127);
        } else if (name == "Balance") {
            const int g = int(double(i) / w * 204 + 25.5);
            colour = QColor(g, g, g);
        } else {
            const double t = (minimum() + double(i) / w * (maximum() - minimum())) * 0.001;
            double r = 1, g = 1, b = 1;
            if (name == "Tint")
                whiteBalanceGains(1.0, t, r, g, b);
            else
                whiteBalanceGains(t, 1.0, r, g, b);
            // Scaling by the largest gain keeps the hue and gives the columns an equal peak: gains
            // 2, 1, 1 become 127, 63, 63 when the skin is not bright.
            const double top = std::max({r, g, b});
            const double k = top > 0 ? (bright ? 178.5 : 127.5) / top : 0;
            colour =
                QColor(std::clamp(int(r * k), 0, 255), std::clamp(int(g * k), 0, 255), std::clamp(int(b * k), 0, 255));
        }
    }
}

int myQSlider::handleLeft() const
{
    if (maximum() == minimum())
        return 0;
    // Truncation turns the -0.5 at the minimum into 0, and halfway along 200 pixels it turns 99.5
    // into 99.
    return int(double(value() - minimum()) * (width() - handleWidth) / (maximum() - minimum()) - 0.5);
}

void myQSlider::resizeEvent(QResizeEvent *event)
{
    recomputeRamp();
    QSlider::resizeEvent(event);
}

void myQSlider::paintEvent(QPaintEvent *event)
{
    if (!isEnabled()) {
        QSlider::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QSlider::paintEvent(event);

    const int left = handleLeft();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(groove.adjusted(1, 1, -1, -1), 2, 2);
    painter.setClipPath(clip);

    if (rampProperty()) {
        // The style has already drawn the handle, so the ramp must leave its columns out: with
        // left = 99 and handleWidth 21, columns 100 to 120 are skipped.
        const int skipLeft = value() == 0 ? -1 : left;
        for (int i = 1; i <= width() - 2 && rampColours && i < rampSize; ++i) {
            if (skipLeft < i && i < skipLeft + handleWidth + 1)
                continue;
            painter.fillRect(QRect(QPoint(i, groove.top() + 1), QPoint(i, groove.bottom() - 1)), rampColours[i]);
        }
    } else {
        const QColor fill = brightSkin() ? QColor(100, 160, 100) : QColor(90, 110, 90);
        painter.fillRect(
            QRect(QPoint(groove.left() + 1, groove.top() + 1), QPoint(groove.left() + left, groove.bottom() - 1)),
            fill);
    }
}
