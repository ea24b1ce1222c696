#include "engine/lens/lensDetection.h"
#include "engine/image/imageInfo.h"
#include "engine/input/exiftoolDaemon.h"
#include "tests/image/projectTestFixture.h"
#include "tests/lens/lensTestSupport.h"

#include <QImage>

namespace
{

// A project with the real ExifTool process and the system's Lensfun data.
class detectionFixture : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        projectComponents().makeExiftool = savedComponents.makeExiftool;
        projectComponents().makeLensDatabase = [](const QString &, const QString &, bool *loaded) {
            return makeLensDatabase(scratchDir() + "/lensfun/data/db", scratchDir(), loaded);
        };
        projectComponents().deleteLensDatabase = deleteLensDatabase;
    }
    void addPhoto(const QString &path)
    {
        auto *photo = new imageInfo_t();
        photo->path = path;
        project->photos.add(photo);
    }
    int cameraIndex(const QString &model) const
    {
        const QList<lensfunCamera_t> &cameras = project->lensDatabase()->cameras;
        for (int i = 0; i < cameras.size(); ++i)
            if (cameras[i].model == model)
                return i;
        return -1;
    }
};

} // namespace

TEST_F(detectionFixture, RealPhotosAndAPhotoWithoutExif)
{
    if (QDir(systemLensfunFolder()).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << systemLensfunFolder().toStdString();
    REQUIRE_SAMPLE("brackets/ghost_hall_canon_t2i/IMG_0959.JPG");
    REQUIRE_SAMPLE("exif/Canon_40D.jpg");
    const QString bare = scratchDir() + "/no-exif.jpg";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(bare, "JPG"));

    makeProject();
    if (!project->exiftool || !project->exiftool->running)
        GTEST_SKIP() << "ExifTool is not available";
    ASSERT_GT(project->lensDatabase()->cameras.size(), 100);
    addPhoto(samplePath("brackets/ghost_hall_canon_t2i/IMG_0959.JPG"));
    addPhoto(samplePath("exif/Canon_40D.jpg"));
    addPhoto(bare);

    // Expected values as ExifTool prints them for these files and as Debian's data files name
    // the records.
    const struct {
        int photo, result;
        const char *camera, *lensModel, *lensMaker;
        double focal, aperture;
    } cases[] = {
        {0, 0, "Canon EOS REBEL T2i", "Canon EF-S 18-55mm f/3.5-5.6 IS", "Canon", 18, 5.6},
        {1, -1, "Canon EOS 40D", nullptr, "Generic", 135, 7.1},
        {2, -2, "Crop-factor 1.0 (Full Frame)", nullptr, "Generic", 0, 0},
    };
    const lensfunDb &db = *project->lensDatabase();
    // A photo without a lens of its own gets the first generic lens of the database, not one that
    // merely shares the word "Generic" with the text (that once gave the panoramic one).
    int firstGeneric = -1;
    for (int i = 0; i < db.lenses.size() && firstGeneric < 0; ++i)
        if (db.lenses[i].maker == "Generic")
            firstGeneric = i;
    ASSERT_GE(firstGeneric, 0);
    for (const auto &c : cases) {
        const lensDetection_t d = detectPhotoCameraAndLens(project.get(), c.photo, lensfunCamera_t(), true);
        EXPECT_EQ(d.result, c.result) << c.camera;
        ASSERT_GE(d.camera, 0) << c.camera;
        EXPECT_EQ(db.cameras[d.camera].model, c.camera);
        EXPECT_EQ(d.camera, cameraIndex(c.camera));
        ASSERT_GE(d.lens, 0) << c.camera;
        if (c.lensModel)
            EXPECT_EQ(db.lenses[d.lens].model, c.lensModel);
        else
            EXPECT_EQ(d.lens, firstGeneric) << db.lenses[d.lens].model.toStdString();
        EXPECT_EQ(db.lenses[d.lens].maker, c.lensMaker) << c.camera;
        EXPECT_TRUE(db.isLensCompatible(db.cameras[d.camera], db.lenses[d.lens])) << c.camera;
        EXPECT_DOUBLE_EQ(d.focal, c.focal) << c.camera;
        EXPECT_DOUBLE_EQ(d.aperture, c.aperture) << c.camera;
    }
    EXPECT_EQ(lensExifSourcePath(project.get(), 0), samplePath("brackets/ghost_hall_canon_t2i/IMG_0959.JPG"));
}

// Without ExifTool nothing is read: the full-frame camera with a generic lens, never a lens whose
// name merely holds an empty word (Debian's data has models with a trailing blank).
TEST_F(detectionFixture, NothingReadGivesTheGenericFallback)
{
    if (QDir(systemLensfunFolder()).entryList({"*.xml"}, QDir::Files).isEmpty())
        GTEST_SKIP() << "Lensfun data not installed in " << systemLensfunFolder().toStdString();
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
    makeProject();
    addPhoto(scratchDir() + "/missing.jpg");
    const lensDetection_t d = detectPhotoCameraAndLens(project.get(), 0, lensfunCamera_t(), true);
    EXPECT_EQ(d.result, -2);
    ASSERT_GE(d.camera, 0);
    EXPECT_EQ(project->lensDatabase()->cameras[d.camera].model, "Crop-factor 1.0 (Full Frame)");
    ASSERT_GE(d.lens, 0);
    EXPECT_EQ(project->lensDatabase()->lenses[d.lens].maker, "Generic");
    for (int i = 0; i < d.lens; ++i)
        EXPECT_NE(project->lensDatabase()->lenses[i].maker, "Generic") << "an earlier generic lens comes first";
}
