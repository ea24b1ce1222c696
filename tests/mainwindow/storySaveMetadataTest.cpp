// A photographer saving with the save options as they come: the camera's tags and a colour profile
// travel into the result. The bracket's JPEGs carry no profile of their own (many cameras write
// none), so the program reads them as sRGB, and a result kept in those colours must say so.
#include "tests/mainwindow/windowStory.h"

#include "image/builtinProfiles.h"

#include <QApplication>
#include <QFile>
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
    idle(300);
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_FALSE(boxTexts.join("|").contains("EXIF transfer failed")) << boxTexts.join("|").toStdString();

    const QJsonObject tags = exiftoolTags(target);
    EXPECT_EQ(tags["Model"].toString(), exiftoolTags(photos[1])["Model"].toString());
    const QJsonObject srgb = exiftoolTags(colorProfileFolder() + "/sRGB.icm");
    ASSERT_FALSE(srgb["ProfileDescription"].toString().isEmpty());
    EXPECT_EQ(tags["ProfileDescription"], srgb["ProfileDescription"]) << "labelled as the colours it was read in";
}
