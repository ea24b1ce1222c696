#include "tests/mainwindow/mainWindowFixture.h"

#include "gui/core/skin.h"
#include "gui/core/startup.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/windowTitleBar.h"

#include <QApplication>
#include <QCoreApplication>

#include <QHash>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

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

int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

/// The most frequent colour among the pixels that pass `take`.
template <class Take> QRgb commonestColour(const QImage &image, Take take)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (take(image.pixel(x, y)))
                ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

/// Pixels of `area` whose colour passes `take`.
template <class Take> int countPixels(const QImage &image, const QRect &area, Take take)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += take(image.pixel(x, y)) ? 1 : 0;
    return n;
}

/// The style and style sheet of the program's start-up for one skin, taken back at the end of scope.
class startupLook
{
  public:
    explicit startupLook(int skin) : savedStyle(QApplication::style()->objectName())
    {
        setSkinOptions(skin, 2);
        QApplication::setStyle("Fusion");
        qApp->setStyleSheet(startupStyleSheet(QCoreApplication::applicationDirPath()));
    }
    ~startupLook()
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(savedStyle);
        setSkinOptions(skinDark, 2);
    }

  private:
    QString savedStyle;
};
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

// The tool bar buttons whose actions carry a menu (recent folders, split modes, before/after) are
// split in two; under the program's own style sheet both halves must look like the rest of the bar:
// the whole icon, and a small arrow in the skin's colour beside it instead of a filled box.
TEST_F(windowPicture, toolBarMenuButtonsShowTheirIconAndASmallArrow)
{
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    for (const int skin : {int(skinDark), int(skinBright)}) {
        SCOPED_TRACE(skin == skinDark ? "dark skin" : "bright skin");
        startupLook look(skin);
        ASSERT_FALSE(qApp->styleSheet().isEmpty()) << "the compiled-in style sheet is found";
        mainWindow *w = makeWindow();
        w->resize(1200, 800);
        w->show();
        QCoreApplication::processEvents();

        struct button_t {
            const char *name;
            QToolBar *bar;
            QAction *action;
        };
        const button_t buttons[] = {
            {"New", w->fileToolBar, w->newFromRecentAction}, {"Add", w->fileToolBar, w->addImagesAction},
            {"Save as", w->fileToolBar, w->saveAsAction},    {"Split", w->viewToolBar, w->splitViewAction},
            {"Before", w->viewToolBar, w->showBeforeAction},
        };
        for (const button_t &b : buttons) {
            SCOPED_TRACE(b.name);
            auto *button = qobject_cast<QToolButton *>(b.bar->widgetForAction(b.action));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->menu() || b.action->menu()) << "the button offers a menu";
            // The look of a usable command, as with photos loaded (an empty window disables some).
            b.action->setEnabled(true);
            const QImage barPicture = b.bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (!keep.isEmpty())
                barPicture.save(QString::fromLocal8Bit(keep) +
                                QString("/tool bar %1 %2.png").arg(skin).arg(b.bar->objectName()));
            const QImage picture = barPicture.copy(button->geometry());
            ASSERT_EQ(picture.size(), button->size());
            const QRgb background = commonestColour(barPicture, [](QRgb) { return true; });

            // The icon as the button draws it, in its own state: its commonest opaque colour, and how
            // many of its pixels carry that colour.
            const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
            const QImage icon =
                b.action->icon().pixmap(button->iconSize(), mode).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(icon.isNull());
            const QRgb ink = commonestColour(icon, [](QRgb p) { return qAlpha(p) == 255; });
            const auto isInk = [ink](QRgb p) { return channelDistance(p, ink) <= 24; };
            const int iconInk = countPixels(icon, icon.rect(), [&](QRgb p) { return qAlpha(p) == 255 && isInk(p); });
            ASSERT_GT(iconInk, 20);
            ASSERT_GT(channelDistance(ink, background), 40) << "the icon stands out from the bar";
            EXPECT_GE(countPixels(picture, picture.rect(), isInk), iconInk * 9 / 10) << "nothing covers the icon";

            // Nothing black where the skin has no black.
            const auto isBlack = [](QRgb p) { return qRed(p) <= 8 && qGreen(p) <= 8 && qBlue(p) <= 8; };
            if (!isBlack(ink) && !isBlack(background))
                EXPECT_LE(countPixels(picture, picture.rect(), isBlack), picture.width() * picture.height() / 100)
                    << "no black box";

            // The arrow: a few pixels that stand out in the strip at the button's right, not a filled
            // strip. The arrow picture is 10 x 6 pixels.
            const QRect strip(picture.width() - 13, 0, 13, picture.height());
            const int arrow = countPixels(picture, strip, [&](QRgb p) { return channelDistance(p, background) > 40; });
            EXPECT_GE(arrow, 8) << "an arrow is drawn";
            EXPECT_LE(arrow, 60) << "the arrow is small";
        }
        if (!keep.isEmpty())
            w->grab().save(QString::fromLocal8Bit(keep) + QString("/window skin %1.png").arg(skin));
        window.reset();
    }
}
