// The ".lmmx" ghost mask file: round trips, other photo orders and preview sizes, and every
// refusal, which leaves the current mask as it was.
#include "engine/hdr/ghostMaskFile.h"
#include "engine/hdr/antiGhost.h"
#include "tests/hdr/hdrFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace
{
// Fixture for tests that build a project with sizedProject, paint its mask and pass files in a
// temporary folder through writeGhostMaskFile and readGhostMaskFile. A test may call sizedProject
// again to stand for another project; mask() looks the buffer up at each call, so it follows the
// current one.
class ghostMaskFileTest : public hdrFixture
{
  protected:
    void SetUp() override
    {
        hdrFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no test works with a folder
        // that could not be made.
        ASSERT_TRUE(folder.isValid());
    }

    /// A project of the photos named names (ids in list order), sized width x height without its
    /// large working images.
    void sizedProject(int width, int height, const QStringList &names, int firstId = 0)
    {
        // Width and height have to be set before makePreviewPyramid, as the preview size that
        // paintCodes and maskCopy rely on comes from them.
        makeProject();
        project->width = width;
        project->height = height;
        ASSERT_TRUE(project->makePreviewPyramid());
        for (int k = 0; k < names.size(); ++k) {
            auto *photo = new imageInfo_t;
            // The ids decide the codes in the mask: a photo's code is its id + 1, so firstId 5
            // gives codes 6, 7, 8.
            photo->id = firstId + k;
            photo->path = "/photos/" + names[k];
            photo->used = true;
            project->photos.add(photo);
        }
    }

    uint8_t *mask() { return project->images.ghostMask.levels[0].ucData; }
    int64_t previewPixels() const { return int64_t(project->previewWidth) * project->previewHeight; }
    // A copy by value, so it stays usable as a reference after the mask is overwritten or the
    // project is replaced.
    std::vector<uint8_t> maskCopy() { return std::vector<uint8_t>(mask(), mask() + previewPixels()); }

    /// Fills the mask with the photos' codes in bands and some zeros.
    void paintCodes()
    {
        for (int64_t i = 0; i < previewPixels(); ++i) {
            // Runs of seven pixels cycle through 0 and the photos in list order, ignoring row
            // ends. With three photos, pixels 0-6 are zero, 7-13 hold the first photo's code,
            // 21-27 the third's, and 28 starts at zero again.
            const int k = int((i / 7) % (project->photos.size() + 1));
            mask()[i] = k == 0 ? 0 : uint8_t(ghostPhotoCode(project->photos[k - 1]->id));
        }
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.path() + "/" + name;
        // The local QFile closes on return, which flushes the bytes before a test opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // EXPECT rather than ASSERT, because the fatal form can only be used in functions that
        // return void.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The X's are replaced by random characters, and the folder is deleted with its contents when
    // the fixture is destroyed.
    QTemporaryDir folder{scratchDir() + "/maskXXXXXX"};
};
} // namespace

TEST_F(ghostMaskFileTest, RoundTripWritesTheLayoutAndReadsItBack)
{
    // Starting at id 5 separates code from list position: a writer that stored 1, 2, 3 would fail
    // the header comparison.
    sizedProject(600, 400, {"IMG_0001.CR2", "IMG_0002.CR2", "IMG_0003.CR2"}, 5);
    paintCodes();
    const std::vector<uint8_t> painted = maskCopy();
    const QString path = folder.path() + "/mask.lmmx";
    QString error;
    ASSERT_TRUE(writeGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    const QByteArray header = "Lumetra 3.20, anti-ghosting mask\nFile version = 3\nSize = 600 x 400\n"
                              "Compression = 0\nImage count = 3\n\"IMG_0001.CR2\" 6\n\"IMG_0002.CR2\" 7\n"
                              "\"IMG_0003.CR2\" 8\n\n";
    const QByteArray bytes = readAll(path);
    // The empty line ends the header, and one byte per preview pixel follows at once: 240000 bytes
    // here.
    ASSERT_EQ(bytes.size(), header.size() + 600 * 400);
    EXPECT_EQ(bytes.left(header.size()), header);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + header.size(), bytes.end()), painted);

    // Cleared first, so a read that reports success without filling the mask is caught.
    std::fill(mask(), mask() + previewPixels(), 0);
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    EXPECT_EQ(maskCopy(), painted);
}

TEST_F(ghostMaskFileTest, CodesFollowThePhotosByNameInAnyOrderAndCase)
{
    sizedProject(300, 200, {"a.jpg", "B.jpg", "c.jpg", "gone.jpg"});
    paintCodes();
    const std::vector<uint8_t> painted = maskCopy();
    const QString path = folder.path() + "/order.lmmx";
    QString error;
    ASSERT_TRUE(writeGhostMaskFile(path, project.get(), &error));
    // Another project: other order, other ids, other case, one photo from a project file, one
    // photo missing.
    sizedProject(300, 200, {"C.JPG", "b.jpg-lmpx", "A.jpg"}, 40);
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    // Indexed by the old code. Old code 1 (a.jpg) becomes 43 because A.jpg now has id 42; codes 2
    // and 3 become 42 and 41. Code 4 belonged to gone.jpg, which has no counterpart, so its pixels
    // turn to 0.
    const int oldToNew[5] = {0, ghostPhotoCode(42), ghostPhotoCode(41), ghostPhotoCode(40), 0};
    for (int64_t i = 0; i < previewPixels(); ++i) {
        const int k = painted[size_t(i)]; // old codes are ids 0..3 + 1
        ASSERT_EQ(mask()[i], oldToNew[k]) << i;
    }
}

TEST_F(ghostMaskFileTest, MasksOfOtherPreviewSizesAreRescaledOrRefused)
{
    // 6000 x 4000: preview divisor 3, preview 2000 x 1334.
    sizedProject(6000, 4000, {"p1.jpg", "p2.jpg"});
    ASSERT_EQ(project->previewDivisor, 3);
    ASSERT_EQ(project->previewWidth, 2000);
    // 4000 / 3 is 1333.3, so the preview height rounds up.
    ASSERT_EQ(project->previewHeight, 1334);
    // A file drawn at 1200 x 800 (divisor 5) with a pattern that tells pixels apart.
    QByteArray bytes = "Lumetra 3.20, anti-ghosting mask\nFile version = 3\nSize = 1200 x 800\nCompression = 0\n"
                       "Image count = 2\n\"p1.jpg\" 1\n\"p2.jpg\" 2\n\n";
    std::vector<uint8_t> file(1200 * 800);
    // Blocks three pixels wide and two high, so a shift in either direction shows: (0,0) holds 0,
    // (3,0) holds 1 and (3,2) holds 2.
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x)
            file[size_t(y * 1200 + x)] = uint8_t(((x / 3) + (y / 2)) % 3); // codes 0, 1, 2
    bytes.append(reinterpret_cast<const char *>(file.data()), int(file.size()));
    const QString path = write("small.lmmx", bytes);
    QString error;
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    for (int y = 0; y < 1334; y += 7)
        for (int x = 0; x < 2000; x += 5) {
            // The scale is the ratio of the divisors, 3 / 5, rounded down. Preview pixel (1995,
            // 1330) reads file pixel (1197, 798).
            const int fx = std::min(3 * x / 5, 1199), fy = std::min(3 * y / 5, 799);
            ASSERT_EQ(mask()[y * 2000 + x], file[size_t(fy * 1200 + fx)]) << x << "," << y;
        }

    // A mask of this 6000 x 4000 project offered to a 3000 x 2000 one is refused.
    const QString big = folder.path() + "/big.lmmx";
    ASSERT_TRUE(writeGhostMaskFile(big, project.get(), &error));
    sizedProject(3000, 2000, {"p1.jpg", "p2.jpg"});
    // The photos here have codes 1 and 2, so a 3 cannot come from the file and even a partial
    // write would be noticed.
    std::fill(mask(), mask() + previewPixels(), 3);
    EXPECT_FALSE(readGhostMaskFile(big, project.get(), &error));
    EXPECT_EQ(error, "Wrong size! Mask does not fit this image.");
    EXPECT_EQ(maskCopy(), std::vector<uint8_t>(size_t(previewPixels()), 3));
}

TEST_F(ghostMaskFileTest, NamesWithQuotesLineBreaksOrManyBytesStayReadable)
{
    const QString longName = QString(300, QChar('n')) + ".tif";
    sizedProject(200, 100, {"say \"cheese\".jpg", "two\r\nlines.jpg", longName});
    paintCodes();
    const std::vector<uint8_t> painted = maskCopy();
    const QString path = folder.path() + "/names.lmmx";
    QString error;
    ASSERT_TRUE(writeGhostMaskFile(path, project.get(), &error));
    const QByteArray bytes = readAll(path);
    // A quote delimits the name in the header and a line break ends its line, so each such
    // character is written as one underscore; "\r\n" gives two.
    EXPECT_TRUE(bytes.contains("\"say _cheese_.jpg\" 1\n"));
    EXPECT_TRUE(bytes.contains("\"two__lines.jpg\" 2\n"));
    std::fill(mask(), mask() + previewPixels(), 0);
    // The project still holds the raw names while the file holds the altered ones, so this load
    // succeeds only if both are brought to the same form before comparing.
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    EXPECT_EQ(maskCopy(), painted);
    // Each name on its own: the long one alone still matches.
    sizedProject(200, 100, {longName});
    // Two of the file's three names have no photo here; one match is enough for the file to be
    // accepted.
    ASSERT_TRUE(readGhostMaskFile(path, project.get(), &error)) << error.toStdString();
    EXPECT_EQ(mask()[7 * 3], 1); // third band: the long name's code 3 became this project's 1
}

TEST_F(ghostMaskFileTest, BadFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    sizedProject(300, 200, {"a.jpg", "b.jpg"});
    paintCodes();
    const QString good = folder.path() + "/good.lmmx";
    QString error;
    ASSERT_TRUE(writeGhostMaskFile(good, project.get(), &error));
    const QByteArray valid = readAll(good);
    const std::vector<uint8_t> before = maskCopy();

    // Each call edits a fresh copy of the valid file, so a row differs from it in one place. If
    // the text to replace were absent, the file would load and the row would fail.
    auto replaced = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray copy = valid;
        return copy.replace(from, to);
    };
    // A fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 random(17);
    QByteArray garbage(5000, '\0');
    for (char &c : garbage)
        c = char(random() % 256);
    const QString failedRead = "Failed to read file: %1.";
    // The expected message also tells which check refused the file. The huge size is reported as a
    // wrong size rather than as missing data, while garbage and an empty file, having no usable
    // names, end at the name comparison.
    struct row_t {
        const char *name;
        QByteArray bytes;
        QString message; // %1 stands for the path
    } rows[] = {
        {"version 2", replaced("File version = 3", "File version = 2"), "Unsupported file version."},
        {"version text", replaced("File version = 3", "File version = x"), "Unsupported file version."},
        {"size unreadable", replaced("Size = 300 x 200", "Size = 300 by 200"),
         "Wrong size! Mask does not fit this image."},
        {"size huge", replaced("Size = 300 x 200", "Size = 40000 x 40000"),
         "Wrong size! Mask does not fit this image."},
        {"count 0", replaced("Image count = 2", "Image count = 0"), "Unsupported file version.\n\n(Bad image count)"},
        {"count 201", replaced("Image count = 2", "Image count = 201"),
         "Unsupported file version.\n\n(Bad image count)"},
        {"code 0", replaced("\"b.jpg\" 2", "\"b.jpg\" 0"), "Unsupported file version.\n\n(Bad data)"},
        {"code 256", replaced("\"b.jpg\" 2", "\"b.jpg\" 256"), "Unsupported file version.\n\n(Bad data)"},
        {"no closing quote", replaced("\"b.jpg\" 2", "\"b.jpg 2"), "Unsupported file version.\n\n(Bad data)"},
        {"other photos", replaced("\"a.jpg\" 1\n\"b.jpg\" 2", "\"x.jpg\" 1\n\"y.jpg\" 2"),
         "Deghosting mask is not suitable for the current image sequence. File names do not match."},
        {"truncated data", valid.left(valid.size() - 1000), failedRead},
        {"header only", valid.left(valid.indexOf("\n\n") + 2), failedRead},
        {"no size line", replaced("Size = 300 x 200\n", ""), failedRead},
        {"garbage", garbage,
         "Deghosting mask is not suitable for the current image sequence. File names do not match."},
        {"empty", QByteArray(),
         "Deghosting mask is not suitable for the current image sequence. File names do not match."},
    };
    for (const row_t &r : rows) {
        const QString path = write(QString("bad_%1.lmmx").arg(r.name).replace(' ', '_'), r.bytes);
        // Neighbouring rows share messages, so text left from the row before could otherwise pass
        // for this row's.
        error.clear();
        EXPECT_FALSE(readGhostMaskFile(path, project.get(), &error)) << r.name;
        EXPECT_EQ(error, QString(r.message).arg(path)) << r.name << ": " << error.toStdString();
        // Fatal, unlike the two checks above: later rows compare with the same mask, so one change
        // would make them all fail.
        ASSERT_EQ(maskCopy(), before) << r.name;
    }
    // A file that does not exist, and a folder where a file is to be written.
    EXPECT_FALSE(readGhostMaskFile(folder.path() + "/none.lmmx", project.get(), &error));
    EXPECT_EQ(error, failedRead.arg(folder.path() + "/none.lmmx"));
    // The path is an existing directory, which cannot be opened as a file for writing.
    EXPECT_FALSE(writeGhostMaskFile(folder.path(), project.get(), &error));
    EXPECT_EQ(error, QString("Failed to write to file: %1.").arg(folder.path()));
    // A version line is not required: the good file without it still loads.
    QByteArray noVersion = valid;
    noVersion.replace("File version = 3\n", "");
    // The mask still equals the expected result after all those refusals, so it is cleared to show
    // that this load fills it.
    std::fill(mask(), mask() + previewPixels(), 0);
    EXPECT_TRUE(readGhostMaskFile(write("noversion.lmmx", noVersion), project.get(), &error)) << error.toStdString();
    EXPECT_EQ(maskCopy(), before);
}
