/*
 * Checks two pieces of application behaviour without starting the program: scroll bars that widen
 * under the pointer, and files handed over by the shell. The scroll bar tests pass event types
 * straight to the static function, first checking the property it sets and then the size that the
 * real style sheet gives. The last test switches the global start-up flags by hand.
 */
#include "gui/core/myApplication.h"
#include "engine/core/commandLine.h"
#include "gui/core/skin.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QScrollBar>

TEST(myApplication, scrollBarsExpandWhileThePointerIsOver)
{
    QScrollBar bar;
    QObject other;
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::Leave)); // already false
    // The result says whether the state changed, so a second Enter gives false.
    EXPECT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Enter));
    EXPECT_TRUE(bar.property("scrollBarExpanded").toBool());
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::Enter));
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::MouseMove));
    // A hidden bar may get no Leave, so Hide must collapse it too.
    EXPECT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Hide));
    EXPECT_FALSE(bar.property("scrollBarExpanded").toBool());
    // Objects other than scroll bars are ignored and don't even gain the property.
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&other, QEvent::Enter));
    EXPECT_FALSE(other.property("scrollBarExpanded").isValid());
}

TEST(myApplication, theStyleSheetWidensTheExpandedBar)
{
    // The program's own style sheet, as start-up installs it: the bar under the pointer is wider.
    initSkinResources();
    QFile sheet(":/resources/style1-qt513.css");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString styleSheet = applySkin(QString::fromUtf8(sheet.readAll()), skinDark, 2, 96);
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar bar(orientation);
        bar.setStyleSheet(styleSheet);
        // The style sheet must be applied before the size is asked for, or the hint could come
        // from the default style.
        bar.ensurePolished();
        auto thickness = [&] {
            const QSize hint = bar.sizeHint();
            return orientation == Qt::Vertical ? hint.width() : hint.height();
        };
        EXPECT_EQ(thickness(), 9);
        ASSERT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Enter));
        // Nothing is polished again here, so the change from 9 to 14 has to come from the call
        // itself.
        EXPECT_EQ(thickness(), 14);
        ASSERT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Leave));
        EXPECT_EQ(thickness(), 9);
    }
}

TEST(myApplication, filesFromTheShellBeforeAndAfterStartUp)
{
    // These globals are shared by the whole process, so the test sets its own starting point.
    startupComplete = false;
    startupFilesQueued = false;
    startupParams.inputPhotos.clear();
    EXPECT_TRUE(myApplication::queueStartupFile("/photos/early.jpg"));
    EXPECT_TRUE(startupFilesQueued);
    EXPECT_EQ(startupParams.inputPhotos, QStringList{"/photos/early.jpg"});

    startupComplete = true;
    // After start-up the file is not queued; false leaves it to the caller, and the list stays as
    // it was.
    EXPECT_FALSE(myApplication::queueStartupFile("/photos/late.jpg"));
    EXPECT_EQ(startupParams.inputPhotos, QStringList{"/photos/early.jpg"});
    startupComplete = false;
    startupFilesQueued = false;
}
