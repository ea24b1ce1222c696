#include "tests/mainwindow/mainWindowFixture.h"

#include "ui/myDockWidget.h"
#include "ui/windowTitleBar.h"

#include <QCoreApplication>

#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QSet>
#include <QStatusBar>
#include <QToolBar>

namespace
{
int distinctColours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}
} // namespace

using windowPicture = mainWindowFixture;

// The empty window as the user first sees it: title, menus, tool bars, the view with its hint and the
// status bar, from top to bottom, each drawn with something in it.
TEST_F(windowPicture, emptyWindowShowsMenusToolBarsAndStatusBar)
{
    mainWindow *w = makeWindow();
    w->resize(1200, 800);
    w->show();
    w->processingDock->show();
    QCoreApplication::processEvents();

    const QString path = root + "/empty window.png";
    ASSERT_TRUE(w->grab().save(path));
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        w->grab().save(QString::fromLocal8Bit(keep) + "/empty window.png");
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(picture.size(), w->size() * w->devicePixelRatioF());

    const auto areaOf = [w](QWidget *widget) { return QRect(widget->mapTo(w, QPoint()), widget->size()); };
    const QRect title = areaOf(w->titleBar), menus = areaOf(w->mainMenuBar), status = areaOf(w->statusBar());
    const QRect view = areaOf(w->workspace);
    ASSERT_TRUE(w->mainMenuBar->isVisible());
    ASSERT_TRUE(w->statusBar()->isVisible());
    EXPECT_LT(title.bottom(), menus.top() + 1);
    for (QToolBar *bar : {w->fileToolBar, w->viewToolBar, w->settingsToolBar, w->miscToolBar}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        ASSERT_TRUE(bar->isVisible());
        const QRect area = areaOf(bar);
        EXPECT_GT(area.top(), menus.bottom() - 1);
        EXPECT_LT(area.bottom(), view.top());
        EXPECT_GT(distinctColours(picture, area.intersected(picture.rect())), 2) << "the bar shows its buttons";
    }
    EXPECT_GT(status.top(), view.bottom() - 1);
    EXPECT_EQ(status.bottom(), w->height() - 1);
    EXPECT_GT(distinctColours(picture, menus), 2) << "the menu titles are drawn";
    EXPECT_GT(distinctColours(picture, status), 2) << "the status bar's labels are drawn";
    EXPECT_GT(distinctColours(picture, view), 2) << "the start hint is drawn";
    w->hide();
}
