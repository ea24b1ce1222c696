/*
 * Tests imageItem, the tile that shows one imageInfo_t record, by building tiles from made-up
 * records and looking at their child widgets, signals and pixels. photoRecord_t supplies the
 * record, and a test changes its flags before the tile is built, because the constructor decides
 * which widgets exist. Tiles built with 0 as first argument show photos or HDR files, those built
 * with 1 the deghosting entries. Clicks are sent straight to the widgets, and signal spies count
 * what comes out.
 */
#include "gui/ui/imageItem.h"
#include "engine/image/imageInfo.h"
#include "gui/tools/colorSample.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/thumbnailItem.h"
#include "tests/ui/tileTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cstring>
#include <memory>

namespace
{

/// A photo record with known EXIF values and an optional flat grey thumbnail of the given size.
struct photoRecord_t {
    // The values are picked so that their printed forms can be checked: exposure bias -2.0 and
    // flash compensation 0.3 add up to -1.70, and light source 10 has no name. The id 7 comes back
    // in the tile's signals.
    explicit photoRecord_t(const QString &path, QSize thumbSize = QSize())
    {
        record.id = 7;
        record.path = path;
        std::strcpy(record.exif.cameraMake, "Canon");
        std::strcpy(record.exif.cameraModel, "EOS 40D");
        std::strcpy(record.exif.dateTime, "2024:05:06 07:08:09");
        record.exif.fNumber = 8.0f;
        record.exif.exposureTime = 0.004f;
        record.exif.exposureNumerator = 1;
        record.exif.exposureDenominator = 250;
        record.exif.exposureBias = -2.0f;
        record.exif.flashExposureComp = 0.3f;
        record.exif.iso = 200;
        record.exif.focalLength = 35.0f;
        record.exif.focalLength35mm = 56.0f;
        record.exif.whiteBalance = 1;
        record.exif.lightSource = 10;
        // The default QSize() is -1 x -1 and so not valid, which leaves the thumbnail a null
        // image.
        if (thumbSize.isValid()) {
            record.thumbnail = QImage(thumbSize, QImage::Format_RGB32);
            record.thumbnail.fill(QColor(128, 128, 128));
        }
    }
    imageInfo_t record;
};

// Picks out the labels by their dynamic property "exifLabel"; a label without it reads as false.
// Callers index the list, so the order in which findChildren returns the labels matters. The
// labels still belong to the tile.
QList<QLabel *> exifLabels(imageItem &tile)
{
    QList<QLabel *> found;
    for (QLabel *label : tile.findChildren<QLabel *>())
        if (label->property("exifLabel").toBool())
            found << label;
    return found;
}

// Sends a release with no press before it, so a widget that answers does so on the release alone.
// sendEvent returns after delivery, and the spies can be read straight away.
void releaseAt(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class imageItemTest : public tileTest
{
};

} // namespace

TEST_F(imageItemTest, NameAndTooltipWithoutProjectSuffix)
{
    struct row_t {
        const char *path;
        const char *shown;
    };
    // The suffix is cut in either case, but only with its hyphen: the last path ends in the same
    // four letters and keeps its name.
    const row_t rows[] = {
        {"/photos/IMG_1.jpg", "/photos/IMG_1.jpg"},
        {"/photos/IMG_1.jpg-lmpx", "/photos/IMG_1.jpg"},
        {"/photos/IMG_1.CR2-LMPX", "/photos/IMG_1.CR2"},
        {"/photos/lmpx", "/photos/lmpx"},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.path);
        photoRecord_t photo(row.path);
        imageItem tile(0, &photo.record, 0);
        ASSERT_NE(tile.includeBox, nullptr);
        EXPECT_EQ(tile.includeBox->text(), QFileInfo(row.shown).fileName());
        EXPECT_EQ(tile.includeBox->toolTip(), row.shown);
        EXPECT_TRUE(tile.thumbnail->toolTip().contains("<i>" + QFileInfo(row.shown).fileName() + "</i>"));
    }
}

TEST_F(imageItemTest, ThumbnailSizesPerScale)
{
    // With no thumbnail in the record the tile falls back to a 32 x 32 square.
    photoRecord_t none("/p/a.jpg");
    imageItem empty(0, &none.record, 0);
    EXPECT_EQ(empty.thumbnail->size(), QSize(32, 32));
    EXPECT_EQ(empty.thumbnail->minimumSize(), QSize(32, 32));

    struct row_t {
        QSize source;
        int scaleMode;
        QSize built, updated;
    };
    // Built at 80 logical pixels on the longer side; redrawn at 80 x scale.
    const row_t rows[] = {
        {{4000, 3000}, 2, {80, 60}, {80, 60}},
        {{4000, 3000}, 4, {80, 60}, {96, 72}},
        {{3000, 4000}, 4, {60, 80}, {72, 96}},
        {{400, 100}, 1, {80, 20}, {72, 18}},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.scaleMode);
        photoRecord_t photo("/p/a.jpg", row.source);
        // Although the scale is set before the tile is built, the first size ignores it;
        // updateThumbnail is what applies it.
        setSkinOptions(skinDark, row.scaleMode);
        imageItem tile(0, &photo.record, 0);
        EXPECT_EQ(tile.thumbnail->minimumSize(), row.built);
        tile.updateThumbnail(&photo.record);
        EXPECT_EQ(tile.thumbnail->minimumSize(), row.updated);
        // Equal minimum and maximum sizes pin the label, so a layout cannot stretch it.
        EXPECT_EQ(tile.thumbnail->maximumSize(), row.updated);
    }
}

TEST_F(imageItemTest, ExcludingCrossesOutAndReports)
{
    photoRecord_t photo("/p/a.jpg", QSize(400, 300));
    imageItem tile(0, &photo.record, 0);
    QSignalSpy state(&tile, &imageItem::itemStateChanged);
    // Reads the label's current pixmap on each call, so it sees every redraw. The grey of 128
    // fails the red > 180 test.
    auto redAt = [&](QPoint p) {
        const QColor c = tile.thumbnail->pixmap()->toImage().pixelColor(p);
        return c.red() > 180 && c.green() < 110 && c.blue() < 110;
    };
    // A 400 x 300 source becomes 80 x 60, which puts the centre at (40, 30). The point (20, 15)
    // checked below lies on the diagonal, as 20 * 60 / 80 = 15, while (1, 58) is in the lower left
    // corner that the cross must leave alone.
    const QPoint centre(40, 30), corner(1, 58);
    EXPECT_FALSE(redAt(centre));

    tile.includeBox->setChecked(false);
    // Exactly one signal also shows that the box started out checked, since clearing an unchecked
    // box emits nothing.
    ASSERT_EQ(state.count(), 1);
    EXPECT_EQ(state[0][0].toInt(), 7);
    EXPECT_EQ(state[0][1].toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(redAt(centre)) << "both strokes cross in the middle";
    EXPECT_TRUE(redAt(QPoint(40 - 20, 30 - 15)));
    EXPECT_FALSE(redAt(corner));
    tile.grab().save(folder + "/photoTileExcluded.png");

    tile.includeBox->setChecked(true);
    ASSERT_EQ(state.count(), 2);
    EXPECT_EQ(state[1][1].toInt(), int(Qt::Checked));
    // Including the photo again must bring back the plain picture, not draw over the crossed one.
    EXPECT_FALSE(redAt(centre));
}

TEST_F(imageItemTest, ExifTooltipAndRow)
{
    photoRecord_t photo("/p/IMG_5.jpg");
    imageItem tile(0, &photo.record, 0);
    const QString tip = tile.thumbnail->toolTip();
    const char *parts[] = {"<b><font size='4'><i>IMG_5.jpg</i></font></b><br>",
                           "<b>Camera: </b>Canon EOS 40D<br>",
                           "<b>ISO: </b>200<br>",
                           "<b>F-number: </b>8.0<br>",
                           "<b>AEB EV: </b>-2.00<br>",
                           "<b>Flash EV: </b>0.30<br>",
                           "<b>Timestamp: </b>2024:05:06 07:08:09<br>",
                           "<b>Focal length: </b>35 mm (35mm equivalent: 56 mm)<br>",
                           "<b>White balance: </b>Manual<br>"};
    for (const char *part : parts)
        EXPECT_TRUE(tip.contains(part)) << part << "\n" << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("<b>Light source: </b>?")) << "code 10 (cloudy) has no name";
    EXPECT_TRUE(tip.startsWith("<b><font size='4'><i>IMG_5.jpg</i></font></b><br><br><b>Camera"));
    // Two breaks follow the title and one ends each of the eight other lines in parts, which makes
    // ten; the eleventh belongs to text that parts does not list. The light source comes last and
    // has none.
    EXPECT_EQ(tip.count("<br>"), 11);

    QStringList texts;
    for (QLabel *label : exifLabels(tile))
        texts << label->text();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[1], "ISO 200");
    EXPECT_EQ(texts[2], "F 8.0");
    // The row shows the sum of both corrections, -2.0 + 0.3, while the tooltip lists them
    // separately.
    EXPECT_EQ(texts[3], "-1.70");
    EXPECT_EQ(exifLabels(tile)[3]->toolTip(), "AEB EV");

    struct row_t {
        int code;
        const char *name;
    };
    // Code 10 is a gap between two named codes, and values outside the table, even negative ones,
    // must give "?" as well.
    const row_t names[] = {{0, "?"},           {1, "Daylight"},
                           {2, "Fluorescent"}, {3, "Incandescent"},
                           {4, "Flash"},       {9, "Fine weather"},
                           {10, "?"},          {11, "Shade"},
                           {255, "?"},         {-1, "?"}};
    for (const row_t &row : names)
        EXPECT_EQ(lightSourceName(row.code), row.name) << row.code;
}

TEST_F(imageItemTest, HdrTilesByKind)
{
    struct row_t {
        const char *path;
        bool generated;
        bool exifShown;
    };
    // EXIF labels and the EV slider appear together, and only for a TIFF that was not generated;
    // the extension's case does not matter.
    const row_t rows[] = {
        {"/p/merged.tif", false, true}, {"/p/merged.hdr", false, false}, {"/p/merged.exr", false, false},
        {"/p/merged.TIF", false, true}, {"/p/result.tif", true, false},
    };
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.path);
        photoRecord_t photo(row.path);
        photo.record.isHdr = true;
        photo.record.isGeneratedHdr = row.generated;
        imageItem tile(0, &photo.record, 0);
        EXPECT_EQ(tile.includeBox, nullptr);
        ASSERT_NE(tile.nameLabel, nullptr);
        EXPECT_EQ(!exifLabels(tile).isEmpty(), row.exifShown);
        EXPECT_EQ(tile.evSlider != nullptr, row.exifShown);
        if (row.generated) {
            EXPECT_EQ(tile.thumbnail->toolTip(), "HDR");
            EXPECT_TRUE(tile.nameLabel->isHidden());
            EXPECT_TRUE(tile.nameLabel->underlineOnHover);
            QSignalSpy notice(&tile, &imageItem::hdrParamsChangedClicked);
            // The event goes directly to the label, so it arrives although the label is hidden.
            releaseAt(tile.nameLabel, Qt::LeftButton);
            EXPECT_EQ(notice.count(), 1);
        } else {
            EXPECT_EQ(tile.nameLabel->text(), QFileInfo(row.path).fileName());
            EXPECT_EQ(tile.thumbnail->toolTip().contains("Camera"), row.exifShown);
        }
    }
}

TEST_F(imageItemTest, EvSliderTypesBeyondDragRange)
{
    photoRecord_t photo("/p/a.jpg");
    imageItem tile(0, &photo.record, 0);
    ASSERT_NE(tile.evSlider, nullptr);
    const int m = tile.evSlider->multiplier;
    // The inner slider works in whole steps of 1 / m, so its ends at 6 * m stand for 6 EV.
    EXPECT_EQ(tile.evSlider->innerSlider->minimum(), -6 * m);
    EXPECT_EQ(tile.evSlider->innerSlider->maximum(), 6 * m);
    // isVisible() is true only when the parents are shown too, so the tile has to be on screen
    // before the spin box is checked.
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QTest::mouseClick(tile.evSlider->editableLabel, Qt::LeftButton);
    ASSERT_TRUE(tile.evSlider->spinBox->isVisible());
    tile.evSlider->spinBox->setValue(8);
    QTest::keyClick(tile.evSlider->spinBox, Qt::Key_Return);
    // The typed 8 is kept although dragging ends at 6. Typed and set values have a wider limit,
    // and -120 below stops at -99.
    EXPECT_DOUBLE_EQ(tile.evSlider->value(), 8.0);
    tile.evSlider->setValue(-120);
    EXPECT_DOUBLE_EQ(tile.evSlider->value(), -99.0);
}

TEST_F(imageItemTest, ClicksAndAction)
{
    photoRecord_t photo("/p/a.jpg");
    imageItem tile(0, &photo.record, 0);
    QSignalSpy selected(&tile, &imageItem::itemSelected);
    releaseAt(&tile, Qt::RightButton);
    releaseAt(&tile, Qt::MiddleButton);
    EXPECT_EQ(selected.count(), 0);
    releaseAt(&tile, Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 7);
    EXPECT_TRUE(tile.selectAction->isCheckable());
    EXPECT_EQ(tile.selectAction->property("id").toInt(), 7);
    // The action is a second way to select: it raises the same signal as a left click.
    tile.selectAction->trigger();
    EXPECT_EQ(selected.count(), 2);
}

TEST_F(imageItemTest, DeghostingTiles)
{
    photoRecord_t eraser("/p/Eraser");
    eraser.record.deghostEraserEntry = true;
    imageItem eraserTile(1, &eraser.record, 0);
    EXPECT_TRUE(exifLabels(eraserTile).isEmpty());
    ASSERT_NE(eraserTile.nameLabel, nullptr);
    EXPECT_EQ(eraserTile.nameLabel->text(), "Eraser");
    // pixmap() gives a null pointer for a label without a picture, so this is checked before
    // isNull(). The record has no thumbnail, so the eraser's picture comes from the tile itself.
    ASSERT_NE(eraserTile.thumbnail->pixmap(), nullptr);
    EXPECT_FALSE(eraserTile.thumbnail->pixmap()->isNull());
    EXPECT_EQ(eraserTile.colorSwatch, nullptr);

    photoRecord_t photo("/p/b.jpg");
    photo.record.ev = 1.5;
    imageItem photoTile(1, &photo.record, 0);
    ASSERT_NE(photoTile.colorSwatch, nullptr);
    EXPECT_TRUE(photoTile.colorSwatch->property("myFrame").toBool());
    // A deghosting photo has a single label, filled from record.ev, in place of the four of a
    // normal photo tile.
    ASSERT_EQ(exifLabels(photoTile).size(), 1);
    EXPECT_EQ(exifLabels(photoTile)[0]->text(), "EV 1.50");
    EXPECT_EQ(photoTile.evSlider, nullptr);
    EXPECT_EQ(photoTile.includeBox, nullptr);
}

TEST_F(imageItemTest, SelectedBandInPicture)
{
    photoRecord_t photo("/p/IMG_2.jpg", QSize(400, 300));
    for (bool onRight : {false, true}) {
        imageItem plain(0, &photo.record, 0);
        plain.resize(300, 110);
        const QImage before = grabTile(&plain, onRight ? "photoTile.png" : "photoTileUnselected.png");
        EXPECT_EQ(countPixels(before, before.rect(), isBandGreen), 0);

        imageItem tile(0, &photo.record, 0);
        tile.bandOnRight = onRight;
        tile.resize(300, 110);
        tile.setProperty("imageItemSelected", true);
        // Called by hand so that the style sheet is rebuilt with the selected property already
        // set. The handler gets a null event here and must not read it.
        tile.resizeEvent(nullptr);
        // The band is 7 pixels wide, given as a fraction of the 300-pixel tile; the same stop is
        // expected on either side.
        EXPECT_TRUE(tile.styleSheet().contains(QString("stop: %1 #189243").arg(7.0 / 300)));
        // Qt does not look at property selectors again when a dynamic property changes, so the
        // style has to be removed and applied anew.
        tile.style()->unpolish(&tile);
        tile.style()->polish(&tile);
        const QImage image = grabTile(&tile, onRight ? "photoTileSelectedRight.png" : "photoTileSelected.png");
        const int h = image.height();
        // Each strip is 5 pixels wide and stays 4 pixels clear of the top and bottom edges.
        const QRect left(1, 4, 5, h - 8), right(image.width() - 6, 4, 5, h - 8), middle(150, 4, 5, h - 8);
        // Three quarters of the strip are enough, which leaves room for what is drawn over the
        // band. At a height of 110 the strip has 5 * 102 = 510 pixels and more than 382 must be
        // green.
        EXPECT_GT(countPixels(image, onRight ? right : left, isBandGreen), 5 * (h - 8) * 3 / 4);
        EXPECT_EQ(countPixels(image, onRight ? left : right, isBandGreen), 0);
        EXPECT_EQ(countPixels(image, middle, isBandGreen), 0);
    }
}
