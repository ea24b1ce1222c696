// A photographer saving with the save options as they come: the camera's tags and a colour profile
// travel into the result. The bracket's JPEGs carry no profile of their own (many cameras write
// none), so the program reads them as sRGB, and a result kept in those colours must say so.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/builtinProfiles.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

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

class saveMetadataStory : public windowStory
{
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
