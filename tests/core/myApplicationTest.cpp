#include "core/myApplication.h"
#include "core/commandLine.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QScrollBar>

TEST(myApplication, scrollBarsExpandWhileThePointerIsOver)
{
    QScrollBar bar;
    QObject other;
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::Leave)); // already false
    EXPECT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Enter));
    EXPECT_TRUE(bar.property("scrollBarExpanded").toBool());
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::Enter));
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&bar, QEvent::MouseMove));
    EXPECT_TRUE(myApplication::updateScrollBarExpansion(&bar, QEvent::Hide));
    EXPECT_FALSE(bar.property("scrollBarExpanded").toBool());
    EXPECT_FALSE(myApplication::updateScrollBarExpansion(&other, QEvent::Enter));
    EXPECT_FALSE(other.property("scrollBarExpanded").isValid());
}

TEST(myApplication, filesFromTheShellBeforeAndAfterStartUp)
{
    startupComplete = false;
    startupFilesQueued = false;
    startupParams.inputPhotos.clear();
    EXPECT_TRUE(myApplication::queueStartupFile("/photos/early.jpg"));
    EXPECT_TRUE(startupFilesQueued);
    EXPECT_EQ(startupParams.inputPhotos, QStringList{"/photos/early.jpg"});

    startupComplete = true;
    EXPECT_FALSE(myApplication::queueStartupFile("/photos/late.jpg"));
    EXPECT_EQ(startupParams.inputPhotos, QStringList{"/photos/early.jpg"});
    startupComplete = false;
    startupFilesQueued = false;
}
