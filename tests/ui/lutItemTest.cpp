/*
 * Checks the LUT tile widget from outside: thumbnail fit, labels, click signal, smaller font for
 * long names, cleanup of a parsed table and painted look. The tests build tiles without a parent,
 * feed them a path, an image or a synthetic event, and then read the tile's child labels, its
 * signal or its grabbed pixels. Clicks go through releaseAt, which returns after the event has
 * been handled, so a signal spy can be read on the next line.
 */
#include "gui/ui/lutItem.h"
#include "gui/ui/lutThumbnailItem.h"
#include "tests/ui/tileTestSupport.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTextStream>

namespace
{

// Sends a release with no press before it, so the tile has to react to the release alone. The held
// buttons are empty because a release no longer counts the button it lets go.
void releaseAt(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class lutItemTest : public tileTest
{
};

} // namespace

TEST_F(lutItemTest, FitTable)
{
    struct row_t {
        QSize image;
        int tileHeight;
        QSize expected;
    };
    // Box 120 x (tile height - 40).
    const row_t rows[] = {
        {{300, 200}, 130, {120, 80}},  {{300, 200}, 100, {90, 60}},   {{200, 300}, 200, {106, 160}},
        {{200, 300}, 300, {120, 180}}, {{100, 100}, 140, {100, 100}}, {{100, 100}, 400, {120, 120}},
    };
    // The image is scaled to the box with its proportions kept and fractions dropped. At height
    // 200 the box is 120 x 160, so 200 x 300 becomes 160 * 2 / 3 = 106.67, stored as 106, by 160.
    // At height 400 the 100 x 100 image is enlarged to 120 x 120.
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.tileHeight);
        lutItem tile(nullptr, nullptr, 0, "/luts/Film.cube");
        tile.setFixedHeight(row.tileHeight);
        QImage image(row.image, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        tile.setThumbnail(&image, 0, 0);
        EXPECT_EQ(tile.thumbnailLabel->minimumSize(), row.expected);
        // The same through a placeholder size, as the browser sets it.
        lutItem placeholder(nullptr, nullptr, 0, "/luts/Film.cube");
        placeholder.setFixedHeight(row.tileHeight);
        placeholder.setThumbnail(nullptr, row.image.width(), row.image.height());
        EXPECT_EQ(placeholder.thumbnailLabel->minimumSize(), row.expected);
    }
}

TEST_F(lutItemTest, NoLutTileAndClicks)
{
    lutItem none(nullptr, nullptr, -1, QString());
    EXPECT_TRUE(none.nameLabel->text().isEmpty());
    EXPECT_TRUE(none.toolTip().isEmpty());
    QSignalSpy chosen(&none, &lutItem::itemSelected);
    releaseAt(&none, Qt::RightButton);
    EXPECT_EQ(chosen.count(), 0);
    releaseAt(&none, Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toInt(), -1);
    EXPECT_EQ(chosen[0][1].toString(), QString());

    lutItem film(nullptr, nullptr, 4, "/luts/sub/Film Look.cube");
    EXPECT_EQ(film.nameLabel->text(), "Film Look");
    EXPECT_EQ(film.toolTip(), "/luts/sub/Film Look.cube");
    // A window that was not shown yet reports isHidden() as well. The attribute is set by an
    // explicit show or hide, so only both together mean that the tile hid itself.
    EXPECT_FALSE(film.isHidden() && film.testAttribute(Qt::WA_WState_ExplicitShowHide)) << "not hidden by the tile";
    QSignalSpy filmChosen(&film, &lutItem::itemSelected);
    releaseAt(&film, Qt::LeftButton);
    ASSERT_EQ(filmChosen.count(), 1);
    EXPECT_EQ(filmChosen[0][0].toInt(), 4);
    EXPECT_EQ(filmChosen[0][1].toString(), "/luts/sub/Film Look.cube");
}

TEST_F(lutItemTest, LongNameGetsSmallerFont)
{
    lutItem narrow(nullptr, nullptr, 0, "/luts/Warm.cube");
    EXPECT_TRUE(narrow.nameLabel->styleSheet().isEmpty());
    const QString longName = "/luts/A very long LUT file name that never fits its tile.cube";
    lutItem wide(nullptr, nullptr, 1, longName);
    // Precondition for the checks below: in a font where the name fits 130 pixels, the tile would
    // have no reason to shrink it.
    ASSERT_GT(wide.fontMetrics().horizontalAdvance(wide.nameLabel->text()), 130);
    EXPECT_EQ(wide.nameLabel->styleSheet(), "QLabel { font-size: 10px; }");
    EXPECT_EQ(wide.nameLabel->maximumWidth(), 130);
}

TEST_F(lutItemTest, LabelFreesItsLutTable)
{
    // A parsed LUT left in the label's cache goes with the tile (the sanitizer reports a leak otherwise).
    const QString path = scratchDir() + "/identity9.cube";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Declared after the file, so it is destroyed first and flushes into a file that is still
        // open. The enclosing block ends before the parser reads the path.
        QTextStream out(&file);
        out << "LUT_3D_SIZE 9\n";
        // Red runs fastest, the order of a .cube table: 9 * 9 * 9 = 729 rows, with r / 8.0 going
        // from 0 to 1.
        for (int b = 0; b < 9; ++b)
            for (int g = 0; g < 9; ++g)
                for (int r = 0; r < 9; ++r)
                    out << r / 8.0 << " " << g / 8.0 << " " << b / 8.0 << "\n";
    }
    auto *tile = new lutItem(nullptr, nullptr, 0, path);
    EXPECT_FALSE(tile->thumbnailLabel->lut.lutCurrent);
    EXPECT_EQ(tile->thumbnailLabel->lut.lutEntries, nullptr);
    QString title, error;
    ASSERT_TRUE(read3DLUTFile(path, &tile->thumbnailLabel->lut, &title, &error)) << error.toStdString();
    EXPECT_NE(tile->thumbnailLabel->lut.lutEntries, nullptr);
    delete tile;
    QFile::remove(path);
}

TEST_F(lutItemTest, PicturesSelectedAndNot)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 40));
    lutItem plain(nullptr, nullptr, 0, "/luts/Warm.cube");
    lutItem selected(nullptr, nullptr, 1, "/luts/Cold.cube");
    for (lutItem *tile : {&plain, &selected}) {
        tile->setFixedSize(140, 130);
        tile->setThumbnail(&picture, 0, 0);
    }
    selected.setProperty("imageItemSelected", true);
    selected.resizeEvent(nullptr);
    EXPECT_TRUE(selected.styleSheet().contains("x1: 0, y1: 0, x2: 0, y2: 1"));
    // Qt does not match style sheet rules again when a dynamic property changes, so the tile is
    // polished anew before the grab.
    selected.style()->unpolish(&selected);
    selected.style()->polish(&selected);
    const QImage a = grabTile(&plain, "lutTile.png");
    const QImage b = grabTile(&selected, "lutTileSelected.png");
    EXPECT_EQ(countPixels(a, a.rect(), isBandGreen), 0);
    // For a 140 x 130 picture the top strip is 130 x 5 = 650 pixels, of which more than 487 must
    // be green, while the same strip at the bottom must have none.
    const QRect top(5, 1, b.width() - 10, 5), bottom(5, b.height() - 6, b.width() - 10, 5);
    EXPECT_GT(countPixels(b, top, isBandGreen), top.width() * top.height() * 3 / 4);
    EXPECT_EQ(countPixels(b, bottom, isBandGreen), 0);
    const QRect thumb = selected.thumbnailLabel->geometry();
    EXPECT_EQ(thumb.size(), QSize(120, 80));
    EXPECT_GT(countPixels(b, thumb, [](QColor c) { return c.red() > 160 && c.blue() < 80; }),
              thumb.width() * thumb.height() * 9 / 10);
}
