// A photographer saving with the save options as they come: the camera's tags and a colour profile
// travel into the result. The bracket's JPEGs carry no profile of their own (many cameras write
// none), so the program reads them as sRGB, and a result kept in those colours must say so.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/options/programOptions.h"
#include "gui/output/savePreprocessedDialog.h"
#include "gui/ui/pathEdit.h"
#include "tests/mainwindow/hiddenRunStory.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>

namespace
{
QString exiftoolPath()
{
    return QStandardPaths::findExecutable("exiftool");
}

/// The file's picture converted by ImageMagick from its embedded profile into `profile`, as a
/// colour-managed viewer shows it; null when ImageMagick cannot.
QImage shownThroughProfile(const QString &file, const QString &profile, const QString &folder)
{
    QString convert = QStandardPaths::findExecutable("convert-im6.q16");
    if (convert.isEmpty())
        convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty())
        return QImage();
    const QString out = folder + "/" + QFileInfo(file).fileName() + ".shown.png";
    QProcess tool;
    tool.start(convert, {file, "-profile", profile, "-depth", "8", "png:" + out});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return QImage();
    return QImage(out).convertToFormat(QImage::Format_RGB888);
}

QJsonObject exiftoolTags(const QString &path)
{
    QProcess tool;
    tool.start(exiftoolPath(), {"-j", "-n", path});
    if (!tool.waitForFinished(60000))
        return {};
    const QJsonArray files = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}
} // namespace

/// The XMP creators of a file as ExifTool lists them (one, or a list).
QStringList xmpCreators(const QJsonObject &tags)
{
    const QJsonValue creator = tags["Creator"];
    if (creator.isArray()) {
        QStringList names;
        for (const QJsonValue &name : creator.toArray())
            names << name.toString();
        return names;
    }
    return creator.isUndefined() ? QStringList() : QStringList{creator.toString()};
}

class saveMetadataStory : public windowStory
{
  protected:
    /// Program options ▸ Saving result ▸ "Artist (EXIF)" typed as a user does, and Ok.
    void setArtistInTheOptions(const QString &artist)
    {
        bool seen = false;
        whenReady([] { return qobject_cast<programOptions *>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      auto *d = qobject_cast<programOptions *>(QApplication::activeModalWidget());
                      seen = true;
                      QTabBar *tabs = d->tabs->tabBar();
                      QTest::mouseClick(tabs, Qt::LeftButton, {},
                                        tabs->tabRect(programOptions::pageSavingResult).center());
                      QTest::mouseClick(d->artistEdit, Qt::LeftButton);
                      QTest::keyClick(d->artistEdit, Qt::Key_A, Qt::ControlModifier);
                      QTest::keyClicks(d->artistEdit, artist);
                      QTest::mouseClick(d->okButton, Qt::LeftButton);
                  });
        chooseFromMenu(window->mainMenuBar, window->optionsAction);
        ASSERT_TRUE(seen) << "Options did not open the program options";
        ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 30000));
    }

    /// "Save as..." into target with the options as they come, waited for to its end.
    void saveAs(const QString &target)
    {
        answerSaveDialogs(target);
        clickAction(window->saveAsAction);
        ASSERT_TRUE(waitUntil([&] {
            return QFile::exists(target) && !window->savePhoto.worker && !QApplication::activeModalWidget() &&
                   pictureAtRest();
        }));
        EXPECT_FALSE(boxTexts.join("|").contains("EXIF transfer failed")) << boxTexts.join("|").toStdString();
    }
};

TEST_F(saveMetadataStory, aResultInThePhotosOwnColoursCarriesTheTagsAndTheProfileThePhotosWereReadWith)
{
    const QStringList photos =
        samplePhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"});
    if (photos.isEmpty())
        GTEST_SKIP() << "the ghost hall bracket is not in the samples";
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    for (const QString &photo : photos)
        ASSERT_FALSE(exiftoolTags(photo).contains("ProfileDescription")) << "the photos carry no profile";

    // "Leave as it is", metadata transfer and colour management: the options as a new user has them.
    ASSERT_TRUE(startProgram({"SavingResult/Format=0"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(photos));
    EXPECT_TRUE(boxTexts.join("|").contains("Assuming sRGB")) << "loading says how the photos are read";
    boxTexts.clear();

    const QString target = root + "/hall.jpg";
    window->saveResultSlot(false, nullptr, false, target);
    ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && !QApplication::activeModalWidget(); }));
    handlePostedEvents();
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_FALSE(boxTexts.join("|").contains("EXIF transfer failed")) << boxTexts.join("|").toStdString();

    const QJsonObject tags = exiftoolTags(target);
    EXPECT_EQ(tags["Model"].toString(), exiftoolTags(photos[1])["Model"].toString());
    const QJsonObject srgb = exiftoolTags(colorProfileFolder() + "/sRGB.icm");
    ASSERT_FALSE(srgb["ProfileDescription"].toString().isEmpty());
    EXPECT_EQ(tags["ProfileDescription"], srgb["ProfileDescription"]) << "labelled as the colours it was read in";
}

TEST_F(saveMetadataStory, aResultKeptInThePhotosColoursLooksAsTheViewWhenItsProfileIsApplied)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    // The frobisher JPEGs carry a profile named "sRGB" whose curve is a plain gamma of 1.93, so
    // their numbers are not sRGB numbers: the view converts them for the (sRGB) display, and a
    // result kept "as it is" holds the photos' numbers together with that profile.
    ASSERT_TRUE(startProgram({"SavingResult/Format=0", "SavingResult/TiffBitDepth=2"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket());
    const QRect area = imageRectInView();
    const QImage shown = grabView().copy(area).convertToFormat(QImage::Format_RGB888);
    keepPicture(shown, "story kept colours view");
    const QImage render = fullRenderOfView(QSize(window->project->width, window->project->height), false);
    ASSERT_FALSE(render.isNull());

    const QString display = colorProfileFolder() + "/sRGB.icm";
    for (const QString &name : {QString("frob_result.jpg"), QString("frob_result16.tif")}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = root + "/" + name;
        window->saveResultSlot(false, nullptr, false, target);
        ASSERT_TRUE(waitUntil([&] { return !window->savePhoto.worker && !QApplication::activeModalWidget(); }));
        ASSERT_TRUE(QFile::exists(target));
        EXPECT_EQ(exiftoolTags(target)["ProfileDescription"], exiftoolTags(sampleBracket()[1])["ProfileDescription"])
            << "the file says which colours its numbers are in";
        const QImage viewed = shownThroughProfile(target, display, root);
        if (viewed.isNull())
            GTEST_SKIP() << "reference program not usable: ImageMagick with colour profiles";
        keepPicture(viewed, "story kept colours " + name);
        ASSERT_EQ(viewed.size(), render.size());
        // The JPEG's own compression adds about a level and a half.
        const double tolerance = name.endsWith(".jpg") ? 3.0 : 1.5;
        EXPECT_LT(meanDifference(viewed, render), tolerance) << "the file is the full render the view is held against";
        const QImage small = viewed.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanDifference(small, shown), 6.0) << "a colour-managed viewer shows what the view shows";
    }
}

TEST_F(saveMetadataStory, theWindowsSaveWritesThePictureAndTagsOfAnAutomaticRunAndWarnsWhenTheTagsCannotCome)
{
    const QStringList samples = sampleBracket();
    if (samples.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    // Copies of the bracket: the last part of the story takes the photos the tags come from away.
    ASSERT_TRUE(QDir().mkpath(root + "/bracket"));
    QStringList photos;
    for (const QString &sample : samples) {
        photos << root + "/bracket/" + QFileInfo(sample).fileName();
        ASSERT_TRUE(QFile::copy(sample, photos.last()));
    }

    // The reference: the same bracket and preset through "--auto --hide", which makes no window.
    const QString preset = QCoreApplication::applicationDirPath() + "/built-in presets/default.lmsx";
    ASSERT_TRUE(QFileInfo(preset).isFile()) << preset.toStdString();
    const hiddenRunStory::autoRun_t hidden =
        hiddenRunStory::runAuto(root + "/hidden", true, QStringList{"--tm_settings=" + preset} + photos);
    ASSERT_EQ(hidden.status, 0) << hidden.err.toStdString();
    ASSERT_EQ(hidden.written.size(), 1) << hidden.written.join(", ").toStdString();
    const QString reference = hidden.out + "/" + hidden.written.first();

    // The photographer's window with the choices the automatic run takes (no alignment, a result in
    // sRGB), merging with the same sampling.
    qputenv("LUMETRA_SAMPLING_SEED", "1");
    ASSERT_TRUE(startProgram({"OpenSaveDialogs/Native=false", "GenerateHDR/AutoAlign=false", "SavingResult/Format=0",
                              "SavingResult/ConvertTo=1"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(photos));
    window->loadSettingsSlot(preset, true);
    ASSERT_TRUE(waitUntil([&] { return pictureAtRest(); }));
    boxTexts.clear();

    // "Save as..." with the options as they come: the same picture and the same tags.
    ASSERT_TRUE(QDir().mkpath(root + "/window"));
    const QString target = root + "/window/" + hidden.written.first();
    answerSaveDialogs(target);
    clickAction(window->saveAsAction);
    const auto saveEnded = [&](const QString &file) {
        return QFile::exists(file) && !window->savePhoto.worker && !QApplication::activeModalWidget() &&
               pictureAtRest();
    };
    ASSERT_TRUE(waitUntil([&] { return saveEnded(target); }));
    EXPECT_FALSE(boxTexts.join("|").contains("EXIF transfer failed")) << boxTexts.join("|").toStdString();
    const QImage automatic(reference), saved(target);
    ASSERT_FALSE(automatic.isNull());
    ASSERT_EQ(saved.size(), automatic.size());
    // The window's merge and first preview take their own course to the same picture: within a
    // level of the unattended run's on average.
    EXPECT_LT(
        meanDifference(saved.convertToFormat(QImage::Format_RGB888), automatic.convertToFormat(QImage::Format_RGB888)),
        1.0);
    // The same tags; the file sizes follow the pictures.
    const auto tagsBesidesSize = [](const QString &file) {
        QStringList lines = QString::fromUtf8(hiddenRunStory::tagsOf(file)).split('\n');
        lines.erase(
            std::remove_if(lines.begin(), lines.end(), [](const QString &line) { return line.contains("FileSize"); }),
            lines.end());
        return lines.join('\n').toStdString();
    };
    EXPECT_EQ(tagsBesidesSize(target), tagsBesidesSize(reference));
    EXPECT_TRUE(exiftoolTags(target).contains("Model")) << "the camera's tags came along";

    // The photos gone from their folder: the picture is still saved, and a box says that its tags
    // could not come along.
    for (const QString &photo : photos)
        ASSERT_TRUE(QFile::remove(photo));
    const QString untagged = root + "/window/untagged.jpg";
    answerSaveDialogs(untagged);
    clickAction(window->saveAsAction);
    ASSERT_TRUE(waitUntil([&] { return saveEnded(untagged); }));
    EXPECT_TRUE(boxTexts.contains("EXIF transfer failed.")) << boxTexts.join("|").toStdString();
    EXPECT_TRUE(QImage(untagged) == saved) << "the picture itself is saved as before";
    EXPECT_TRUE(exiftoolTags(untagged)["Model"].toString().isEmpty()) << "no camera tags without the photos";
    qunsetenv("LUMETRA_SAMPLING_SEED");
}

TEST_F(saveMetadataStory, theArtistSetInTheOptionsReachesTheNextSaveOfTheSameSession)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    ASSERT_TRUE(startProgram({"OpenSaveDialogs/Native=false", "SavingResult/Format=0", "SavingResult/Artist="}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(bracket));

    // The bracket: the Artist typed into the options after the photos came in, then "Save as...".
    ASSERT_NO_FATAL_FAILURE(setArtistInTheOptions("Test Artist"));
    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    const QString merged = root + "/out/bracket.jpg";
    ASSERT_NO_FATAL_FAILURE(saveAs(merged));
    const QJsonObject bracketTags = exiftoolTags(merged);
    EXPECT_EQ(bracketTags["Artist"].toString(), "Test Artist");
    EXPECT_EQ(xmpCreators(bracketTags), QStringList{"Test Artist"});

    // Changed again in the same session: the next save writes the new name.
    ASSERT_NO_FATAL_FAILURE(setArtistInTheOptions("Second Artist"));
    const QString again = root + "/out/again.jpg";
    ASSERT_NO_FATAL_FAILURE(saveAs(again));
    const QJsonObject againTags = exiftoolTags(again);
    EXPECT_EQ(againTags["Artist"].toString(), "Second Artist");
    EXPECT_EQ(xmpCreators(againTags), QStringList{"Second Artist"});
}

// A JPEG developed from a RAW photo in the session where the Artist was typed into the options:
// the photo dropped, its RAW dialog and then "LDR enhancement" in "Generate HDR" answered as a user
// does, "Save as...". Both dialogs wait in their own event loops, so they are answered from there.
TEST_F(saveMetadataStory, aJpegDevelopedFromARawPhotoCarriesTheArtistSetInTheSameSession)
{
    const QStringList raw = samplePhotos("raw", {"nikon_d1.nef"});
    if (raw.isEmpty())
        GTEST_SKIP() << "the Nikon D1 RAW photo is not in the samples";
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    ASSERT_TRUE(startProgram({"OpenSaveDialogs/Native=false", "SavingResult/Format=0",
                              "SavingResult/Artist=", "LoadRAW/AutoPreview=false"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(setArtistInTheOptions("Raw Artist"));

    bool rawDialogSeen = false, enhanceClicked = false;
    whenReady(
        [] {
            auto *dialog = qobject_cast<rawLoadOptions *>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible() && dialog->okButton->isEnabled();
        },
        [&] {
            rawDialogSeen = true;
            QTest::mouseClick(qobject_cast<rawLoadOptions *>(QApplication::activeModalWidget())->okButton,
                              Qt::LeftButton);
        });
    generateHDR *generate = window->generateHdrDialog;
    whenReady(
        [generate] {
            return generate->isVisible() && generate->ldrButton->isVisible() && generate->ldrButton->isEnabled();
        },
        [&] {
            enhanceClicked = true;
            QTest::mouseClick(generate->ldrButton, Qt::LeftButton);
        });
    ASSERT_NO_FATAL_FAILURE(dropFiles(raw));
    ASSERT_TRUE(waitUntil([&] { return enhanceClicked && window->project->standing.tmPrepared() && pictureAtRest(); }))
        << "the RAW photo is developed to the tone-mapping stage";
    EXPECT_TRUE(rawDialogSeen) << "the RAW dialog came up with the photo";
    ASSERT_TRUE(settle());

    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    const QString developed = root + "/out/raw.jpg";
    ASSERT_NO_FATAL_FAILURE(saveAs(developed));
    const QJsonObject tags = exiftoolTags(developed);
    EXPECT_EQ(tags["Model"].toString(), exiftoolTags(raw[0])["Model"].toString()) << "the camera's tags came";
    EXPECT_EQ(tags["Artist"].toString(), "Raw Artist");
    EXPECT_EQ(xmpCreators(tags), QStringList{"Raw Artist"});
}

// The photos exported as JPEG XL and as HEIC, files ExifTool cannot add a profile to: each carries
// the camera's tags and the profile the photos were read with, and no warning comes.
TEST_F(saveMetadataStory, photosExportedAsJpegXlOrHeicCarryTheirTagsAndProfileWithoutAWarning)
{
    const QStringList photos =
        samplePhotos("brackets/ghost_hall_canon_t2i", {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"});
    if (photos.isEmpty())
        GTEST_SKIP() << "the ghost hall bracket is not in the samples";
    const QString djxl = QStandardPaths::findExecutable("djxl");
    if (exiftoolPath().isEmpty() || djxl.isEmpty())
        GTEST_SKIP() << "reference programs not installed: exiftool and djxl (libjxl-tools)";
    ASSERT_TRUE(startProgram({}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(photos));
    boxTexts.clear();
    QFile srgbFile(colorProfileFolder() + "/sRGB.icm");
    ASSERT_TRUE(srgbFile.open(QIODevice::ReadOnly));
    const QByteArray srgb = srgbFile.readAll();
    const QString model = exiftoolTags(photos[1])["Model"].toString();
    ASSERT_FALSE(model.isEmpty());

    for (const outputFormat_t format : {outputFormat_t::jpegXl, outputFormat_t::heic}) {
        SCOPED_TRACE(int(format));
        const QString folder = root + QString("/export%1").arg(int(format));
        ASSERT_TRUE(QDir().mkpath(folder));
        bool shown = false;
        whenReady([] { return qobject_cast<savePreprocessedDialog *>(QApplication::activeModalWidget()) != nullptr; },
                  [&] {
                      auto *d = qobject_cast<savePreprocessedDialog *>(QApplication::activeModalWidget());
                      shown = true;
                      d->saveTo->lineEdit->setText(folder);
                      d->formatCombo->setCurrentIndex(d->formatCombo->findData(int(format)));
                      QTest::mouseClick(d->pbSave, Qt::LeftButton);
                  });
        clickAction(window->savePreprocessedAction);
        ASSERT_TRUE(shown) << "the export dialog did not open";
        const QString suffix = format == outputFormat_t::heic ? "*.heic" : "*.jxl";
        ASSERT_TRUE(waitUntil([&] {
            return !window->savePreprocessed.worker && !QApplication::activeModalWidget() &&
                   QDir(folder).entryList({suffix}, QDir::Files).size() == photos.size();
        })) << QDir(folder).entryList().join(", ").toStdString();
        handlePostedEvents();
        EXPECT_FALSE(boxTexts.join("|").contains("EXIF transfer failed")) << boxTexts.join("|").toStdString();
        boxTexts.clear();
        for (const QString &name : QDir(folder).entryList({suffix}, QDir::Files)) {
            const QString file = folder + "/" + name;
            EXPECT_EQ(exiftoolTags(file)["Model"].toString(), model) << name.toStdString();
            QByteArray profile;
            if (format == outputFormat_t::heic) {
                QProcess tool;
                tool.start(exiftoolPath(), {"-b", "-icc_profile", file});
                ASSERT_TRUE(tool.waitForFinished(60000));
                profile = tool.readAllStandardOutput();
            } else {
                const QString icc = folder + "/" + name + ".icc";
                QProcess tool;
                tool.start(djxl, {file, folder + "/" + name + ".ppm", "--orig_icc_out=" + icc});
                ASSERT_TRUE(tool.waitForFinished(60000));
                QFile written(icc);
                if (written.open(QIODevice::ReadOnly))
                    profile = written.readAll();
            }
            EXPECT_TRUE(profile == srgb) << name.toStdString() << ": the profile the photos were read with";
        }
    }
}
