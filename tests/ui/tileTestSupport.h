#pragma once

#include "gui/core/skin.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/testSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QWidget>

#include <functional>

/// Tile tests: the program's style sheet in force, message boxes captured instead of shown, and
/// pictures of tiles saved for looking at ($LUMETRA_SCREENSHOT_DIR, else the scratch folder).
class tileTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        qApp->setStyleSheet(skinnedStyleSheet());
        folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
        QDir().mkpath(folder);
        messages.clear();
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages.append(msg);
            return int(mbOk);
        });
    }
    void TearDown() override
    {
        setBatchMessageHook(nullptr);
        qApp->setStyleSheet(QString());
        uiTest::TearDown();
    }

    /// The widget shown, grabbed and saved under name; the picture in RGB32.
    QImage grabTile(QWidget *widget, const QString &name)
    {
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        // The layout and style requests the showing posted are handled before the picture is taken.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/" + name));
        return image;
    }

    /// Pixels of rect (clipped to the image) whose colour the test accepts.
    static int countPixels(const QImage &image, QRect rect, const std::function<bool(QColor)> &accept)
    {
        rect = rect.intersected(image.rect());
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += accept(QColor(image.pixel(x, y)));
        return n;
    }

    /// The selection band's green: clearly more green than red and blue.
    static bool isBandGreen(QColor c)
    {
        return c.green() > 120 && c.green() > c.red() + 60 && c.green() > c.blue() + 40;
    }

    QString folder;
    QList<dialogMessage_t> messages;
};
