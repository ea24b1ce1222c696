/*
 * Shows real widgets under the skinned style sheet, grabs them as images and checks colours and
 * pixel counts in chosen rectangles. The fixture applies the sheet before a test and removes it
 * afterwards; save() waits for a settled window, writes the PNG and returns the image that the
 * pixel helpers read. placeIn() turns a child's geometry into picture coordinates, which works
 * because save() also checks that picture and widget have the same size. A test that switches the
 * skin has to set the application's style sheet again before it builds its widgets.
 */
#include "gui/ui/foldButton.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myQPushButton.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/spinner.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/toolBox.h"
#include "gui/ui/windowTitleBar.h"
#include "gui/ui/zoomWidget.h"
#include "tests/support/testSupport.h"
#include "tests/ui/uiTestSupport.h"

#include "gui/core/skin.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>

// Renders a dialog with sliders, a warning box and a panel column to PNG files for looking at
// ($LUMETRA_SCREENSHOT_DIR, else the scratch folder), and checks what the pictures show: the title
// bar's colour, the text drawn in it and in the message, the warning icon.
namespace
{

/// The most frequent colour inside rect.
QRgb dominantColour(const QImage &image, const QRect &rect)
{
    // The mask drops the alpha byte, so pixels that differ only in alpha are counted as one
    // colour. The rectangle has to lie inside the image, because QImage::pixel() needs valid
    // coordinates.
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    // An empty rectangle leaves the table empty and gives 0, which is black. Between equally
    // frequent colours the first one met in hash order wins, and that order is not fixed.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

/// Pixels inside rect that the test accepts.
int countPixels(const QImage &image, const QRect &rect, const std::function<bool(QColor)> &accept)
{
    // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
    // An empty rectangle counts 0.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += accept(QColor(image.pixel(x, y)));
    return n;
}

/// Pixels within distance of colour, channel by channel.
std::function<bool(QColor)> near(QColor colour, int distance)
{
    // Colour and distance are captured by value, since the returned function outlives this call.
    // With #808080 and a distance of 2, a channel passes from 126 to 130, and all three have to
    // pass.
    return [=](QColor c) {
        return std::abs(c.red() - colour.red()) <= distance && std::abs(c.green() - colour.green()) <= distance &&
               std::abs(c.blue() - colour.blue()) <= distance;
    };
}

/// The rectangle of a child in the top-level widget's picture.
QRect placeIn(QWidget *top, QWidget *child)
{
    // mapTo() needs top to be an ancestor of child.
    return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
}

class screenshotTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        // Set after the base class's set-up and cleared before its tear-down, so the sheet is in
        // place only while the test body runs.
        qApp->setStyleSheet(skinnedStyleSheet());
        folder = qEnvironmentVariable("LUMETRA_SCREENSHOT_DIR", scratchDir());
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        uiTest::TearDown();
    }
    QImage save(QWidget *widget, const QString &name)
    {
        // The widget has to be shown before this call. The checks are EXPECT_ and not ASSERT_
        // because gtest's fatal assertions only compile in functions returning void; after a
        // failure the function goes on and still returns an image.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        // The blur animations have run to their ends.
        EXPECT_TRUE(QTest::qWaitFor(
            [widget] {
                // findChildren() searches the whole tree below the widget, so animations owned by
                // nested children are waited for as well, up to 30 seconds.
                for (const QAbstractAnimation *animation : widget->findChildren<QAbstractAnimation *>())
                    if (animation->state() != QAbstractAnimation::Stopped)
                        return false;
                return true;
            },
            30000));
        // Delivers what the last animation steps have posted, such as layout requests, so that the
        // grab shows the final state.
        QCoreApplication::sendPostedEvents();
        QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/" + name));
        // At a scale of 1 offscreen, picture and widget coordinates agree.
        EXPECT_EQ(image.size(), widget->size());
        // The file keeps the grabbed format; the tests get 32-bit pixels with opaque alpha.
        return image.convertToFormat(QImage::Format_RGB32);
    }

    /// The title bar in the skin's grey (its gradient from #171717 to #1c1c1c, #222222 when the
    /// window is inactive, each mapped by the skin) and darker than the dialog's body, with the
    /// title text (#c8c8c8 mapped) inside the label's text width and none after it.
    static void checkTitleBar(const QImage &image, styledDialog *dialog)
    {
        // Only the red channel is kept, which is enough once the bar is shown to be grey below.
        // The smallest and largest of the three are used as limits, so the skin's mapping need not
        // keep their order.
        const int ends[3] = {QColor(applySkin("#171717")).red(), QColor(applySkin("#1c1c1c")).red(),
                             QColor(applySkin("#222222")).red()};
        const QRect bar = placeIn(dialog, dialog->titleBar);
        const QColor barColour(dominantColour(image, bar));
        EXPECT_EQ(barColour.red(), barColour.green());
        EXPECT_EQ(barColour.green(), barColour.blue());
        EXPECT_GE(barColour.red(), *std::min_element(ends, ends + 3));
        EXPECT_LE(barColour.red(), *std::max_element(ends, ends + 3));
        // With a bar whose last row is 29, the body starts at row 33 and ends four rows above the
        // picture's lower edge, so neither border affects the dominant colour.
        const QRect body(0, bar.bottom() + 4, image.width(), image.height() - bar.bottom() - 8);
        EXPECT_GT(QColor(dominantColour(image, body)).lightness(), barColour.lightness() + 20);

        // The wide tolerance also counts partly blended glyph edges: for a mapped grey of 200,
        // channels from 160 to 240 pass.
        const auto titleInk = near(QColor(applySkin("#c8c8c8")), 40);
        const QRect label = placeIn(dialog, dialog->titleLabel).intersected(bar);
        // The label may be wider than its text, so the text's own width is measured. With the
        // label at x 10 and an advance of 80, the text area covers x 10 to 93 and the strip that
        // must hold no ink covers 97 to 126.
        const int advance = dialog->titleLabel->fontMetrics().horizontalAdvance(dialog->titleLabel->text());
        const QRect text(label.left(), bar.top(), advance + 4, bar.height());
        EXPECT_GT(countPixels(image, text, titleInk), 40) << "no title text drawn";
        EXPECT_EQ(countPixels(image, QRect(text.right() + 4, bar.top(), 30, bar.height()), titleInk), 0);
    }
    QString folder;
};

// The dialog that the dark and the bright title bar tests share. The sliders are created without a
// parent; adding them to the layout makes them children of the dialog, which then deletes them.
class sliderDialog : public styledDialog
{
  public:
    sliderDialog() : styledDialog(nullptr, true, true, true, true, true)
    {
        setTitle("RAW options");
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new slider(nullptr, "Exposure", 6, 0, -3, 3, 0, 2, 0.01));
        layout->addWidget(new slider(nullptr, "Temperature", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10));
        layout->addWidget(new slider(nullptr, "Tint", 6, 0, 0, 2, 1, 3, 0.001, "Tint", 10));
        layout->addWidget(new slider(nullptr, "Hue", 6, 0, 0, 2, 1, 3, 0.001, "Hue"));
        layout->addWidget(new slider(nullptr, "Balance", 6, 0, 0, 2, 1.4, 2, 0.01, "Balance"));
        layout->addWidget(new zoomWidget("Zoom", false));
        // A height of 10 is less than the rows need, so the layout's minimum decides the real
        // height.
        resize(460, 10);
    }
};

} // namespace

TEST_F(screenshotTest, DialogWithSlidersAndWarning)
{
    sliderDialog dialog;
    dialog.show();
    checkTitleBar(save(&dialog, "dialogWithSliders.png"), &dialog);

    styledMessageBox warning(nullptr, mbWarning, "{00000000-0000-0000-0000-000000000001}",
                             "The photos have different exposure settings.<br>Merging may give "
                             "unexpected results. Do you want to continue with the alignment?",
                             mbYes | mbNo, false);
    warning.show();
    const QImage picture = save(&warning, "warningBox.png");
    // Three lines of message text, light on the dark body, and a yellow warning sign left of it.
    const QRect message = placeIn(&warning, warning.textLabel);
    // Counts rows, not pixels: the comparison with 0 is evaluated before +=, so a row adds 1
    // however many light pixels it has.
    int textRows = 0;
    for (int y = message.top(); y <= message.bottom(); ++y)
        textRows += countPixels(picture, QRect(message.left(), y, message.width(), 1),
                                [](QColor c) { return c.lightness() > 150; }) > 0;
    EXPECT_GT(textRows, 20) << "message text missing";
    const QRect left(0, message.top(), message.left(), message.height());
    // Yellow needs high red and green with low blue: (255, 204, 0) passes, while a light grey such
    // as (200, 200, 200) fails on blue.
    EXPECT_GT(countPixels(picture, left, [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() < 110; }),
              20)
        << "no warning sign";
}

TEST_F(screenshotTest, BrightDialog)
{
    // The sheet from SetUp() was made before this skin was chosen, so it is made again.
    // checkTitleBar() gets its expected colours from applySkin(), which lets one check serve both
    // skins.
    setSkinOptions(skinBright, 2);
    qApp->setStyleSheet(skinnedStyleSheet());
    sliderDialog dialog;
    dialog.show();
    checkTitleBar(save(&dialog, "dialogWithSlidersBright.png"), &dialog);
}

// The column's picture is for looking at, and only the checks inside save() apply to it. The
// spinner's picture is also measured.
TEST_F(screenshotTest, PanelColumn)
{
    myScrollArea column;
    column.setWidgetResizable(true);
    auto *inside = new QWidget;
    auto *layout = new QVBoxLayout(inside);
    layout->setSpacing(4);

    auto *tonemapping = new toolBox("Tone mapping", false, false, true);
    auto *tmLayout = new QVBoxLayout(tonemapping->contentWidget);
    tmLayout->addWidget(new slider(nullptr, "Strength", 6, 0, 0, 100, 70, 0, 1));
    tmLayout->addWidget(new slider(nullptr, "Saturation", 6, 0, 0, 200, 100, 0, 1));
    tmLayout->addWidget(new slider(nullptr, "Brightness", 6, 0, -10, 10, 0, 1, 0.1));
    layout->addWidget(tonemapping);

    auto *colour = new toolBox("Color adjust", true, true, false);
    auto *colourLayout = new QVBoxLayout(colour->contentWidget);
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Temperature", 10));
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Tint", 10));
    colourLayout->addWidget(new slider(nullptr, "", 6, 0, 0, 2, 1, 3, 0.001, "Hue"));
    colourLayout->addWidget(new foldButton(false));
    layout->addWidget(colour);

    auto *sharpen = new toolBox("Sharpen", false, false, false);
    sharpen->setOpened(false);
    layout->addWidget(sharpen);
    layout->addStretch();
    // The scroll area takes ownership of the widget here. QScrollArea wants the widget's layout to
    // be set before this call.
    column.setWidget(inside);
    column.setThinScrollBars();
    column.resize(300, 430);
    column.show();
    // Clicked before the picture is taken, so that it shows the box after the lock button was
    // used.
    colour->lockButton->click();
    save(&column, "panelColumn.png");

    QWidget backdrop;
    backdrop.setStyleSheet("background: #808080;");
    backdrop.resize(100, 100);
    auto *busy = new spinner(&backdrop);
    busy->move(10, 10);
    backdrop.show();
    const QImage spinning = save(&backdrop, "spinner.png");
    // The spinner's dots are drawn over the grey backdrop, and only inside its own square.
    const QRect dots = placeIn(&backdrop, busy);
    const auto notGrey = [](QColor c) { return !near(QColor(0x80, 0x80, 0x80), 2)(c); };
    EXPECT_GT(countPixels(spinning, dots, notGrey), 10);
    // Equal totals for the whole picture and for the spinner's square mean that no pixel outside
    // the square differs from the grey.
    EXPECT_EQ(countPixels(spinning, spinning.rect(), notGrey), countPixels(spinning, dots, notGrey));
}

TEST_F(screenshotTest, RecentPathMenuIsLighterThanMenuBarMenus)
{
    for (int skin : {skinDark, skinBright}) {
        setSkinOptions(skin, 2);
        qApp->setStyleSheet(skinnedStyleSheet());
        // Declared before the menu that receives its address, so it is destroyed after it.
        recentPathList_t list{{folder}};
        LastPathMenu recent(nullptr, &list, false);
        QMenu plain;
        plain.addAction("Browse...");
        plain.addAction("Clear List");
        QMenu *const menus[] = {&plain, &recent};
        int lightness[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            // popup() returns at once, unlike exec(), so the test can go on to grab the menu. The
            // menus open at x 100 and 400, one after the other.
            menus[i]->popup(QPoint(100 + 300 * i, 100));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menus[i]));
            const QImage picture = menus[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Text covers far fewer pixels than the background, so the dominant colour is the
            // menu's background.
            lightness[i] = QColor(dominantColour(picture, picture.rect())).lightness();
            menus[i]->hide();
        }
        EXPECT_GT(lightness[1], lightness[0] + 10) << "skin " << skin;
    }
}

TEST_F(screenshotTest, RefusedPathFieldIsMarked)
{
    // A required field starts empty and marked; a valid folder clears the mark.
    for (int skin : {skinDark, skinBright}) {
        setSkinOptions(skin, 2);
        qApp->setStyleSheet(skinnedStyleSheet());
        pathEdit field(true, true, pathEdit::kindAny, QString(), true);
        field.resize(300, field.sizeHint().height());
        field.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
        auto reddish = [&] {
            // Grabs the field anew on each call, so the same lambda measures it before and after
            // the path is set. A pixel such as (90, 60, 60) counts, since 30 is more than 25;
            // greys do not.
            const QImage picture = field.lineEdit->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return countPixels(picture, picture.rect(),
                               [](QColor c) { return c.red() > c.green() + 25 && c.red() > c.blue() + 25; });
        };
        const int marked = reddish();
        EXPECT_GT(marked, 100) << "skin " << skin;
        // The folder exists because SetUp() created it, so the field can accept it.
        ASSERT_TRUE(field.setPath(folder, false, true));
        EXPECT_EQ(reddish(), 0) << "skin " << skin;
        // Hidden first: a focused line edit would report the end of its editing while the field goes.
        field.hide();
    }
}
