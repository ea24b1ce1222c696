// A photographer tries 3D LUTs on a picture: real .cube files in the import folder (a look without
// extras, one with its own domain, two with a 1D shaper before the 3D table) show their looks in
// the browser, a grey look turns the picture grey, a damaged file is refused with the reason and
// changes nothing, and going back to the start of the edit history takes the LUT off the picture.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "gui/mainwindow/historyItem.h"
#include "gui/tonemap/lutGroup.h"
#include "gui/tonemap/lutSelectTool.h"
#include "gui/tonemap/selectedLut.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/presetItem.h"
#include "gui/ui/presetThumbnailItem.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>

namespace
{
class lutStory : public windowStory
{
  protected:
    lutItem *tile(const QString &path) const
    {
        for (lutItem *item : window->lutSelector->items)
            if (item->path == path)
                return item;
        return nullptr;
    }
    QString layerLut() const { return window->project->tm.layerSettings[0].lutPath; }
    /// The picture the view shows, once every render has ended.
    QImage settledPicture(const QRect &area)
    {
        EXPECT_TRUE(waitUntil([&] { return pictureAtRest() && !window->lutThumbs.worker; }));
        return grabView().copy(area);
    }
    /// Mean spread between the largest and smallest channel of each pixel (0 for a grey picture).
    static double colourSpread(const QImage &picture)
    {
        double sum = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb c = picture.pixel(x, y);
                sum += std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
            }
        return sum / (double(picture.width()) * picture.height());
    }
    QStringList historyTexts() const
    {
        QStringList texts;
        for (int i = 0; i < window->historyList->count(); ++i)
            texts << static_cast<historyItem *>(window->historyList->itemWidget(window->historyList->item(i)))->text();
        return texts;
    }
};
} // namespace

TEST_F(lutStory, looksWithDomainsAndShapersABrokenFileAndTheWayBack)
{
    const QStringList samples = {"colour_iridas_eotf_sRGB_3D8_domain.cube",
                                 "colour_resolve_LogC_Video_1Dshaper_3D4.cube",
                                 "colour_resolve_3D3_with_shaper_input_range.cube", "obs_grayscale_3D32.cube"};
    for (const QString &name : samples)
        if (!QFile::exists(samplePath("luts/" + name)))
            GTEST_SKIP() << "sample LUT missing: " << name.toStdString();
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";

    // The user's import folder holds the samples and a download that broke off half-way.
    const QString imports = root + "/user/3dLUT-imports";
    ASSERT_TRUE(QDir().mkpath(imports));
    for (const QString &name : samples)
        ASSERT_TRUE(QFile::copy(samplePath("luts/" + name), imports + "/" + name));
    QFile whole(samplePath("luts/obs_grayscale_3D32.cube")), broken(imports + "/broken_download.cube");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && broken.open(QIODevice::WriteOnly));
    broken.write(whole.read(whole.size() / 2));
    broken.close();

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());

    // A preset chosen on its tile.
    QTabBar *toolTabs = window->toolsTabs->tabBar();
    QTest::mouseClick(toolTabs, Qt::LeftButton, {}, toolTabs->tabRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return !window->presetThumbs.worker; })) << "the thumbnail job ends";
    presetItem *preset = nullptr;
    for (presetItem *t : window->presetItems)
        if (t->id != lastUsedPresetId && !preset)
            preset = t;
    ASSERT_NE(preset, nullptr);
    window->presetScroll->ensureWidgetVisible(preset);
    QTest::mouseClick(preset->thumbnailLabel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest() && !window->toneMappingPreview.worker; }));
    ASSERT_TRUE(preset->property("imageItemSelected").toBool());

    // The browser opens below the view with a tile per file; every readable look is drawn, the
    // broken one grey. Only looking at the looks leaves the chosen preset chosen.
    QTest::mouseClick(window->lutPanel->selectedLutRow->openButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->lutSelector->isVisible() && tile("broken_download.cube"); }));
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest() && !window->lutThumbs.worker; }));
    EXPECT_TRUE(preset->property("imageItemSelected").toBool()) << "the preset tile stays selected";
    EXPECT_EQ(window->project->tm.layerSettings[0].presetId, preset->id);
    const QRect area = imageRectInView();
    ASSERT_FALSE(area.isEmpty());
    const QImage original = settledPicture(area);
    keepPicture(original, "story lut 1 without lut");
    ASSERT_GT(colourSpread(original), 8.0) << "a picture in colour";
    for (const QString &name : samples) {
        lutItem *item = tile(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_GT(distinctColours(item->thumbnailImage), 20) << name.toStdString() << ": its look is drawn";
    }
    EXPECT_LE(distinctColours(tile("broken_download.cube")->thumbnailImage), 2) << "a grey tile";

    // The grey look.
    QTest::mouseClick(tile("obs_grayscale_3D32.cube"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return layerLut() == "obs_grayscale_3D32.cube"; }, 10000));
    const QImage grey = settledPicture(area);
    keepPicture(grey, "story lut 2 grey look");
    EXPECT_LT(colourSpread(grey), 2.0) << "the picture turned grey";

    // Each file with a domain or a shaper changes the picture in a way of its own.
    QImage previous = grey;
    for (const QString &name : samples.mid(0, 3)) {
        QTest::mouseClick(tile(name), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return layerLut() == name; }, 10000)) << name.toStdString();
        const QImage look = settledPicture(area);
        keepPicture(look, "story lut 3 " + name);
        EXPECT_GT(meanDifference(look, previous), 2.0) << name.toStdString();
        EXPECT_GT(meanDifference(look, original), 2.0) << name.toStdString();
        previous = look;
    }
    EXPECT_TRUE(historyTexts().last().contains(samples[2])) << historyTexts().join(" | ").toStdString();

    // The broken file: its reason is told, the picture, the layer and the history stay.
    const QStringList historyBefore = historyTexts();
    const int boxesBefore = boxTexts.size();
    QTest::mouseClick(tile("broken_download.cube"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return boxTexts.size() > boxesBefore; }, 10000)) << "the failure is told";
    const QString told = boxTexts.last();
    EXPECT_TRUE(told.contains("broken_download.cube")) << told.toStdString();
    EXPECT_TRUE(told.contains("not a 3d LUT")) << told.toStdString();
    EXPECT_FALSE(told.contains("rights")) << told.toStdString();
    const QImage afterBroken = settledPicture(area);
    EXPECT_EQ(layerLut(), samples[2]);
    EXPECT_EQ(historyTexts(), historyBefore);
    EXPECT_LT(meanDifference(afterBroken, previous), 0.5);

    // Back to the start of the history: the picture without any LUT.
    QListWidget *history = window->historyList;
    int start = -1;
    for (int i = 0; i < history->count(); ++i)
        if (static_cast<historyItem *>(history->itemWidget(history->item(i)))->startingPoint)
            start = i;
    ASSERT_GE(start, 0) << historyTexts().join(" | ").toStdString();
    QTest::mouseClick(history->viewport(), Qt::LeftButton, Qt::NoModifier,
                      history->visualItemRect(history->item(start)).center());
    ASSERT_TRUE(waitUntil([&] { return history->currentRow() == start; }, 5000));
    const QImage back = settledPicture(area);
    keepPicture(back, "story lut 4 back to start");
    EXPECT_TRUE(layerLut().isEmpty());
    EXPECT_LT(meanDifference(back, original), 1.0) << "the LUT left the picture";
    EXPECT_EQ(window->lutSelector->barNameLabel->text(), "-");
}
