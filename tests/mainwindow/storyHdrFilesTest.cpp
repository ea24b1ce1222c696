// A photographer opens a finished HDR image instead of a bracket: the file dropped on the view, the
// HDR load options answered with Ok, and the tone-mapping stage with the picture in the view.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/input/imageLoader.h"
#include "gui/input/hdrLoadOptions.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/clickableLabel2.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/slider.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{
/// Width and height the file says it has.
QSize hdrFileSize(const QString &path)
{
    imageLoader loader;
    int w = 0, h = 0;
    double primaries[8];
    bool hasPrimaries = false;
    const bool ok = path.endsWith(".exr", Qt::CaseInsensitive)
                        ? loader.getOpenEXRinfo(path, &w, &h, primaries, &hasPrimaries)
                        : loader.getRadianceRGBEinfo(path, &w, &h, primaries, &hasPrimaries);
    return ok ? QSize(w, h) : QSize();
}
} // namespace

class hdrFilesStory : public windowStory
{
  protected:
    void TearDown() override
    {
        optionsAnswer.reset();
        windowStory::TearDown();
    }

    /// Answers the HDR load options as the user does: a click on their Ok button once they show.
    void answerHdrLoadOptions()
    {
        optionsAnswer = std::make_unique<QTimer>();
        QObject::connect(optionsAnswer.get(), &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<hdrLoadOptions *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->property("storyAnswered").toBool())
                return;
            dialog->setProperty("storyAnswered", true);
            ++optionsShown;
            QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        });
        optionsAnswer->start(50);
    }

    /// Drops the sample on the view, answers the options with Ok and checks the window at the
    /// tone-mapping stage; `pictureName` names the kept pictures.
    void openHdrFile(const QString &sample, const QString &pictureName);

    std::unique_ptr<QTimer> optionsAnswer;
    int optionsShown = 0;
};

void hdrFilesStory::openHdrFile(const QString &sample, const QString &pictureName)
{
    const QString path = samplePath("hdr/" + sample);
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample not present: " << path.toStdString();
    const QString fileName = QFileInfo(path).fileName();
    const QSize fileSize = hdrFileSize(path);
    ASSERT_TRUE(fileSize.isValid()) << "the file's header names its size";

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    answerHdrLoadOptions();
    ASSERT_NO_FATAL_FAILURE(dropFiles({path}));
    EXPECT_EQ(optionsShown, 1) << "the HDR load options were shown once and answered with Ok";

    // The load completes and tone mapping is prepared: the second processing tab, nothing running.
    ASSERT_TRUE(waitUntil([&] { return !window->loadPhoto.photosLoading; }, 60000))
        << "the load of the HDR file completes";
    ASSERT_TRUE(waitUntil([&] {
        return window->project->standing.tmPrepared() && !toneMappingBusy && !window->toneMapping.worker &&
               !window->toneMappingPreview.worker;
    })) << "the tone-mapping preparation ends";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(boxTexts.isEmpty()) << "no message box: " << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(window->processingTabs->currentIndex(), 1) << "the tone-mapping stage";

    // The window names the file: its photo row, and the status bar's photo count and image size.
    ASSERT_EQ(window->project->photos.size(), 1);
    EXPECT_TRUE(window->project->photos[0]->isHdr);
    ASSERT_EQ(window->photoItems.size(), 1);
    const imageItem *row = window->photoItems.first();
    ASSERT_NE(row->nameLabel, nullptr);
    // A name longer than the row ends in an ellipsis once the row is laid out; its tool tip holds it whole.
    const QString rowName = row->nameLabel->text();
    EXPECT_TRUE(rowName == fileName ||
                (rowName.endsWith(QChar(0x2026)) && rowName.size() > 1 && fileName.startsWith(rowName.chopped(1))))
        << "row: " << rowName.toStdString() << ", file: " << fileName.toStdString();
    EXPECT_TRUE(row->nameLabel->toolTip().contains(fileName)) << row->nameLabel->toolTip().toStdString();
    EXPECT_EQ(window->photoCountLabel->text(), "1");
    const QString size = QString("%1x%2").arg(fileSize.width()).arg(fileSize.height());
    EXPECT_TRUE(window->imageSizeLabel->text().startsWith(size + " "))
        << window->imageSizeLabel->text().toStdString() << ", file: " << size.toStdString();
    EXPECT_TRUE(window->windowTitle().startsWith("Lumetra")) << window->windowTitle().toStdString();

    // The view shows the tone-mapped picture, not a flat box.
    keepPicture(window->grab().toImage(), QString("story hdr file %1 window").arg(pictureName));
    const QRect area = imageRectInView();
    ASSERT_FALSE(area.isEmpty()) << "the view maps points into the image (else it shows the empty grey box)";
    const QImage shown = grabView().copy(area);
    keepPicture(shown, QString("story hdr file %1 view").arg(pictureName));
    EXPECT_GT(distinctColours(shown), 200) << "a picture, not a flat box";
    const QImage reference = fullRenderOfView(area.size());
    keepPicture(reference, QString("story hdr file %1 view (reference)").arg(pictureName));
    // The preview is tone-mapped at screen size, the reference at full size and then scaled: fine
    // texture differs (sharpening and local contrast work at their own scale), so the pictures are
    // compared at a quarter of their size, where an untone-mapped or flat view is far off.
    const QSize quarter = shown.size() / 4;
    EXPECT_LT(meanDifference(shown.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                             reference.scaled(quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
              5.0)
        << "the view shows the tone-mapped picture";
}

TEST_F(hdrFilesStory, radianceFileReachesTheToneMappingStage)
{
    openHdrFile("banterle_Bottles_Small_flat.hdr", "radiance");
}

TEST_F(hdrFilesStory, openExrFileReachesTheToneMappingStage)
{
    openHdrFile("frobisher_IMG_2601_Blend_float_zip.exr", "openexr");
}

TEST_F(hdrFilesStory, theLoadOptionsNoiseFilterReachesTheLocalContrastMask)
{
    const QString path = samplePath("hdr/banterle_Bottles_Small_flat.hdr");
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample not present: " << path.toStdString();
    // The local-contrast mask's noise filter takes what the HDR file's own noise filter did: nothing
    // when it was off, a mild filter when it was on.
    struct case_t {
        const char *setting;
        bool filtered;
    };
    for (const case_t &c : {case_t{"LoadHDR/NoiseFilter=false", false}, case_t{"LoadHDR/NoiseFilter=true", true}}) {
        SCOPED_TRACE(c.setting);
        optionsShown = 0;
        ASSERT_TRUE(startProgram({c.setting}));
        answerMessageBoxes();
        answerHdrLoadOptions();
        ASSERT_NO_FATAL_FAILURE(dropFiles({path}));
        ASSERT_TRUE(waitUntil([&] { return !window->loadPhoto.photosLoading; }, 60000));
        ASSERT_TRUE(waitUntil([&] {
            return window->project->standing.tmPrepared() && !toneMappingBusy && !window->toneMapping.worker &&
                   !window->toneMappingPreview.worker;
        }));
        EXPECT_EQ(optionsShown, 1);
        const lcOptions *options = window->toneMappingPanel->options;
        const double strength = options->strengthSlider->value(), softness = options->softnessSlider->value();
        if (c.filtered) {
            EXPECT_GT(strength, 0.0);
            EXPECT_LT(strength, 1.0) << "a mild filter, not the strongest";
            EXPECT_GT(softness, 0.0);
            EXPECT_LT(softness, 1.0);
        } else {
            EXPECT_EQ(strength, 0.0);
            EXPECT_EQ(softness, 0.0);
        }
        optionsAnswer.reset();
        stopProgram();
    }
}
