/*
 * Checks how a skin and a scale mode turn raw style-sheet text, single colours and template icons
 * into what is shown. Most tests hand a short literal to applySkin with an explicit skin, mode and
 * DPI and compare the whole result, so text that must stay untouched is checked too. The test of
 * the compiled-in sheet takes the other route: it stores the options first and then reads the
 * finished sheet.
 */
#include "tests/ui/uiTestSupport.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using skinTest = uiTest;

TEST_F(skinTest, ScaleFactorPerMode)
{
    // Mode 0 follows the DPI, 144 / 96 = 1.5. Modes 1 to 4 have factors of their own, and the
    // unknown mode 7 falls back to 1.0.
    EXPECT_DOUBLE_EQ(uiScaleFor(0, 144), 1.5);
    EXPECT_DOUBLE_EQ(uiScaleFor(1, 144), 0.9);
    EXPECT_DOUBLE_EQ(uiScaleFor(2, 144), 1.0);
    EXPECT_DOUBLE_EQ(uiScaleFor(3, 144), 1.1);
    EXPECT_DOUBLE_EQ(uiScaleFor(4, 144), 1.2);
    EXPECT_DOUBLE_EQ(uiScaleFor(7, 144), 1.0);
}

TEST_F(skinTest, SizeTokensPerScale)
{
    const QString tokens = "SLIDER_HANDLE_MARGIN SLIDER_HANDLE_WIDTH TOOLBUTTON_SIZE "
                           "COMBOBOX_ITEM_MAX_HEIGHT STRONG_FONT_SIZE COMBOBOX_ITEM_ICON_WIDTH";
    struct row {
        int mode;
        double dpi;
        const char *expected;
    };
    // The tool button, for example, is 24 at factor 1.0 and 24 x 1.2 = 28.8, rounded to 29, in
    // mode 4. The last token, the icon width, stays 22.5 in modes 1 to 4 and differs only in the
    // 144 DPI row.
    const row rows[] = {
        {2, 96, "5 19 24 14 14 22.5"}, {4, 96, "6 23 29 17 17 22.5"},  {1, 96, "4 17 22 13 13 22.5"},
        {3, 96, "6 21 26 15 15 22.5"}, {0, 144, "8 29 36 21 21 33.5"},
    };
    for (const row &r : rows)
        EXPECT_EQ(applySkin(tokens, skinDark, r.mode, r.dpi), QString(r.expected)) << "mode " << r.mode;
}

TEST_F(skinTest, FontSizesScaleOnceAndOnlyWithQuotedFamily)
{
    const QString sheet = "a{font: 9px \"F\";} b{font: 11px \"F\";} c{font: 12px \"F\";} "
                          "d{font: 14px \"F\";} e{font: 10px \"F\";} f{width: 12px;} g{font: 19px \"F\";}";
    EXPECT_EQ(applySkin(sheet, skinDark, 2, 96), sheet);
    // A 9px font becomes 11px and must not then be matched again as 11px and grow to 13px. The
    // 10px font has no replacement, and the 12px width stays because no quoted family follows it.
    EXPECT_EQ(applySkin(sheet, skinDark, 4, 96),
              "a{font: 11px \"F\";} b{font: 13px \"F\";} c{font: 14px \"F\";} "
              "d{font: 17px \"F\";} e{font: 10px \"F\";} f{width: 12px;} g{font: 111px \"F\";}");
}

TEST_F(skinTest, DarkSkinLeavesColoursAndImages)
{
    const QString text = "color: #c8c8c8; image: url(:/resources/check.png); x: #ABCDEF;";
    EXPECT_EQ(applySkin(text, skinDark, 2, 96), text);
}

TEST_F(skinTest, HighContrastMapsOnlyTableColours)
{
    // #ABCDEF has no mapping, yet comes back in lower case, so even unmapped colours are written
    // anew in this skin.
    EXPECT_EQ(applySkin("#c8c8c8 #777777 #123456 #ABCDEF #92c292", skinDarkHighContrast, 2, 96),
              "#eeeeee #aaaaaa #123456 #abcdef #b2f2b2");
}

TEST_F(skinTest, BrightSkinColoursAndImages)
{
    const QString upper = adjustColorForSkin(QColor("#c8c8c8"), skinBright).name();
    // Lower-case #c8c8c8 has a fixed replacement, while the upper-case spelling goes through
    // adjustColorForSkin: the lookup depends on case.
    EXPECT_EQ(applySkin("#c8c8c8;#C8C8C8;#b33b30;#212121", skinBright, 2, 96), "#e8e8e8;" + upper + ";#b33b30;#aaaaaa");
    // A three-digit colour is no 7-character colour and is left alone.
    EXPECT_EQ(applySkin("color: #abc; x", skinBright, 2, 96), "color: #abc; x");
    EXPECT_EQ(applySkin("check.png down_arrow_hover.png menu-right-arrow-selected.png up_arrow.png", skinBright, 2, 96),
              "check2.png down_arrow_hover2.png menu-right-arrow-selected2.png up_arrow2.png");
}

TEST_F(skinTest, AdjustColourForBrightSkin)
{
    const QColor blue(40, 60, 200);
    EXPECT_EQ(adjustColorForSkin(blue, skinDark), blue);
    // A colour with chroma loses its alpha of 100 and becomes opaque, with saturation halved from
    // 0.8 to 0.4 and full value.
    const QColor chroma = adjustColorForSkin(QColor(40, 60, 200, 100), skinBright);
    EXPECT_EQ(chroma.alpha(), 255);
    EXPECT_NEAR(chroma.hsvSaturationF(), QColor(40, 60, 200).hsvSaturationF() * 0.5, 0.01);
    EXPECT_NEAR(chroma.valueF(), 1.0, 0.01);
    // A grey: lighter by 200 %, then each channel to the power 0.6; alpha kept.
    const QColor grey = adjustColorForSkin(QColor(64, 64, 64, 77), skinBright);
    // 64 doubles to 128, and (128 / 255) to the power 0.6 is about 0.66.
    EXPECT_NEAR(grey.redF(), std::pow(128 / 255.0, 0.6), 0.01);
    EXPECT_EQ(grey.alpha(), 77);
}

TEST_F(skinTest, TintWrapsLikeTheMessageIcons)
{
    // A template pixel of unit value 51 tinted with the information colour in a dark skin.
    QTemporaryDir dir;
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(51, 51, 51, 255));
    const QString path = dir.filePath("unit.png");
    ASSERT_TRUE(image.save(path));
    const QImage tinted = tintedIcon(path, QColor(140, 140, 160), 0).pixmap(2, 2).toImage();
    // Red and green: 140 x 51 x 0.09375 = 669, less 512 gives 157. Blue: 160 x 51 x 0.09375 = 765,
    // less 512 gives 253. Clamping would give 255 in all three.
    EXPECT_EQ(tinted.pixel(0, 0), qRgba(157, 157, 253, 255));
}

TEST_F(skinTest, StyleSheetIsCompiledInAndFullyRewritten)
{
    ASSERT_TRUE(QFile::exists(":/resources/style1-qt513.css"));
    // skinnedStyleSheet takes no arguments and reads these stored options, so they must be set
    // before it is called.
    setSkinOptions(skinBright, 4);
    const QString sheet = skinnedStyleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    for (const char *token : {"SLIDER_HANDLE", "TOOLBUTTON_SIZE", "COMBOBOX_ITEM", "STRONG_FONT_SIZE"})
        EXPECT_FALSE(sheet.contains(token)) << token;
    EXPECT_TRUE(sheet.contains("check2.png"));
    // Every picture the sheet names is a compiled-in resource.
    QRegularExpression url(":/resources/[A-Za-z0-9_@.-]+\\.png");
    auto it = url.globalMatch(sheet);
    while (it.hasNext()) {
        const QString name = it.next().captured(0);
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    }
}

TEST_F(skinTest, TitleButtonTintDisabledGrey)
{
    QTemporaryDir dir;
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(qRgba(10, 10, 10, 255));
    const QString path = dir.filePath("button.png");
    ASSERT_TRUE(image.save(path));
    const QIcon icon = tintedIcon(path, QColor(245, 245, 245), 1);
    // 245 x 10 x 0.09375 = 229 normal; mode 1 disables to (64, 64, 64): 64 x 10 x 0.0546875 = 35.
    EXPECT_EQ(icon.pixmap(1, 1, QIcon::Normal).toImage().pixel(0, 0), qRgba(229, 229, 229, 255));
    EXPECT_EQ(icon.pixmap(1, 1, QIcon::Disabled).toImage().pixel(0, 0), qRgba(35, 35, 35, 255));
}
