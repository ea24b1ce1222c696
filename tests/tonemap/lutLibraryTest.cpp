/*
 * Checks how the LUT library lists, filters, imports and removes .cube files, and how thumbnails
 * are drawn from them. The listing and import tests build small folder trees in a temporary
 * directory and compare names, order and contents. The picture tests write cube files from a grid
 * function and compare rendered pixels with an interpolation computed here on the same function.
 * The worker tests hand a job pointers to tile storage owned by the test, so that storage must
 * outlive the worker.
 */
#include "engine/tonemap/lutLibrary.h"
#include "engine/core/processGlobals.h"
#include "engine/image/imageInfo.h"
#include "engine/tonemap/lut3d.h"
#include "engine/tonemap/lutThumbWorker.h"
#include "tests/support/eventWait.h"
#include "tests/support/testSupport.h"
#include "tests/tonemap/tmProjectFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cmath>
#include <functional>

namespace
{

// Creates the parent folders first, so a test can name a nested file directly. The assertion
// returns from this helper only: a failed open is recorded, and the calling test goes on without
// the file.
void touch(const QString &path, const QByteArray &content = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// A .cube text of size n whose grid point (r, g, b) holds value(r, g, b); red varies fastest.
QByteArray cubeText(int n, const std::function<void(int, int, int, double *)> &value)
{
    QByteArray text = "TITLE \"made\"\nLUT_3D_SIZE " + QByteArray::number(n) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                double v[3];
                value(r, g, b, v);
                // Seventeen significant digits carry a double through text without loss, so the
                // expected values can be computed straight from the grid function.
                text += QByteArray::number(v[0], 'g', 17) + " " + QByteArray::number(v[1], 'g', 17) + " " +
                        QByteArray::number(v[2], 'g', 17) + "\n";
            }
    return text;
}

/// Textbook trilinear interpolation on the grid function: grid point i at input i / (n - 1).
double trilinear(int n, const std::function<void(int, int, int, double *)> &value, const double in[3], int ch)
{
    int lo[3], hi[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
        // For n = 9 an input of 0.55 gives t = 4.4: the lower point is 4, the upper 5 and the
        // fraction 0.4. Inputs outside 0..1 are held at the ends of the grid.
        const double t = std::clamp(in[c], 0.0, 1.0) * (n - 1);
        lo[c] = int(std::floor(t));
        // At input 1.0 with n = 9, t is 8, the last point, and there is no point 9 to read. Both
        // neighbours become 8 and the fraction is 0.
        hi[c] = std::min(lo[c] + 1, n - 1);
        f[c] = hi[c] == lo[c] ? 0.0 : t - lo[c];
    }
    double sum = 0.0;
    // Visits the eight corners of the cell. The weights are products of f or 1 - f per axis and
    // sum to 1, so a constant grid comes back unchanged.
    for (int dr = 0; dr < 2; ++dr)
        for (int dg = 0; dg < 2; ++dg)
            for (int db = 0; db < 2; ++db) {
                double v[3];
                value(dr ? hi[0] : lo[0], dg ? hi[1] : lo[1], db ? hi[2] : lo[2], v);
                sum += (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]) * v[ch];
            }
    return sum;
}

} // namespace

TEST(lutLibrary, manyFilesGiveTheFirst1024InCaseBlindOrderThenSortedByCode)
{
    QTemporaryDir dir;
    const QString imports = dir.path() + "/3dLUT-imports";
    // Case-blind order: Ab, B/ (UP.CUBE, x000..x099), f0000..f1399, Z0. The first 1,024 end at f0921;
    // a list sorted by character code before the cut would keep Z0 instead.
    touch(imports + "/Ab.cube");
    touch(imports + "/B/UP.CUBE");
    for (int i = 0; i < 100; ++i)
        touch(imports + QString::asprintf("/B/x%03d.cube", i));
    for (int i = 0; i < 1400; ++i)
        touch(imports + QString::asprintf("/f%04d.cube", i));
    touch(imports + "/Z0.cube");
    touch(imports + "/B/deep/y.cube"); // two levels down: never listed
    touch(imports + "/C/readme.txt");  // a folder without LUTs
    touch(imports + "/notes.txt");

    // Ab.cube, UP.CUBE, 100 x files and 922 f files make 1,024. This sequence also follows
    // character codes, so sorting after the cut leaves it as it stands.
    QStringList expected{"Ab.cube", "B/UP.CUBE"};
    for (int i = 0; i < 100; ++i)
        expected << QString::asprintf("B/x%03d.cube", i);
    for (int i = 0; i < 922; ++i)
        expected << QString::asprintf("f%04d.cube", i);
    const QStringList paths = listImportedLuts(imports);
    ASSERT_EQ(paths.size(), maxLutTiles);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(lutSubfoldersOf(paths), QStringList{"B"});
    EXPECT_TRUE(listImportedLuts(dir.path() + "/missing").isEmpty());
}

TEST(lutLibrary, finalOrderIsByCharacterCode)
{
    QTemporaryDir dir;
    for (const char *name : {"b.cube", "A.cube", "a/1.cube", "0.cube", "a0.cube"})
        touch(dir.path() + "/" + name);
    // Capitals before small letters, "/" before digits.
    EXPECT_EQ(listImportedLuts(dir.path()), (QStringList{"0.cube", "A.cube", "a/1.cube", "a0.cube", "b.cube"}));
}

TEST(lutLibrary, subfolderAndFilterRules)
{
    // The index decides how the folder text is read: 0 with "All" lets each path through, 1 with
    // "." admits top-level files, and 2 stands for a named folder. The filter is a case-blind
    // search in the whole relative path, so "WARM/s" finds Warm/Sun.cube across the slash. A tile
    // must pass both.
    struct row {
        const char *path;
        int index;
        const char *folder;
        const char *filter;
        bool visible;
    } rows[] = {
        {"Warm/Sun.cube", 0, "All", "", true},       {"Warm/Sun.cube", 0, "All", "sun", true},
        {"Warm/Sun.cube", 0, "All", "WARM/s", true}, {"Warm/Sun.cube", 0, "All", "cold", false},
        {"Warm/Sun.cube", 1, ".", "", false},        {"Top.cube", 1, ".", "", true},
        {"Top.cube", 2, "Warm", "", false},          {"Warm/Sun.cube", 2, "Warm", "x", false},
        {"Warm/Sun.cube", 2, "Warm", "", true},
    };
    for (const row &r : rows)
        EXPECT_EQ(lutTileVisible(r.path, r.index, r.folder, r.filter), r.visible)
            << r.path << " " << r.folder << " " << r.filter;
    EXPECT_EQ(lutSubfolderOf("Top.cube"), ".");
    // Folders come in order of first appearance, each once: Z is met before B and is not repeated
    // for Z/3.cube. A top-level file adds no entry.
    EXPECT_EQ(lutSubfoldersOf({"a.cube", "Z/1.cube", "B/2.cube", "Z/3.cube"}), (QStringList{"Z", "B"}));
}

TEST(lutLibrary, searchHistoryPushes)
{
    EXPECT_EQ(pushLutSearch({"Warm"}, "warm"), (QStringList{"warm", "Warm"})); // differs in case: both stay
    EXPECT_EQ(pushLutSearch({"a", "warm", "b"}, "warm"), (QStringList{"warm", "a", "b"}));
    EXPECT_EQ(pushLutSearch({"a"}, ""), (QStringList{"", "a"}));
    QStringList history;
    for (int i = 0; i < 21; ++i)
        history = pushLutSearch(history, QString::number(i));
    ASSERT_EQ(history.size(), maxLutSearches);
    EXPECT_EQ(history.first(), "20");
    EXPECT_EQ(history.last(), "1"); // "0", the oldest, fell off
}

TEST(lutLibrary, folderNameLimits)
{
    // 48 characters is the longest name accepted. A leading dot is refused except for "." itself,
    // which stands for the import folder (see lutChosenFolder); a dot further in, as in "x.y", is
    // allowed. Slash, backslash and colon are refused.
    const struct {
        QString name;
        bool valid;
    } rows[] = {
        {QString(48, 'a'), true},
        {QString(49, 'a'), false},
        {".", true},
        {"..", false},
        {".hidden", false},
        {"a:b", false},
        {"a/b", false},
        {"a\\b", false},
        {"", false},
        {"Film looks", true},
        {"x.y", true},
    };
    for (const auto &r : rows)
        EXPECT_EQ(isValidLutFolderName(r.name), r.valid) << r.name.toStdString();
}

TEST(lutLibrary, importNeverOverwrites)
{
    QTemporaryDir dir;
    const QString imports = dir.path() + "/user/3dLUT-imports";
    touch(dir.path() + "/src/Look.cube", "new");
    touch(dir.path() + "/src/Other.cube", "other");
    // The import folder does not exist yet: importing into it creates it.
    EXPECT_TRUE(importLutFiles({dir.path() + "/src/Other.cube"}, imports, imports).isEmpty());
    EXPECT_EQ(readAll(imports + "/Other.cube"), "other");

    touch(imports + "/Look.cube", "old");
    // One source clashes with an existing target and the other does not exist. Both end in the
    // failure list, in source order; the first does not end the run.
    const QList<lutCopyFailure_t> failures =
        importLutFiles({dir.path() + "/src/Look.cube", dir.path() + "/src/missing.cube"}, imports, imports);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].source, dir.path() + "/src/Look.cube");
    EXPECT_EQ(failures[0].target, imports + "/Look.cube");
    EXPECT_EQ(readAll(imports + "/Look.cube"), "old");
    EXPECT_EQ(readAll(dir.path() + "/src/Look.cube"), "new");
}

TEST(lutLibrary, removingASubfolderNeverTakesTheImportFolder)
{
    QTemporaryDir dir;
    const QString imports = dir.path() + "/3dLUT-imports";
    touch(imports + "/keep.cube");
    touch(imports + "/Sub/a.cube");
    touch(dir.path() + "/outside/b.cube");
    // One link leads back to the import folder and the other out of it. A removal that followed
    // either would delete keep.cube or b.cube.
    ASSERT_TRUE(QFile::link(imports, imports + "/self"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", imports + "/away"));

    // ".", the empty name and "Sub/.." resolve to the import folder and ".." to its parent; the
    // two links lead elsewhere; "missing" has nothing to remove. Each must be refused before
    // anything is deleted.
    for (const char *name : {".", "", "..", "self", "away", "Sub/..", "missing"})
        EXPECT_FALSE(removeLutSubfolder(imports, name)) << name;
    EXPECT_TRUE(QFile::exists(imports + "/keep.cube"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/outside/b.cube"));
    EXPECT_TRUE(removeLutSubfolder(imports, "Sub"));
    EXPECT_FALSE(QFileInfo::exists(imports + "/Sub"));
    EXPECT_TRUE(QFile::exists(imports + "/keep.cube"));
    EXPECT_EQ(lutChosenFolder(imports, "."), imports);
}

TEST(lutLibrary, importDialogListsSortedFoldersAndCubeFiles)
{
    QTemporaryDir dir;
    touch(dir.path() + "/b/x.cube");
    touch(dir.path() + "/A/x.cube");
    touch(dir.path() + "/c.CUBE");
    touch(dir.path() + "/B.cube");
    touch(dir.path() + "/d.txt");
    EXPECT_EQ(listLutSubfolders(dir.path()), (QStringList{"A", "b"}));
    EXPECT_EQ(listLutFiles(dir.path()), (QStringList{"B.cube", "c.CUBE"}));
    EXPECT_TRUE(listLutFiles(dir.path() + "/none").isEmpty());
}

TEST(lutThumbnail, picturesFollowTheGridAndClampOutOfRangeValues)
{
    const int n = 9;
    // Red depends on r alone and green falls as g rises, so exchanged axes or a reversed channel
    // would change the picture. Red stays within 0.05..0.95, away from the limits where clamping
    // could hide an error.
    const auto grid = [](int r, int g, int b, double *v) {
        v[0] = r / 8.0 * 0.9 + 0.05;
        v[1] = 1.0 - g / 8.0;
        v[2] = (r + g + b) / 24.0;
    };
    QTemporaryDir dir;
    touch(dir.path() + "/grid.cube", cubeText(n, grid));
    lutData_t block;
    ASSERT_TRUE(load3DLUT(nullptr, &block, "grid.cube", dir.path()));

    lutPreviewCopy_t preview;
    preview.width = 16;
    preview.height = 16;
    // Pixel 0 is black and pixel 255 white, to reach both ends of the grid. The others advance by
    // a different step per channel: pixel 1 is (37, 98, 159), pixel 2 is (74, 196, 62).
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            preview.rgb.push_back(uint8_t(i == 0 ? 0 : i == 255 ? 255 : (i * (37 + 61 * c)) % 256));
    const QImage image = renderLutThumbnail(preview, &block, 0);
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (int i = 0; i < 256; ++i) {
        const uint8_t *p = &preview.rgb[size_t(i) * 3];
        const double in[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        const QRgb px = image.pixel(i % 16, i / 16);
        const int got[3] = {qRed(px), qGreen(px), qBlue(px)};
        for (int c = 0; c < 3; ++c)
            // trunc() of a value that lands exactly on a whole number may go either way by rounding.
            EXPECT_NEAR(got[c], std::trunc(std::clamp(trilinear(n, grid, in, c), 0.0, 1.0) * 255.0), 1.0)
                << "pixel " << i << " channel " << c;
    }
    // Byte 255 uses grid index 8 with fraction 0; byte 0 uses index 0.
    EXPECT_EQ(image.pixel(15, 15), qRgb(int(0.95 * 255), 0, 255));
    // Truncation shows here: 0.05 * 255 is 12.75 and must give 12, not 13.
    EXPECT_EQ(image.pixel(0, 0), qRgb(int(0.05 * 255), 255, 0));
    release3DLUT(&block);

    // Values beyond 0..1 saturate instead of wrapping; all-zero entries give black.
    touch(dir.path() + "/hot.cube", cubeText(n, [](int, int, int, double *v) {
              v[0] = 1.7;
              v[1] = -0.2;
              v[2] = 0.0;
          }));
    ASSERT_TRUE(load3DLUT(nullptr, &block, "hot.cube", dir.path()));
    const QImage hot = renderLutThumbnail(preview, &block, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(hot.pixel(i % 16, i / 16), qRgb(255, 0, 0));
    release3DLUT(&block);
}

TEST(lutThumbnail, unreadableLutsAreGreyBySkin)
{
    // A block that was never loaded stands for a LUT that could not be read and gives a flat grey:
    // 150 for skin 1, 50 for skins 0 and 2. A null block means no LUT at all, and the preview
    // shows through.
    lutData_t empty;
    lutPreviewCopy_t preview;
    preview.width = 4;
    preview.height = 3;
    preview.rgb.assign(36, 200);
    EXPECT_EQ(renderLutThumbnail(preview, &empty, 1).pixel(2, 1), qRgb(150, 150, 150));
    EXPECT_EQ(renderLutThumbnail(preview, &empty, 0).pixel(2, 1), qRgb(50, 50, 50));
    EXPECT_EQ(renderLutThumbnail(preview, &empty, 2).pixel(3, 2), qRgb(50, 50, 50));
    EXPECT_EQ(renderLutThumbnail(preview, nullptr, 0).pixel(3, 2), qRgb(200, 200, 200));
    // No preview pixels: a black base picture of the stated size, never a read of a missing buffer.
    lutPreviewCopy_t none;
    none.width = 148;
    none.height = 111;
    const QImage base = renderLutThumbnail(none, nullptr, 0);
    EXPECT_EQ(base.size(), QSize(148, 111));
    EXPECT_EQ(base.pixel(100, 100), qRgb(0, 0, 0));
}

class lutThumbWorkerTest : public tmProjectFixture
{
  protected:
    /// A project with one photo and a pre-LUT preview of a known pattern.
    processingProject *projectWithPreview()
    {
        processingProject *p = makeImage(96, 64);
        if (!p)
            return nullptr;
        p->photos.add(new imageInfo_t);
        const pyramid &hdr = p->hdr.hdrImage;
        // The preview has the size of the last pyramid level, counting the excess levels too.
        const pyramidLevel_t &level = hdr.levels[hdr.levelCnt + hdr.excessLevels - 1];
        for (int64_t i = 0; i < int64_t(level.width) * level.height * 3; ++i)
            p->images.previewBuffer2[i] = uint8_t((i * 7) % 256);
        return p;
    }

    // Owns everything the worker writes through pointers: LUT blocks, read flags and pictures.
    // Slot 0 belongs to the tile without a LUT, which leaves seven slots for paths. Declare it
    // before the worker, so that it is destroyed after it.
    struct tiles_t {
        QVector<lutData_t> blocks = QVector<lutData_t>(8);
        bool tried[8] = {};
        QImage images[8];
        ~tiles_t()
        {
            for (lutData_t &b : blocks)
                release3DLUT(&b);
        }
        // Path i uses slot i + 1; the leading tile has index -1 and an empty path. Each call hands
        // out the same slots, so a second worker sees the flags left by the first.
        QVector<lutThumbTile_t> list(const QStringList &paths)
        {
            QVector<lutThumbTile_t> result{{-1, QString(), &blocks[0], &tried[0], &images[0]}};
            for (int i = 0; i < paths.size(); ++i)
                result.append({i, paths[i], &blocks[i + 1], &tried[i + 1], &images[i + 1]});
            return result;
        }
    };
};

TEST_F(lutThumbWorkerTest, badFileIsGreyAndReadOnceGoodFileIsLookedUp)
{
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    QTemporaryDir dir;
    touch(dir.path() + "/bad.cube", "LUT_3D_SIZE 8\n");
    const auto invert = [](int r, int g, int b, double *v) {
        v[0] = 1.0 - r / 8.0;
        v[1] = 1.0 - g / 8.0;
        v[2] = 1.0 - b / 8.0;
    };
    touch(dir.path() + "/good.cube", cubeText(9, invert));
    tiles_t tiles;
    lutThumbWorker worker(p, tiles.list({"bad.cube", "good.cube"}), dir.path(), 0);
    int reported = 0;
    // The signal carries the position in the tile list, 0 to 2, and not the tile's own index,
    // which begins at -1.
    QObject::connect(&worker, &lutThumbWorker::finishedSingle, [&](int index) { EXPECT_EQ(index, reported++); });
    worker.generateThumbs();
    ASSERT_EQ(reported, 3);

    const lutPreviewCopy_t preview = copyPreviewBeforeLut(p);
    ASSERT_FALSE(preview.rgb.empty());
    ASSERT_EQ(tiles.images[0].size(), QSize(preview.width, preview.height));
    for (int y = 0; y < preview.height; y += 3)
        for (int x = 0; x < preview.width; x += 5) {
            const uint8_t *px = &preview.rgb[(size_t(y) * preview.width + x) * 3];
            EXPECT_EQ(tiles.images[0].pixel(x, y), qRgb(px[0], px[1], px[2]));
            const double in[3] = {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
            const QRgb out = tiles.images[2].pixel(x, y);
            EXPECT_NEAR(qRed(out), std::trunc(std::clamp(trilinear(9, invert, in, 0), 0.0, 1.0) * 255.0), 1.0);
        }
    EXPECT_EQ(tiles.images[1].pixel(3, 3), qRgb(50, 50, 50));

    // The broken file is mended on disk: the tile keeps its grey picture, it is not read again.
    touch(dir.path() + "/bad.cube", cubeText(9, invert));
    // Clearing the picture proves that the second run draws it anew. Skin 1 turns the grey from 50
    // to 150, while the flag kept in the tile storage stops the mended file from being loaded.
    tiles.images[1] = QImage();
    lutThumbWorker again(p, tiles.list({"bad.cube", "good.cube"}), dir.path(), 1);
    again.generateThumbs();
    EXPECT_EQ(tiles.images[1].pixel(3, 3), qRgb(150, 150, 150));
}

TEST_F(lutThumbWorkerTest, stopEndsTheRunAfterTheTileInProgress)
{
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths << QString("l%1.cube").arg(i);
        touch(dir.path() + "/" + paths.last(), cubeText(9, [](int r, int g, int b, double *v) {
                  v[0] = r / 8.0;
                  v[1] = g / 8.0;
                  v[2] = b / 8.0;
              }));
    }
    tiles_t tiles;
    lutThumbWorker worker(p, tiles.list(paths), dir.path(), 0);
    int reported = 0, finished = 0;
    // The slot runs inside the emit, because everything happens on one thread. The flag is
    // therefore set before the worker turns to tile 3.
    QObject::connect(&worker, &lutThumbWorker::finishedSingle, [&](int index) {
        reported = index + 1;
        if (index == 2)
            stopBackgroundWork = true; // raised while tile 2 is reported
    });
    QObject::connect(&worker, &lutThumbWorker::finished, [&] { ++finished; });
    worker.generateThumbs();
    // The flag is process-wide and would cut short jobs in later tests if it stayed set.
    stopBackgroundWork = false;
    EXPECT_EQ(reported, 3);
    // A stopped run still reports its end, once, so whoever waits for finished is not left
    // hanging.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(tiles.images[2].isNull());
    EXPECT_TRUE(tiles.images[3].isNull());
    EXPECT_FALSE(tiles.tried[3]);
}

TEST_F(lutThumbWorkerTest, previewIsCopiedUnderTheToneMappingLock)
{
    processingProject *p = projectWithPreview();
    ASSERT_NE(p, nullptr);
    tiles_t tiles;
    auto *worker = new lutThumbWorker(p, tiles.list({}), QString(), 0);
    QThread thread;
    // The wait below looks the thread up by this name, so the two strings must match.
    thread.setObjectName("lutThumbWorker");
    worker->moveToThread(&thread);
    std::atomic<int> reported{0};
    QObject::connect(
        worker, &lutThumbWorker::finishedSingle, worker, [&](int) { ++reported; }, Qt::DirectConnection);
    QObject::connect(&thread, &QThread::started, worker, &lutThumbWorker::generateThumbs);
    // The QThread object belongs to the test's thread, which runs no event loop here. A queued
    // quit would not be delivered, so the call is made straight from the worker's thread.
    QObject::connect(worker, &lutThumbWorker::finished, &thread, &QThread::quit, Qt::DirectConnection);
    // Taken before the thread starts; otherwise the worker could copy the preview before the test
    // holds the lock.
    toneMappingMutex.lock();
    thread.start();
    // The job has come as far as it can: asleep on the lock, or (copying without it) done.
    EXPECT_TRUE(waitUntilWithoutEvents([&thread] { return threadSleeps("lutThumbWorker") || thread.isFinished(); }));
    EXPECT_EQ(reported.load(), 0); // still waiting for the render to end
    // What a render leaves in the buffer before it releases the lock is what the tiles show.
    const pyramid &hdr = p->hdr.hdrImage;
    const pyramidLevel_t &level = hdr.levels[hdr.levelCnt + hdr.excessLevels - 1];
    // Overwritten while the lock is held. A copy made too early would still show the rising
    // pattern instead of 77.
    std::fill(p->images.previewBuffer2, p->images.previewBuffer2 + int64_t(level.width) * level.height * 3,
              uint8_t(77));
    toneMappingMutex.unlock();
    ASSERT_TRUE(thread.wait(10000));
    delete worker;
    EXPECT_EQ(reported.load(), 1);
    EXPECT_EQ(tiles.images[0].pixel(1, 1), qRgb(77, 77, 77));
}

TEST(lutThumbnail, noPhotosGiveTheDefaultSizeAndNoBufferRead)
{
    const lutPreviewCopy_t none = copyPreviewBeforeLut(nullptr);
    EXPECT_EQ(none.width, 148);
    EXPECT_EQ(none.height, 111);
    EXPECT_TRUE(none.rgb.empty());
}
