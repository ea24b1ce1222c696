/*
 * Checks the colours that icon tinting produces and the bucket cursor, a picture with a cross
 * drawn at its hot spot. The tests tint small flat templates or a built-in picture, then compare
 * single pixels or whole images for an icon state. The look (skin brightness and pixel ratio) is
 * process-wide, so it has to be set before an icon is requested, and the fixture restores the dark
 * look at ratio 1 after each test.
 */
#include "gui/core/tintedIcon.h"
#include "gui/core/skin.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QImage>

namespace
{
// A 4 x 4 template as the icon set draws them: all components equal to the unit value, opaque.
QString writeTemplate(int unit)
{
    // The unit is part of the name, so tests with the same unit overwrite one file with equal
    // content, and different units never collide.
    const QString path = QDir(scratchDir()).filePath(QString("template%1.png").arg(unit));
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(unit, unit, unit, 255));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QRgb stateColour(const QIcon &icon, QIcon::Mode mode)
{
    // The template is one flat colour, so a single inner pixel stands for the whole icon.
    return icon.pixmap(QSize(4, 4), mode).toImage().convertToFormat(QImage::Format_ARGB32).pixel(1, 1);
}

class tintedIconTest : public ::testing::Test
{
  protected:
    void TearDown() override { setIconAppearance(false, 1.0); }
};
} // namespace

TEST_F(tintedIconTest, greyInTheDarkSkin)
{
    setIconAppearance(false, 1.0);
    const QIcon icon = grayTintedIcon(writeTemplate(15));
    // The dark factor is 0.09375: 128 * 15 * 0.09375 = 180. Disabled gives 7 per template unit and
    // active 16, so the largest result, 16 * 15 = 240, still fits a byte without wrapping.
    EXPECT_EQ(stateColour(icon, QIcon::Normal), qRgba(180, 180, 180, 255));
    EXPECT_EQ(stateColour(icon, QIcon::Disabled), qRgba(105, 105, 105, 255));
    EXPECT_EQ(stateColour(icon, QIcon::Active), qRgba(240, 240, 240, 255));
    EXPECT_EQ(stateColour(icon, QIcon::Selected), qRgba(240, 240, 240, 255));
}

TEST_F(tintedIconTest, overflowWrapsAround)
{
    setIconAppearance(false, 1.0);
    const QIcon icon = tintedIcon(writeTemplate(51), QColor(140, 140, 160), 0);
    // Red and green: 140 * 51 * 0.09375 = 669.375, truncated to 669, and the low byte is 669 - 512
    // = 157. Blue: 765 - 512 = 253. Clamping would give 255 for all three.
    EXPECT_EQ(stateColour(icon, QIcon::Normal), qRgba(157, 157, 253, 255));
}

TEST_F(tintedIconTest, brightSkinColours)
{
    setIconAppearance(true, 1.0);
    const QString path = writeTemplate(15);
    // Grey stays as it is: 128 * 15 * 0.0234375 = 45.
    EXPECT_EQ(stateColour(grayTintedIcon(path), QIcon::Normal), qRgba(45, 45, 45, 255));

    // The warning colour becomes (212, 212, 85).
    const QRgb warning = stateColour(tintedIcon(path, QColor(150, 150, 128), 0), QIcon::Normal);
    // Products are truncated, not rounded: 74.5 gives 74 and 29.9 gives 29.
    EXPECT_EQ(warning, qRgba(int(212 * 15 * 0.0234375), int(212 * 15 * 0.0234375), int(85 * 15 * 0.0234375), 255));

    // A saturated green is darkened and then made more saturated.
    const QColor green(60, 200, 60);
    // Darkening takes the value from 200 to about 167, and the factor 1.2 below brings it back to
    // about 200. Saturation 140 / 200 = 0.7 times 5 is capped at 1, so the expected colour is
    // close to (0, 200, 0).
    const QColor darker = green.darker(120).toHsv();
    const QColor expected = QColor::fromHsvF(darker.hsvHueF(), std::min(1.0, darker.hsvSaturationF() * 5),
                                             std::min(1.0, darker.valueF() * 1.2));
    auto tint = [](int c) { return int(double(c) * (15 * 0.0234375)) & 0xff; };
    EXPECT_EQ(stateColour(tintedIcon(path, green, 0), QIcon::Normal),
              qRgba(tint(expected.red()), tint(expected.green()), tint(expected.blue()), 255));

    // Title-bar buttons: near black in the bright skin, (64, 64, 64) when disabled.
    const QIcon button = tintedIcon(path, green, 1);
    // 16 * 15 * 0.0234375 = 5.6 gives 5. The disabled state uses three times that factor: 64 * 15
    // * 0.0703125 = 67.5 gives 67.
    EXPECT_EQ(stateColour(button, QIcon::Normal), qRgba(tint(16), tint(16), tint(16), 255));
    EXPECT_EQ(stateColour(button, QIcon::Disabled),
              qRgba(int(64 * 15 * 0.0703125), int(64 * 15 * 0.0703125), int(64 * 15 * 0.0703125), 255));
}

TEST_F(tintedIconTest, bucketCursorCross)
{
    EXPECT_EQ(bucketCursorImagePath(1.0, false), ":/resources/cursors-new/bucket.png");
    EXPECT_EQ(bucketCursorImagePath(1.25, false), ":/resources/cursors-new/bucket@2x.png");
    EXPECT_EQ(bucketCursorImagePath(2.0, true), ":/resources/cursors-new/bucket-eraser@2x.png");

    const QCursor normal = bucketCursor(1.0, false);
    EXPECT_EQ(normal.hotSpot(), QPoint(30, 30));
    const QImage image = normal.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Stops the test before a pixel outside the image is read. Column 33 is the furthest one used,
    // already beyond the 32-pixel picture, so the cursor must be larger than its picture.
    ASSERT_GE(image.width(), 34);
    ASSERT_GE(image.height(), 34);
    EXPECT_EQ(image.pixel(30, 30), qRgba(255, 255, 255, 230));
    EXPECT_EQ(image.pixel(30, 28), qRgba(255, 255, 255, 230));
    EXPECT_EQ(image.pixel(29, 27), qRgba(0, 0, 0, 230));
    EXPECT_EQ(image.pixel(33, 31), qRgba(0, 0, 0, 230));
    EXPECT_EQ(qAlpha(image.pixel(27, 25)), 0);

    const QCursor hi = bucketCursor(1.25, true);
    const QImage hiImage = hi.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GE(hiImage.width(), 66);
    EXPECT_EQ(hiImage.pixel(60, 60), qRgba(255, 255, 255, 230));
    EXPECT_EQ(hiImage.pixel(65, 61), qRgba(0, 0, 0, 230));
    EXPECT_EQ(qAlpha(hiImage.pixel(56, 51)), 0);
    // A ratio of 1.25 takes the double-size picture, so the pixmap reports 2.0 and not the
    // requested 1.25.
    EXPECT_DOUBLE_EQ(hi.pixmap().devicePixelRatio(), 2.0);

    // The pictures themselves are built in: each loads, and its opaque pixels reach the cursor
    // away from the cross.
    for (const bool eraser : {false, true}) {
        for (const double ratio : {1.0, 2.0}) {
            const QImage picture(bucketCursorImagePath(ratio, eraser));
            ASSERT_FALSE(picture.isNull()) << bucketCursorImagePath(ratio, eraser).toStdString();
            EXPECT_EQ(picture.width(), ratio > 1 ? 64 : 32);
            const QImage cursor = bucketCursor(ratio, eraser).pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            // The same spot of the drawing at both sizes, with coordinates doubled for the
            // 64-pixel picture.
            const QPoint inside = ratio > 1 ? QPoint(24, 26) : QPoint(12, 13);
            EXPECT_EQ(qAlpha(cursor.pixel(inside)), 255);
            EXPECT_EQ(cursor.pixel(inside), picture.convertToFormat(QImage::Format_ARGB32).pixel(inside));
        }
    }
}

// Icons of the program's resources are tinted once per look: whatever look was asked for before,
// each one comes out as the same picture tinted afresh from a file would.
TEST_F(tintedIconTest, resourceIconsFollowTheLook)
{
    initSkinResources();
    const QString resource = ":/resources/default_m.png";
    const QString copy = QDir(scratchDir()).filePath("default_m.png");
    ASSERT_TRUE(QImage(resource).save(copy, "PNG"));
    // The third look repeats the first after a bright one, so an icon kept from the wrong skin
    // would show. The last three differ from the first in ratio, colour and mode alone.
    const struct {
        bool bright;
        double ratio;
        QColor colour;
        int mode;
    } looks[] = {
        {false, 1.0, QColor(128, 128, 128), 0}, {true, 1.0, QColor(128, 128, 128), 0},
        {false, 1.0, QColor(128, 128, 128), 0}, {false, 2.0, QColor(128, 128, 128), 0},
        {false, 1.0, QColor(90, 160, 90), 0},   {false, 1.0, QColor(128, 128, 128), 1},
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(look.bright ? "bright" : "dark");
        setIconAppearance(look.bright, look.ratio);
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
            const QImage kept = tintedIcon(resource, look.colour, look.mode).pixmap(QSize(16, 16), mode).toImage();
            const QImage fresh = tintedIcon(copy, look.colour, look.mode).pixmap(QSize(16, 16), mode).toImage();
            // Image equality does not cover the device pixel ratio, so it is compared separately.
            EXPECT_EQ(kept.devicePixelRatio(), fresh.devicePixelRatio());
            EXPECT_EQ(kept.convertToFormat(QImage::Format_ARGB32), fresh.convertToFormat(QImage::Format_ARGB32));
        }
    }
}
