/*
 * Composes the start-up picture and fades the window out by counting timer ticks. splashImage
 * reads into a QImage and can run on a worker thread, as runLumetra does; splashPicture paints on
 * a QPixmap and belongs on the GUI thread. The window's course hangs on tick and hiding: start
 * resets the count and shows the window, startHiding starts the timer, and hidingStep counts up to
 * the finished signal.
 */
#include "gui/core/splash.h"

#include "engine/core/debugLog.h"
#include "engine/core/version.h"
#include "gui/core/skin.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace
{
const char *const releaseDateText = "11.2026";
} // namespace

QImage splashImage(double devicePixelRatio)
{
    const double r = devicePixelRatio <= 1.0 ? 1.0 : 2.0;
    QImage image(r == 1.0 ? ":/resources/splash.png" : ":/resources/splash@2x.png");
    image.setDevicePixelRatio(r);
    return image;
}

QPixmap splashPicture(double devicePixelRatio, double uiScale)
{
    return splashPicture(splashImage(devicePixelRatio), uiScale);
}

QPixmap splashPicture(const QImage &image, double uiScale)
{
    const double r = image.devicePixelRatio();
    QPixmap picture = QPixmap::fromImage(image);
    picture.setDevicePixelRatio(r);
    // The painter works in logical units, so the pixel size is divided by the ratio: 1200 pixels
    // at ratio 2 are 600 units.
    const int width = int(picture.width() / r);
    const int height = int(picture.height() / r);

    QFont big("Segoe UI");
    big.setBold(true);
    // Qt refuses a pixel size of 0, which a very small scale would give after truncation.
    big.setPixelSize(std::max(1, int(17 * uiScale)));
    QFont small = big;
    small.setPixelSize(std::max(1, int(11 * uiScale)));

    if (!picture.isNull()) {
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.setFont(big);
        painter.setPen(QColor(0, 0, 0, 140));
        painter.drawText(QRect(0, 135, width, 20), Qt::AlignCenter,
                         splash::tr("Version") + QString(": %1").arg(LUMETRA_VERSION));
        painter.setFont(small);
        painter.setPen(QColor(0, 0, 0, 100));
        painter.drawText(QRect(0, 155, width, 20), Qt::AlignCenter,
                         splash::tr("Release date") + QString(": %1").arg(releaseDateText));
        painter.drawText(QRect(0, int(height - 35), width, 20), Qt::AlignCenter,
                         "Lumetra is made by the Lumetra developers");
    }

    // An image that could not be read gives a 1 x 1 pixmap, since a painter cannot open a null
    // one.
    QPixmap rounded(picture.size().isEmpty() ? QSize(1, 1) : picture.size());
    rounded.setDevicePixelRatio(r);
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(0, 0, picture.width() / r, height), 8, 8, Qt::AbsoluteSize);
        // SourceIn keeps the picture only where the white shape was painted, in proportion to its
        // alpha, which gives smooth round corners.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.drawPixmap(0, 0, picture);
    }
    return rounded;
}

splash::splash(int screenIndex, bool fastFade, const QImage &image)
    : QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), screenIndex(screenIndex),
      fastFade(fastFade)
{
    // Ratio and scale come from the skin's globals, so createSettingsStore must have run before a
    // splash is made.
    setPixmap(image.isNull() ? splashPicture(storePixelRatio(), uiScale()) : splashPicture(image, uiScale()));
    setScaledContents(true);
    adjustSize();
    setAttribute(Qt::WA_TranslucentBackground);
    tick = 0;
    // A first position on the primary screen; showEvent moves the window to the screen asked for.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

splash::~splash()
{
    logMessage("Splashscreen destroyed\n");
}

// Tick 80 gives 1 - 0.025 * 20 = 0.5. There is no lower bound, so the caller has to stop at tick
// 100.
double splash::opacityAtTick(int tick)
{
    if (tick < 60)
        return 1.0;
    return double(1.0f - 0.025f * float(tick - 60));
}

void splash::start()
{
    setEnabled(true);
    tick = 0;
    setWindowOpacity(1.0);
    show();
}

void splash::startHiding()
{
    // A click may have begun the fade already; a second call must not create another timer, or
    // ticks would run at double speed.
    if (hiding)
        return;
    // Raised as well: without a window manager that honours stays-on-top, the main window shown
    // just before would cover it.
    raise();
    activateWindow();
    fadeTimer = new QTimer(this);
    connect(fadeTimer, &QTimer::timeout, this, &splash::hidingStep);
    // From tick 0 the 100 ticks take about 2 s at 20 ms, the last 0.8 s of them fading, or about
    // 0.3 s in all at 3 ms.
    fadeTimer->start(tickInterval());
    hiding = true;
}

void splash::hidingStep()
{
    ++tick;
    if (tick >= 60)
        setWindowOpacity(opacityAtTick(tick));
    // The count grows by one, so 100 is met exactly once. The timer stops first and the signal
    // goes last, because its receiver may delete this object.
    if (tick == 100) {
        if (fadeTimer)
            fadeTimer->stop();
        emit finished(this);
    }
}

void splash::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (hiding)
        return;
    // Skips the waiting part: the first timer step reaches tick 61 and sets an opacity of 0.975.
    tick = 60;
    startHiding();
}

void splash::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a window is restored;
    // only the program's own show places the window.
    if (event->spontaneous())
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An index outside the current screen list falls back to the primary screen.
    QScreen *screen =
        screenIndex >= 0 && screenIndex < screens.size() ? screens.at(screenIndex) : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect a = screen->availableGeometry();
    move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
}
