// "--auto --hide" builds no window: the built program run as a child, once hidden and once with its
// window, must end alike and write the same files, pictures and tags.
#include "engine/core/unattendedRun.h"
#include "tests/mainwindow/hiddenRunStory.h"
#include "tests/support/codecTestTools.h"

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace hiddenRunStory;

namespace
{
/// The picture a run wrote; null when it wrote none.
QImage pictureOf(const autoRun_t &run)
{
    for (const QString &file : run.written)
        if (file != pluginCallbackName && !isHdrFile(file))
            return QImage(run.out + "/" + file);
    return QImage();
}
} // namespace

TEST(autoHide, aBracketRunHiddenMakesNoWindowAndWritesWhatTheWindowWrites)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    const QString otherSize = samplePath("brackets/ghost_hall_canon_t2i/IMG_0959.JPG");
    const autoCase_t cases[] = {
        {"JPEG", photos, 0, true},
        {"16-bit TIFF in Adobe RGB", QStringList{"--tiff", "--b16", "--output_to_adobergb"} + photos, 0, true},
        {"PNG", QStringList{"--png"} + photos, 0, true},
        {"a photo of another size", QStringList{photos[0], otherSize}, 3, true},
        // A plug-in host is told which picture to import, or that there is none. The toolkit has a
        // "-plugin" switch of its own that would take "--plugin" and the first photo with it.
        {"for a plug-in host", QStringList{"--plugin"} + photos, 0, true},
        {"for a plug-in host, the long switch", QStringList{"--plugin_mode"} + photos, 0, true},
        {"for a plug-in host, a photo of another size", QStringList{"--plugin_mode", photos[0], otherSize}, 3, true},
        {"for a plug-in host, a missing photo", QStringList{"--plugin_mode", photos[0], photos[0] + ".gone.jpg"}, 2,
         true},
        {"for a plug-in host, without tone mapping",
         QStringList{"--plugin_mode", "--no_tonemapping", "--output_hdr_fn=%OUT%/merged.hdr"} + photos,
         0,
         true,
         QSize(640, 426),
         {"merged.hdr"}},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
    // A plug-in run names the picture itself: an output name only gives the format (here TIFF) and
    // the folder.
    autoRun_t named;
    expectHiddenRunLikeTheWindow({"for a plug-in host with an output name",
                                  QStringList{"--plugin_mode", "--output_fn=%OUT%/named.tif"} + photos, 0, true},
                                 &named);
    EXPECT_FALSE(named.written.contains("named.tif")) << named.written.join(", ").toStdString();
    EXPECT_EQ(named.written.filter(QRegularExpression("\\.tif$")).size(), 1) << named.written.join(", ").toStdString();
}

TEST(autoHide, aSinglePhotoAndTiffInputsRunHiddenAsTheWindowRunsThem)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    expectHiddenRunLikeTheWindow({"a single photo", QStringList{photos[1]}, 0, true});

    if (QStandardPaths::findExecutable("exiftool").isEmpty() || QStandardPaths::findExecutable("convert").isEmpty())
        GTEST_SKIP() << "the TIFF inputs are made with ImageMagick and ExifTool, and one of them is missing";
    // The bracket again as 16-bit and as float TIFF files, with the photos' exposure tags copied
    // over so that both keep the bracket's exposure values.
    const QString tiffs = scratchDir();
    QStringList tiff16, tiffFloat;
    for (int i = 0; i < photos.size(); ++i) {
        const QString deep = QString("%1/deep%2.tif").arg(tiffs).arg(i);
        const QString floating = QString("%1/float%2.tif").arg(tiffs).arg(i);
        ASSERT_TRUE(runCommand("convert", {photos[i], "-depth", "16", deep}));
        // ImageMagick 6 complains of a predictor tag it cannot set on float data, yet writes the
        // file whole; the file itself is the check.
        runCommand("convert", {photos[i], "-depth", "32", "-define", "quantum:format=floating-point", floating});
        ASSERT_GT(QFileInfo(floating).size(), 640 * 426 * 12);
        ASSERT_TRUE(runCommand("exiftool",
                               {"-q", "-overwrite_original", "-TagsFromFile", photos[i], "-exif:all", deep, floating}));
        tiff16 << deep;
        tiffFloat << floating;
    }
    const autoCase_t cases[] = {
        {"a bracket of 16-bit TIFF files", tiff16, 0, true},
        {"a single 16-bit TIFF file", QStringList{tiff16[0]}, 0, true},
        // Float data makes each an HDR image: both runs refuse the second one alike.
        {"a bracket of float TIFF files", tiffFloat, 3, true},
        {"a bracket of float TIFF files with an HDR file", QStringList{"--output_hdr_fn=%OUT%/merged.hdr"} + tiffFloat,
         3, true},
        // An HDR image is tone-mapped as it is: no HDR file is written and no ghosts are removed.
        {"a float TIFF file with an HDR file and ghost removal",
         QStringList{"--output_hdr_fn=%OUT%/merged.hdr", "--auto_deghost", tiffFloat[1]}, 0, true},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

TEST(autoHide, rawPhotosRunHiddenAsTheWindowDecodesThem)
{
    const char *const single = "raw/kodak_dc120_colorchecker.kdc";
    const char *const nikon = "raw/nikon_d1.nef";
    const char *const undecodable = "raw/nikon_z9_jxl_compressed_linear_dng17.dng";
    REQUIRE_SAMPLE(single);
    // LibRaw stretches the camera's non-square pixels to 1301 x 976.
    expectHiddenRunLikeTheWindow({"a single RAW photo", QStringList{samplePath(single)}, 0, true, QSize(1301, 976)});
    REQUIRE_SAMPLE(undecodable);
    // LibRaw cannot decode this DNG's JPEG XL tiles: both runs refuse it alike.
    expectHiddenRunLikeTheWindow({"a RAW photo LibRaw cannot decode", QStringList{samplePath(undecodable)}, 2, true});

    REQUIRE_SAMPLE(nikon);
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "the RAW bracket is made with ExifTool, which is missing";
    // A bracket of one camera: the photo, and a copy that says it was exposed two stops longer. Both
    // say their development was already applied by other software, which both runs warn about.
    const QString dir = scratchDir();
    QStringList bracket;
    for (const char *name : {"short.nef", "long.nef"}) {
        const QString copy = dir + "/" + name;
        ASSERT_TRUE(QFile::copy(samplePath(nikon), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        bracket << copy;
    }
    ASSERT_TRUE(runCommand("exiftool", {"-q", "-overwrite_original", "-ExposureTime=1/60", bracket[1]}));
    ASSERT_TRUE(
        runCommand("exiftool", {"-q", "-overwrite_original", "-XMP-crs:AlreadyApplied=False", bracket[0], bracket[1]}));
    autoRun_t hidden;
    expectHiddenRunLikeTheWindow({"a bracket of two RAW photos", bracket, 0, true, QSize(2012, 1324)}, &hidden);
    EXPECT_TRUE(hidden.err.contains("lumetra: warning: The EXIF contains 'Already applied = False' tag"))
        << hidden.err.toStdString();
}

TEST(autoHide, inputsThatFailOrLoadDamagedEndTheHiddenRunAsTheWindowRun)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    // Each side decides alone whether a file is taken, refused or taken with a warning: the same
    // inputs must end both runs with the same status, lines and file.
    const QString inputs = scratchDir();
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QFile middle(photos[1]);
    ASSERT_TRUE(middle.open(QIODevice::ReadOnly));
    const QByteArray whole = middle.readAll();
    ASSERT_TRUE(write(inputs + "/text.jpg", "These are notes about the trip, not a photo.\n"));
    ASSERT_TRUE(write(inputs + "/empty.jpg", QByteArray()));
    ASSERT_TRUE(write(inputs + "/cut.jpg", whole.left(whole.size() / 2)));
    const autoCase_t cases[] = {
        {"a file that is no photo", QStringList{inputs + "/text.jpg"}, 2, true},
        {"an empty file", QStringList{inputs + "/empty.jpg"}, 2, true},
        {"a missing file beside a photo", QStringList{photos[0], inputs + "/missing.jpg"}, 2, true},
        {"a photo cut short", QStringList{inputs + "/cut.jpg"}, 0, true},
        {"a bracket with a photo cut short", QStringList{photos[0], inputs + "/cut.jpg", photos[2]}, 0, true},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

TEST(autoHide, aResizeAnHdrFileAndGhostRemovalRunHiddenAsTheWindowRunsThem)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    // The long edge is kept between a tenth and twice the picture's: 640 x 426 resized to 300 is
    // 300 x round(426 x 300 / 640) = 300 x 200; to 20 it is held at 64 x round(42.6) = 64 x 43.
    const autoCase_t cases[] = {
        {"resized", QStringList{"--save_resize=300"} + photos, 0, true, QSize(300, 200)},
        {"resized below its smallest", QStringList{"--save_resize=20"} + photos, 0, true, QSize(64, 43)},
        {"resized as a 16-bit TIFF", QStringList{"--tiff16", "--save_resize=1000"} + photos, 0, true, QSize(1000, 666)},
        // A PNG has no save options: it keeps its size.
        {"a PNG asked to be resized", QStringList{"--png", "--save_resize=300"} + photos, 0, true},
        {"with a Radiance HDR file",
         QStringList{"--output_hdr_fn=%OUT%/merged.hdr"} + photos,
         0,
         true,
         QSize(640, 426),
         {"merged.hdr"}},
        // The folder asked for is made when only it is missing; the options convert the HDR file's
        // colours into Adobe RGB.
        {"with an OpenEXR file in Adobe RGB in a new folder",
         QStringList{"--output_hdr_fn=%OUT%/made/merged.exr"} + photos,
         0,
         true,
         QSize(640, 426),
         {"made/merged.exr"},
         "SavingResult\\HdrConvertTo=2\n"},
        // A folder that cannot be made ends both runs with the HDR file's path and nothing written
        // (the window's run used to wait for ever).
        {"with an HDR file in a folder that cannot be made",
         QStringList{"--output_hdr_fn=%OUT%/no/such/merged.hdr"} + photos, int(exitSaveFailed), true},
        // A single photo is enhanced, not merged: no HDR file, no folder made.
        {"a single photo with an HDR file", QStringList{"--output_hdr_fn=%OUT%/made/merged.hdr", photos[1]}, 0, true},
        {"ghost removal", QStringList{"--auto_deghost"} + photos, 0, true},
    };
    for (const autoCase_t &c : cases)
        expectHiddenRunLikeTheWindow(c);
}

TEST(autoHide, theHdrFileCarriesTheColourSpaceTheOptionsChose)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    const QString root = scratchDir();
    // Adobe RGB's primaries and white point, as the standard gives them.
    const QByteArray adobe = "PRIMARIES=0.640000 0.330000 0.210000 0.710000 0.150000 0.060000 0.312700 0.329000";
    const autoRun_t converted =
        runAuto(root + "/converted", true, QStringList{"--output_hdr_fn=%OUT%/merged.hdr"} + photos,
                "SavingResult\\HdrConvertTo=2\n");
    const autoRun_t kept = runAuto(root + "/kept", true, QStringList{"--output_hdr_fn=%OUT%/merged.hdr"} + photos);
    ASSERT_EQ(converted.status, 0) << converted.err.constData();
    ASSERT_EQ(kept.status, 0) << kept.err.constData();
    EXPECT_FALSE(converted.log.contains("Creating mainWindow"));
    const QByteArray a = contentOf(converted.out + "/merged.hdr"), b = contentOf(kept.out + "/merged.hdr");
    ASSERT_TRUE(a.startsWith("#?RADIANCE\n"));
    ASSERT_TRUE(b.startsWith("#?RADIANCE\n"));
    EXPECT_TRUE(a.contains("\n" + adobe + " \n")) << a.left(200).constData();
    // Without a conversion the file names no primaries: its colours are the photos' own.
    EXPECT_FALSE(b.left(200).contains("PRIMARIES=")) << b.left(200).constData();
}

TEST(autoHide, anHdrFileNamedTifIsWrittenAsThirtyTwoBitFloatsWithTheCamerasTags)
{
    for (const char *name : {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"})
        REQUIRE_SAMPLE(QString(bracketDir) + name);
    const QStringList photos = bracketPhotos();
    const QString root = scratchDir();
    // The same merge kept twice, as a float TIFF and as a float OpenEXR file; the OpenEXR library
    // reads the second one.
    const autoRun_t tiff = runAuto(root + "/tiff", true, QStringList{"--output_hdr_fn=%OUT%/h.tif"} + photos);
    const autoRun_t exr = runAuto(root + "/exr", true, QStringList{"--output_hdr_fn=%OUT%/h.exr"} + photos,
                                  "SavingResult\\ExrFloat=true\n");
    ASSERT_EQ(tiff.status, 0) << tiff.err.constData();
    ASSERT_EQ(exr.status, 0) << exr.err.constData();
    EXPECT_TRUE(tiff.written.contains("h.tif")) << tiff.written.join(", ").toStdString();
    EXPECT_FALSE(tiff.log.contains("Creating mainWindow"));

    floatTiff_t file;
    ASSERT_TRUE(readFloatTiff(tiff.out + "/h.tif", file)) << "libtiff reads three 32-bit floats per pixel";
    EXPECT_EQ(QSize(file.width, file.height), QSize(640, 426));
    Imf::InputFile reference(QFile::encodeName(exr.out + "/h.exr").constData());
    const Imath::Box2i window = reference.header().dataWindow();
    ASSERT_EQ(QSize(window.max.x + 1, window.max.y + 1), QSize(file.width, file.height));
    std::vector<float> floats(file.samples.size());
    Imf::FrameBuffer frame;
    const char *names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
        frame.insert(names[c],
                     Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(floats.data() + c), 12, size_t(file.width) * 12));
    reference.setFrameBuffer(frame);
    reference.readPixels(0, window.max.y);
    EXPECT_TRUE(floats == file.samples) << "the TIFF holds the merge the float OpenEXR file holds";
    EXPECT_GT(*std::max_element(file.samples.begin(), file.samples.end()), 0.0f);

    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    const QByteArray tags = tagsOf(tiff.out + "/h.tif"), photoTags = tagsOf(photos[1]);
    const QRegularExpression model("\\]\\s+Model\\s+: ([^\\n]+)");
    const QString cameraModel = model.match(QString::fromUtf8(photoTags)).captured(1);
    ASSERT_FALSE(cameraModel.isEmpty());
    EXPECT_EQ(model.match(QString::fromUtf8(tags)).captured(1), cameraModel);
    EXPECT_TRUE(tags.contains("ProfileDescription")) << tags.constData();
}

TEST(autoHide, ghostRemovalOnABracketWithPeopleWalkingRunsHiddenAsTheWindowRunsIt)
{
    const char *const ghostDir = "brackets/ghost_hall_canon_t2i/";
    QStringList photos;
    for (const char *name : {"IMG_0959.JPG", "IMG_0960.JPG", "IMG_0961.JPG"}) {
        REQUIRE_SAMPLE(QString(ghostDir) + name);
        photos << samplePath(QString(ghostDir) + name);
    }
    // People walk through the hall: the automatic mask finds regions, and both runs find the same.
    const QString root = scratchDir();
    const autoRun_t probe = runAuto(root, true, QStringList{"--auto_deghost"} + photos);
    ASSERT_EQ(probe.status, 0) << probe.err.constData();
    const QStringList counts = ghostRegionCounts(probe.log);
    ASSERT_EQ(counts.size(), 1) << probe.log.right(2000).toStdString();
    EXPECT_GT(counts[0].toInt(), 0);
    expectHiddenRunLikeTheWindow(
        {"ghost removal with people walking", QStringList{"--auto_deghost"} + photos, 0, true, QSize(900, 600)});
}

TEST(autoHide, hdrImagesRunHiddenAsTheWindowRunsThem)
{
    const char *radiance = "hdr/vips_sample_rle.hdr";
    const char *exr = "hdr/frobisher_IMG_2601_Blend_float_zip.exr";
    const char *broken = "hdr/openexr_BrightRingsNanInf_half_zip.exr";
    for (const char *name : {radiance, exr, broken})
        REQUIRE_SAMPLE(name);
    const QString exrPath = samplePath(exr);
    const QSize exrSize(564, 376);
    autoRun_t plain, filtered, adobe;
    expectHiddenRunLikeTheWindow({"OpenEXR", {exrPath}, 0, true, exrSize}, &plain);
    expectHiddenRunLikeTheWindow({"Radiance RGBE", {samplePath(radiance)}, 0, true, QSize(141, 980)});
    // Samples that are no numbers are refused by both, with the same cause and status.
    expectHiddenRunLikeTheWindow({"NaN and infinite samples", {samplePath(broken)}, 2, true, QSize()});

    // The load options reach the image in both runs: the command line's noise filter and panorama
    // switch, and the stored colour space, each change the picture.
    expectHiddenRunLikeTheWindow(
        {"noise filter and panorama", {"--noise_filter=10,10,10", "--panorama", exrPath}, 0, true, exrSize}, &filtered);
    expectHiddenRunLikeTheWindow({"stored colour space", {exrPath}, 0, true, exrSize, {}, "LoadHDR\\ColorSpace=2\n"},
                                 &adobe);
    // An HDR file and ghost removal belong to a merge, which a finished HDR image never meets: both
    // runs write no HDR file, make no folder for it and leave the picture as it is.
    autoRun_t asked, plugin;
    expectHiddenRunLikeTheWindow({"an HDR file and ghost removal",
                                  {"--output_hdr_fn=%OUT%/made/merged.hdr", "--auto_deghost", exrPath},
                                  0,
                                  true,
                                  exrSize},
                                 &asked);
    expectHiddenRunLikeTheWindow({"for a plug-in host", {"--plugin_mode", exrPath}, 0, true, exrSize}, &plugin);
    ASSERT_FALSE(pictureOf(plain).isNull());
    EXPECT_FALSE(pictureOf(filtered) == pictureOf(plain)) << "the noise filter was not applied";
    EXPECT_FALSE(pictureOf(adobe) == pictureOf(plain)) << "the stored colour space was not taken";
    EXPECT_TRUE(pictureOf(asked) == pictureOf(plain)) << "an HDR file or ghost removal changed the picture";
    EXPECT_FALSE(QFileInfo::exists(asked.out + "/made")) << "a folder was made for an HDR file never written";
    EXPECT_TRUE(pictureOf(plugin) == pictureOf(plain)) << "the plug-in run made another picture";

    if (QStandardPaths::findExecutable("convert").isEmpty())
        GTEST_SKIP() << "the float TIFF input is made with ImageMagick, which is missing";
    const QString tiff = scratchDir() + "/radiance.tif";
    // ImageMagick 6 complains of a predictor tag it cannot set on float data, yet writes the file
    // whole; the file itself is the check.
    runCommand("convert", {samplePath(radiance), "-define", "quantum:format=floating-point", "-depth", "32",
                           "-compress", "none", tiff});
    ASSERT_GE(QFileInfo(tiff).size(), 141 * 980 * 12);
    expectHiddenRunLikeTheWindow({"float TIFF", {tiff}, 0, true, QSize(141, 980)});
}

TEST(autoHide, fitsImagesRunHiddenAsTheWindowDecodesThem)
{
    const char *const starField = "fits/eso_midas_dss_test1_int16.fits";
    const char *const cube = "fits/hst_wfpc2_float32_cube.fits";
    const char *const noImage = "fits/imageio_multi_int16_bzero.fits";
    for (const char *name : {starField, cube, noImage})
        REQUIRE_SAMPLE(name);
    const QString stars = samplePath(starField);
    const QSize size(177, 177);
    autoRun_t plain, stored;
    expectHiddenRunLikeTheWindow({"a FITS star field", {stars}, 0, true, size}, &plain);
    // Nobody is asked in an unattended run: the photo decodes as the "Load FITS image" dialog
    // stands before it was ever shown, whatever choices were stored when it was last accepted.
    expectHiddenRunLikeTheWindow({"a FITS star field with stored load choices",
                                  {stars},
                                  0,
                                  true,
                                  size,
                                  {},
                                  "LoadFITS\\FlipHorizontal=true\nLoadFITS\\FlipVertical=true\nLoadFITS\\Black=0.3\n"
                                  "LoadFITS\\White=0.2\nLoadFITS\\Gamma=2.2\n"},
                                 &stored);
    ASSERT_FALSE(pictureOf(plain).isNull());
    EXPECT_TRUE(pictureOf(stored) == pictureOf(plain)) << "the stored choices reached an unattended decode";
    // Four planes, and a main block without an image: both runs refuse them alike.
    expectHiddenRunLikeTheWindow({"a FITS cube of four planes", {samplePath(cube)}, 2, true, QSize()});
    expectHiddenRunLikeTheWindow(
        {"a FITS file whose main block holds no image", {samplePath(noImage)}, 2, true, QSize()});

    // A bracket: the star field twice, its header saying one second and four seconds.
    const QString dir = scratchDir();
    const QByteArray whole = contentOf(stars);
    const QByteArray card = "EXPTIME =                   0.";
    const int at = whole.indexOf(card);
    ASSERT_GE(at, 0);
    ASSERT_LT(at, 2880);
    QStringList bracket;
    for (const char *seconds : {"1", "4"}) {
        QByteArray bytes = whole;
        bytes.replace(at, card.size(), "EXPTIME =                   " + QByteArray(seconds) + ".");
        const QString path = dir + "/exposed" + seconds + ".fits";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        bracket << path;
    }
    expectHiddenRunLikeTheWindow({"a bracket of two FITS exposures", bracket, 0, true, size});
}
