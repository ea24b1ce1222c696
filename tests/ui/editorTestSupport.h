#pragma once

#include "tests/support/testSupport.h"
#include "tests/ui/mouseSupport.h"

#include "gui/core/skin.h"

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

/// Records signals by name in the order they arrive.
struct signalLog {
    QStringList events;
    void add(const QString &event) { events.append(event); }
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
};

/// A left or right click: move there, press, release.
inline void clickAt(QWidget *widget, QPoint pos, Qt::MouseButton button)
{
    sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
    sendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

/// A drag with the left button from one point to another in a few steps.
inline void dragFromTo(QWidget *widget, QPoint from, QPoint to, int steps = 4)
{
    sendMouse(widget, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

/// Sends a key press or release, optionally as an auto-repeat.
inline void sendKey(QWidget *widget, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

/// The program's skinned style sheet while it lives, as the screenshots are to show the real look.
struct skinnedStyle {
    skinnedStyle() { qApp->setStyleSheet(skinnedStyleSheet()); }
    ~skinnedStyle() { qApp->setStyleSheet(QString()); }
    skinnedStyle(const skinnedStyle &) = delete;
    skinnedStyle &operator=(const skinnedStyle &) = delete;
};

/// Shows the widget, waits until it is exposed and grabs it; the picture also goes to the
/// screenshot folder ($LUMETRA_SCREENSHOT_DIR, else the test's scratch folder) under name.
inline QImage showAndGrab(QWidget *widget, const QString &name)
{
    widget->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
    QDir().mkpath(folder);
    if (!name.isEmpty()) {
        EXPECT_TRUE(image.save(folder + "/" + name));
    }
    return image;
}
