// One settings file, one picture, whichever road renders it: the photographer's window (the photos
// merged, the file loaded, Save as 16-bit TIFF), "--auto --hide" started as a child process, and a
// batch task run by the engine as the batch window runs it. Each field of the tone-mapping settings
// gets a file of its own; a field that one road reads and another drops shows as a row that differs.
#include "tests/mainwindow/windowStory.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/output/resultNaming.h"
#include "engine/road/batchTaskReporter.h"
#include "engine/road/batchTaskRun.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/tools/layersTool.h"
#include "gui/ui/layerItem.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "tests/support/codecTestTools.h"
#include "tests/support/fileDialogAnswer.h"
#include "tests/support/programRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>

namespace
{
/// The built-in "none" preset: every effect at rest, automatic clipping on.
const char *const baseSettings = R"(<Lumetrasettings SettingsFileVersion="4.6" ProgramVersion="3.20">
    <GlobalOp Compression="1.00" Gamma="1.00"/>
    <LocalContrastOp Details="0.00" Highlights="0.00" Strength="0.00" Compensation="0.00" Micro="0.00" Blackness="0.00" Shadows="0.00" Range="0.50"/>
    <MaskOp Highlights="0.30" Shadows="0.30"/>
    <HistogramClip BlackPoint="0.1000" AutoClipping="1" WhitePoint="0.2000"/>
    <Other Sharpness="0.00"/>
    <ColorAdjust Tint="1.000" Hue="1.000" Balance="1.000" Temperature="1.000"/>
    <Vignette Size="1.00" Roundness="0.00" CenterY="0.500000" CenterX="0.500000" Amount="0.00" Smoothness="1.00"/>
    <LUT FilePath="" Opacity="1.00"/>
    <Saturation Saturation="1.00" BrightnessSelectivePointCount="0" HueSelectivePointCount="0"/>
    <Curve Type="0" Count="0"/>
    <Curve_R Type="0" Count="0"/>
    <Curve_G Type="0" Count="0"/>
    <Curve_B Type="0" Count="0"/>
</Lumetrasettings>
)";

/// One settings file of the table: the base with some of its texts replaced.
struct fieldCase_t {
    const char *name;
    std::vector<std::pair<QString, QString>> edits;
    /// The row whose picture this field must change: the one with the same companions.
    const char *changes = "none";
    /// False for a field the files carry that never enters the render: its picture is that row's.
    bool rendered = true;
};

const std::pair<QString, QString> clippingOff{"AutoClipping=\"1\"", "AutoClipping=\"0\""};
const std::pair<QString, QString> localContrastOn{"Strength=\"0.00\"", "Strength=\"0.60\""};
const std::pair<QString, QString> vignetteOn{"Amount=\"0.00\"", "Amount=\"0.70\""};
const QString blueLut = "kdenlive_blue_tint_3D33.cube";
const QString zeroLut = "all zero 3D2.cube";

/// The rows of one half of the table, "none" first in each: the tone-mapping sliders and curves, or
/// the colour, vignette, LUT and level fields (each half runs as a story of its own).
std::vector<fieldCase_t> fieldCases(bool toneRows)
{
    const QString curveOf = R"(<%1 Type="%2" Count="3">
        <KneePoint1 X="0.000" Y="0.000"/>
        <KneePoint2 X="0.400" Y="%3"/>
        <KneePoint3 X="1.000" Y="1.000"/>
    </%1>)";
    auto curve = [&](const QString &element, int type, const char *y) {
        return std::make_pair(QString("<%1 Type=\"0\" Count=\"0\"/>").arg(element),
                              curveOf.arg(element).arg(type).arg(y));
    };
    auto selective = [](const char *kind, const char *x, const char *y) {
        const QString counts = "BrightnessSelectivePointCount=\"%1\" HueSelectivePointCount=\"%2\"";
        const bool hue = QString(kind) == "Hue";
        return std::make_pair(counts.arg(0).arg(0) + "/>",
                              counts.arg(hue ? 0 : 1).arg(hue ? 1 : 0) +
                                  QString(">\n        <%1SelectivePoint1 X=\"%2\" Y=\"%3\" Sigma=\"1.50\"/>\n    "
                                          "</Saturation>")
                                      .arg(kind, x, y));
    };
    auto lut = [](const QString &file, const char *opacity) {
        return std::make_pair(QString("<LUT FilePath=\"\" Opacity=\"1.00\"/>"),
                              QString("<LUT FilePath=\"%1\" Opacity=\"%2\"/>").arg(file, opacity));
    };
    const std::pair<QString, QString> warmer{"Temperature=\"1.000\"", "Temperature=\"1.400\""};
    const std::vector<fieldCase_t> all = {
        {"none", {}},
        {"compression", {{"Compression=\"1.00\"", "Compression=\"2.50\""}}},
        {"gamma", {{"Gamma=\"1.00\"", "Gamma=\"1.60\""}}},
        {"lc strength", {localContrastOn}},
        {"lc compensation", {localContrastOn, {"Compensation=\"0.00\"", "Compensation=\"0.80\""}}, "lc strength"},
        {"lc highlights",
         {localContrastOn, {"Details=\"0.00\" Highlights=\"0.00\"", "Details=\"0.00\" Highlights=\"0.90\""}},
         "lc strength"},
        {"lc shadows",
         {localContrastOn, {"Blackness=\"0.00\" Shadows=\"0.00\"", "Blackness=\"0.00\" Shadows=\"0.90\""}},
         "lc strength"},
        {"lc blackness", {localContrastOn, {"Blackness=\"0.00\"", "Blackness=\"0.90\""}}, "lc strength"},
        {"lc range", {localContrastOn, {"Range=\"0.50\"", "Range=\"0.10\""}}, "lc strength"},
        {"lc micro", {localContrastOn, {"Micro=\"0.00\"", "Micro=\"0.90\""}}, "lc strength"},
        {"lc details", {localContrastOn, {"Details=\"0.00\"", "Details=\"0.90\""}}, "lc strength"},
        {"mask highlights",
         {localContrastOn, {"<MaskOp Highlights=\"0.30\"", "<MaskOp Highlights=\"0.90\""}},
         "lc strength"},
        {"mask shadows",
         {localContrastOn, {"Highlights=\"0.30\" Shadows=\"0.30\"", "Highlights=\"0.30\" Shadows=\"0.90\""}},
         "lc strength"},
        {"sharpness", {{"Sharpness=\"0.00\"", "Sharpness=\"0.80\""}}},
        {"master curve", {curve("Curve", 0, "0.650")}},
        {"red curve", {curve("Curve_R", 1, "0.600")}},
        {"green curve", {curve("Curve_G", 0, "0.250")}},
        {"blue curve", {curve("Curve_B", 1, "0.650")}},
        {"saturation", {{"Saturation=\"1.00\"", "Saturation=\"1.70\""}}},
        {"hue selective", {selective("Hue", "0.100", "0.900")}},
        {"brightness selective", {selective("Brightness", "0.500", "0.950")}},
        {"temperature", {warmer}},
        {"tint", {{"Tint=\"1.000\"", "Tint=\"0.600\""}}},
        {"hue", {{"Hue=\"1.000\"", "Hue=\"1.500\""}}},
        // The balance weighs the white balance's colour shift: with a temperature only.
        {"balance", {warmer, {"Balance=\"1.000\"", "Balance=\"1.500\""}}, "temperature"},
        {"vignette amount", {vignetteOn}},
        {"vignette smoothness", {vignetteOn, {"Smoothness=\"1.00\"", "Smoothness=\"0.20\""}}, "vignette amount"},
        {"vignette size", {vignetteOn, {"Size=\"1.00\"", "Size=\"0.40\""}}, "vignette amount"},
        {"vignette roundness", {vignetteOn, {"Roundness=\"0.00\"", "Roundness=\"0.80\""}}, "vignette amount"},
        // The vignette stays centred on the picture: the file's centre is carried, never rendered.
        {"vignette centre",
         {vignetteOn, {"CenterY=\"0.500000\" CenterX=\"0.500000\"", "CenterY=\"0.200000\" CenterX=\"0.800000\""}},
         "vignette amount",
         false},
        {"clipping off", {clippingOff}},
        {"lut", {clippingOff, lut(blueLut, "1.00")}, "clipping off"},
        {"lut opacity", {clippingOff, lut(blueLut, "0.50")}, "lut"},
        {"zero lut", {clippingOff, lut(zeroLut, "1.00")}, "clipping off"},
        {"black clip percent", {{"BlackPoint=\"0.1000\"", "BlackPoint=\"4.0000\""}}},
        {"white clip percent", {{"WhitePoint=\"0.2000\"", "WhitePoint=\"5.0000\""}}},
        {"black point",
         {clippingOff, {"<HistogramClip ", "<HistogramClip BlackPointValue=\"0.0800\" "}},
         "clipping off"},
        {"white point",
         {clippingOff, {"<HistogramClip ", "<HistogramClip WhitePointValue=\"0.7000\" "}},
         "clipping off"},
    };
    std::vector<fieldCase_t> half{all.front()};
    bool tone = true;
    for (size_t k = 1; k < all.size(); ++k) {
        tone = tone && QString(all[k].name) != "saturation";
        if (tone == toneRows)
            half.push_back(all[k]);
    }
    return half;
}

QString fileName(const char *caseName)
{
    return QString(caseName).replace(' ', '_');
}

/// A 16-bit RGB picture as ImageMagick decodes the file.
struct picture16_t {
    int width = 0, height = 0;
    std::vector<uint16_t> samples;
    bool valid() const { return width > 0 && samples.size() == size_t(width) * height * 3; }
};

picture16_t readPicture(const QString &path)
{
    picture16_t picture;
    const QString ppm = path + ".ppm";
    pnmImage_t image;
    if (!runTool("convert", {path, "-depth", "16", ppm}) || !readPnm(ppm, image) || image.channels != 3 ||
        image.maxval != 65535)
        return picture;
    QFile::remove(ppm);
    picture.width = image.width;
    picture.height = image.height;
    picture.samples = std::move(image.samples);
    return picture;
}

/// Largest difference between two pictures' samples; -1 when they differ in size.
int largestDifference(const picture16_t &a, const picture16_t &b)
{
    if (!a.valid() || !b.valid() || a.width != b.width || a.height != b.height)
        return -1;
    int largest = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        largest = std::max(largest, std::abs(int(a.samples[i]) - int(b.samples[i])));
    return largest;
}

/// A ".cube" file read as the public format lays it out: the size line, then one output colour a
/// line, red changing fastest.
struct cubeTable_t {
    int size = 0;
    std::vector<double> rgb;
};

cubeTable_t readCube(const QString &path)
{
    cubeTable_t table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList words = in.readLine().simplified().split(' ', Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == "LUT_3D_SIZE")
            table.size = words[1].toInt();
        else if (words.size() == 3 && !words[0].at(0).isLetter())
            for (const QString &word : words)
                table.rgb.push_back(word.toDouble());
    }
    if (table.size < 2 || table.rgb.size() != size_t(table.size) * table.size * table.size * 3)
        table.size = 0;
    return table;
}

/// The textbook trilinear look-up of a colour (0..1) in the table.
void trilinear(const cubeTable_t &t, const double in[3], double out[3])
{
    const int n = t.size;
    int i0[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
        const double x = std::clamp(in[c], 0.0, 1.0) * (n - 1);
        i0[c] = std::min(int(x), n - 2);
        f[c] = x - i0[c];
    }
    for (int k = 0; k < 3; ++k) {
        double sum = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            double weight = 1.0;
            int index[3];
            for (int c = 0; c < 3; ++c) {
                const int step = (corner >> c) & 1;
                index[c] = i0[c] + step;
                weight *= step ? f[c] : 1.0 - f[c];
            }
            sum += weight * t.rgb[(size_t(index[2]) * n * n + size_t(index[1]) * n + index[0]) * 3 + k];
        }
        out[k] = sum;
    }
}

/// Largest difference between a picture and the LUT applied at the opacity to another.
int largestDifferenceFromLut(const picture16_t &without, const picture16_t &with, const cubeTable_t &lut,
                             double opacity)
{
    if (largestDifference(without, with) < 0)
        return -1;
    int largest = 0;
    for (size_t i = 0; i < without.samples.size(); i += 3) {
        double in[3], out[3];
        for (int c = 0; c < 3; ++c)
            in[c] = without.samples[i + c] / 65535.0;
        trilinear(lut, in, out);
        for (int c = 0; c < 3; ++c) {
            const double expected = std::clamp(in[c] + opacity * (out[c] - in[c]), 0.0, 1.0) * 65535.0;
            largest = std::max(largest, int(std::ceil(std::abs(expected - with.samples[i + c]))));
        }
    }
    return largest;
}

/// Mean of one channel over a picture.
double channelMean(const picture16_t &p, int channel)
{
    double sum = 0.0;
    for (size_t i = channel; i < p.samples.size(); i += 3)
        sum += p.samples[i];
    return sum / (p.samples.size() / 3);
}

/// The task's log, for a failure's message.
class taskLog : public batchTaskReporter
{
  public:
    void line(int level, const QString &html) override { lines << QString::number(level) + " " + html; }
    QStringList lines;
};

class everyRoadStory : public windowStory
{
  protected:
    void SetUp() override
    {
        windowStory::SetUp();
        // The merge's sampling draws alike in every road.
        qputenv("LUMETRA_SAMPLING_SEED", "1");
    }
    void TearDown() override
    {
        batchRunning = false;
        qunsetenv("LUMETRA_SAMPLING_SEED");
        windowStory::TearDown();
    }

    /// Renders the bracket with one settings file per row through the window, "--auto --hide" and a
    /// batch task, and requires one picture from the three.
    void rendersAlikeOnEveryRoad(const std::vector<fieldCase_t> &cases);

    /// The bracket copied into the test's folder without its embedded ICC profile (a camera's sRGB):
    /// the photos are then in the program's own sRGB, so the sRGB result every road writes is the
    /// render itself, which the LUT's reference is held against. Empty when ExifTool fails.
    QStringList bracketWithoutProfile() const
    {
        QStringList copies;
        QDir().mkpath(root + "/photos");
        for (const QString &photo : sampleBracket()) {
            const QString copy = root + "/photos/" + QFileInfo(photo).fileName();
            if (!runCommand("exiftool", {"-q", "-icc_profile=", "-o", copy, photo}) || !QFile::exists(copy))
                return {};
            copies << copy;
        }
        return copies;
    }

    /// The user's import folder of a user folder, holding the blue tint and an all-zero LUT.
    static void fillImportFolder(const QString &userFolder)
    {
        const QString imports = userFolder + "/3dLUT-imports";
        ASSERT_TRUE(QDir().mkpath(imports));
        ASSERT_TRUE(QFile::copy(samplePath("luts/" + blueLut), imports + "/" + blueLut));
        QByteArray zero = "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i)
            zero += "0 0 0\n";
        writeFile(imports + "/" + zeroLut, zero);
    }

    /// Loads the settings file as the user does: once the command takes clicks, Load tone mapping
    /// settings and the file chosen in its dialog; returns once the picture shows it.
    void loadSettingsInTheWindow(const QString &path)
    {
        ASSERT_TRUE(waitUntil([&] { return window->loadSettingsAction->isEnabled(); }, 30000));
        // Only this command's dialog is answered: a handler left waiting would take the next one.
        auto waiting = std::make_shared<bool>(true);
        auto answered = std::make_shared<bool>(false);
        whenReady(
            [waiting] {
                auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                return *waiting && files && files->isVisible();
            },
            [path, answered] {
                answerFileDialog(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()), path);
                *answered = true;
            });
        clickAction(window->loadSettingsAction);
        *waiting = false;
        ASSERT_TRUE(*answered) << "Load tone mapping settings opened no file dialog";
        ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 30000));
        ASSERT_TRUE(settle());
    }

    /// Save as into target with the save options as they come.
    void saveInTheWindow(const QString &target)
    {
        ASSERT_TRUE(waitUntil([&] { return window->saveAsAction->isEnabled(); }, 30000));
        answerSaveDialogs(target);
        clickAction(window->saveAsAction);
        ASSERT_TRUE(waitUntil([&] {
            return QFile::exists(target) && !window->savePhoto.worker && !QApplication::activeModalWidget() &&
                   pictureAtRest();
        }));
    }

    /// One batch task over the photos with the settings file, its 16-bit TIFF in folder under name.
    bool runBatchTask(const QStringList &photos, const QString &settings, const QString &folder, const QString &name,
                      QStringList *log)
    {
        batchTaskItemSettings_t task;
        task.SettingsFn = settings;
        // The merge the window's Generate HDR and "--auto" make when nothing is asked of them.
        task.TrueHDRselectivity = 2;
        batchRunOptions_t run;
        run.batchTask = &task;
        run.batchFormat = int(outputFormat_t::tiff);
        run.batchOutputFolder = folder;
        run.batchOutputPath = folder + "/" + name;
        run.batchTransferExif = false;
        run.batchColorSpace = 1;
        resultEncoderOptions_t encoder;
        encoder.tiffBits = 16;
        batchResultTask_t output;
        takeRunOutputChoices(run, encoder, output);
        output.destinationFolder = folder;
        output.basePath = run.batchOutputPath;
        const batchTaskJob_t job = batchTaskJobOf(task, photos, run, output, settingsStore);
        taskLog reporter;
        batchRunning = true;
        batchTaskRun taskRun(job, &reporter);
        const bool ok = taskRun.run();
        batchRunning = false;
        *log = reporter.lines;
        return ok;
    }
};
} // namespace

namespace
{
void everyRoadStory::rendersAlikeOnEveryRoad(const std::vector<fieldCase_t> &cases)
{
    if (sampleBracket().isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    const QStringList photos = bracketWithoutProfile();
    if (photos.isEmpty())
        GTEST_SKIP() << "reference program not installed: exiftool";
    if (!QFile::exists(samplePath("luts/" + blueLut)))
        GTEST_SKIP() << "sample LUT missing: " << blueLut.toStdString();
    if (!toolAvailable("convert"))
        GTEST_SKIP() << "reference program not installed: ImageMagick convert";

    // A settings file per field, in the test's own folder.
    const QString settingsFolder = root + "/settings";
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    for (const fieldCase_t &c : cases) {
        QString text = baseSettings;
        for (const auto &edit : c.edits) {
            ASSERT_TRUE(text.contains(edit.first)) << c.name << ": " << edit.first.toStdString();
            text.replace(edit.first, edit.second);
        }
        writeFile(settingsFolder + "/" + fileName(c.name) + ".lmsx", text.toUtf8());
    }

    // "--auto --hide", one run per file, two at a time, each in its own folders.
    std::vector<programSetup_t> setups;
    for (const fieldCase_t &c : cases) {
        programSetup_t setup;
        setup.root = root + "/hidden/" + fileName(c.name);
        ASSERT_NO_FATAL_FAILURE(fillImportFolder(setup.root + "/user"));
        setup.addedVariables.insert("LUMETRA_SAMPLING_SEED", "1");
        setup.arguments =
            QStringList{
                "--auto", "--hide",           "--tm_settings=" + settingsFolder + "/" + fileName(c.name) + ".lmsx",
                "--b16",  "--output_to_srgb", "--output_fn=" + setup.root + "/out/result.tif"} +
            photos;
        setups.push_back(setup);
    }
    // They run while the window works.
    std::future<std::vector<programRun_t>> hiddenRuns =
        std::async(std::launch::async, [&setups] { return runPrograms(setups, 2); });

    // The window: the photos merged once (without the alignment and noise filter that "--auto"
    // leaves out unless asked), then each file loaded and the result saved. Every road converts
    // the result to sRGB, the command line's own choice.
    ASSERT_NO_FATAL_FAILURE(fillImportFolder(root + "/user"));
    ASSERT_TRUE(
        startProgram({"SavingResult/Format=1", "SavingResult/TiffBitDepth=2", "SavingResult/TransferExif=false",
                      "SavingResult/ConvertTo=1", "GenerateHDR/AutoAlign=false", "GenerateHDR/NoiseFilter=false"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(photos));
    const QString windowFolder = root + "/window";
    ASSERT_TRUE(QDir().mkpath(windowFolder));
    for (const fieldCase_t &c : cases) {
        ASSERT_NO_FATAL_FAILURE(loadSettingsInTheWindow(settingsFolder + "/" + fileName(c.name) + ".lmsx")) << c.name;
        ASSERT_NO_FATAL_FAILURE(saveInTheWindow(windowFolder + "/" + fileName(c.name) + ".tif")) << c.name;
    }
    // The only boxes: the photos carry no profile of their own, which is what the copies were made for.
    for (const QString &text : boxTexts)
        EXPECT_TRUE(text.startsWith("Failed to get color profile embedded in")) << text.toStdString();

    // A batch task per file, as the batch window runs one.
    const QString batchFolder = root + "/batch";
    ASSERT_TRUE(QDir().mkpath(batchFolder));
    for (const fieldCase_t &c : cases) {
        QStringList log;
        EXPECT_TRUE(runBatchTask(photos, settingsFolder + "/" + fileName(c.name) + ".lmsx", batchFolder,
                                 fileName(c.name), &log))
            << c.name << ": " << log.join("\n").toStdString();
    }

    const std::vector<programRun_t> runs = hiddenRuns.get();

    // The table: each field's three pictures compared.
    std::map<QString, std::array<picture16_t, 3>> pictures;
    QString table =
        "\n| field | window vs --auto --hide | window vs batch | --auto --hide vs batch | change the field makes |\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        const fieldCase_t &c = cases[i];
        const QString name = fileName(c.name);
        EXPECT_TRUE(runs[i].ended && runs[i].status == 0) << c.name << ": " << runs[i].err.toStdString();
        std::array<picture16_t, 3> &p = pictures[c.name];
        p[0] = readPicture(windowFolder + "/" + name + ".tif");
        p[1] = readPicture(setups[i].root + "/out/result.tif");
        p[2] = readPicture(batchFolder + "/" + name + ".tif");
        for (int road = 0; road < 3; ++road)
            EXPECT_TRUE(p[road].valid()) << c.name << ": road " << road << " wrote no 16-bit RGB picture";
        const int hidden = largestDifference(p[0], p[1]), batch = largestDifference(p[0], p[2]),
                  hiddenBatch = largestDifference(p[1], p[2]);
        const int change = largestDifference(p[0], pictures[c.changes][0]);
        table += QString("| %1 | %2 | %3 | %4 | %5 |\n")
                     .arg(c.name)
                     .arg(hidden)
                     .arg(batch)
                     .arg(hiddenBatch)
                     .arg(i == 0 ? "-" : QString::number(change) + " (from " + c.changes + ")");
        EXPECT_EQ(hidden, 0) << c.name << ": the window and --auto --hide";
        EXPECT_EQ(batch, 0) << c.name << ": the window and the batch task";
        if (i > 0)
            EXPECT_EQ(change > 0, c.rendered) << c.name << ": the change from the picture of " << c.changes;
    }
    std::printf("%s", table.toUtf8().constData());

    // The LUT as the public format defines it, on the picture without it: the blue tint at full and
    // half opacity, and the all-zero table gives black. The look-up's input is the picture before
    // its samples were cut to 16 bits: up to a level lower, times the table's slope, and the result
    // is cut again.
    if (!pictures.count("lut"))
        return;
    const cubeTable_t blue = readCube(samplePath("luts/" + blueLut));
    ASSERT_EQ(blue.size, 33);
    const char *const roads[3] = {"the window", "--auto --hide", "the batch task"};
    for (int road = 0; road < 3; ++road) {
        const picture16_t &plain = pictures["clipping off"][road];
        EXPECT_LE(largestDifferenceFromLut(plain, pictures["lut"][road], blue, 1.0), 4) << roads[road];
        EXPECT_LE(largestDifferenceFromLut(plain, pictures["lut opacity"][road], blue, 0.5), 4) << roads[road];
        EXPECT_GT(channelMean(pictures["lut"][road], 2) - channelMean(pictures["lut"][road], 0),
                  channelMean(plain, 2) - channelMean(plain, 0) + 1000.0)
            << roads[road] << ": the blue tint raises blue over red";
        const picture16_t &black = pictures["zero lut"][road];
        EXPECT_TRUE(black.valid() &&
                    std::all_of(black.samples.begin(), black.samples.end(), [](uint16_t v) { return v == 0; }))
            << roads[road] << ": the all-zero LUT gives black";
    }
}

} // namespace

TEST_F(everyRoadStory, eachToneMappingSliderAndCurveGivesOnePictureInTheWindowTheHiddenRunAndABatchTask)
{
    rendersAlikeOnEveryRoad(fieldCases(true));
}

TEST_F(everyRoadStory, eachColourVignetteLutAndLevelsFieldGivesOnePictureInTheWindowTheHiddenRunAndABatchTask)
{
    rendersAlikeOnEveryRoad(fieldCases(false));
}

// A project's layer block: a second layer with its painted mask, its own compression and an opacity
// below full, saved in the project with the HDR image. The window's Save as and "--auto --hide" on
// the project give one picture. (A batch task takes photos and a settings file; a project named as
// its settings file gives the base layer only, so the batch has no road for a second layer.)
TEST_F(everyRoadStory, aProjectsSecondLayerGivesOnePictureInTheWindowAndTheHiddenRun)
{
    const QStringList photos = sampleBracket();
    if (photos.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    if (!toolAvailable("convert"))
        GTEST_SKIP() << "reference program not installed: ImageMagick convert";
    ASSERT_TRUE(
        startProgram({"SavingResult/Format=1", "SavingResult/TiffBitDepth=2", "SavingResult/TransferExif=false",
                      "SavingResult/ConvertTo=1", "GenerateHDR/AutoAlign=false", "GenerateHDR/NoiseFilter=false",
                      "Misc/SaveInputsInProject=true", "Misc/SaveHdrDataInProject=true"}));
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(generateFromBracket(photos));

    // Ctrl+L, Add: layer 1; the overlay off and plain painting, a stroke across the picture.
    layersTool *layers = window->layers;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return layers->isVisible(); }, 10000));
    QTest::mouseClick(layers->addButton, Qt::LeftButton);
    ASSERT_TRUE(settle());
    ASSERT_EQ(window->project->tm.currentLayer, 1);
    QTest::mouseClick(layers->maskVisibleButton, Qt::LeftButton);
    if (layers->intelligentCheck->isChecked())
        QTest::mouseClick(layers->intelligentCheck, Qt::LeftButton, {},
                          QPoint(5, layers->intelligentCheck->height() / 2));
    ASSERT_TRUE(settle());
    mainImageArea *view = window->workspace->imageArea;
    const QRect area = imageRectInView();
    const QPoint a(area.left() + area.width() / 5, area.top() + area.height() / 2);
    const QPoint b(area.left() + area.width() * 3 / 5, a.y());
    QTest::mouseMove(view, a);
    dragWithButton(view, a, b, 12);
    ASSERT_TRUE(settle());

    // The layer's compression raised and its opacity lowered, by their sliders.
    dragSlider(window->toneMappingPanel->sliders[tonemappingGroup::compressionRow]->innerSlider, 120);
    ASSERT_TRUE(settle());
    ASSERT_GT(window->project->tm.layerSettings[1].compression, window->project->tm.layerSettings[0].compression);
    dragSlider(layers->rows[1]->opacitySlider->innerSlider, -60);
    ASSERT_TRUE(settle());
    const double opacity = window->project->tm.layerSettings[1].opacity;
    ASSERT_GT(opacity, 0.0);
    ASSERT_LT(opacity, 1.0);

    // The window's picture, then the project with its HDR image.
    const QString windowPicture = root + "/window.tif";
    ASSERT_NO_FATAL_FAILURE(saveInTheWindow(windowPicture));
    const QString projectPath = root + "/layers.lmpx";
    whenReady([] { return qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget()) != nullptr; },
              [] {
                  auto *options = qobject_cast<saveProjectOpts *>(QApplication::activeModalWidget());
                  QTest::mouseClick(options->saveButton, Qt::LeftButton);
              });
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && QFile::exists(projectPath); }));

    programSetup_t setup;
    setup.root = root + "/hidden";
    setup.addedVariables.insert("LUMETRA_SAMPLING_SEED", "1");
    setup.arguments = QStringList{
        "--auto", "--hide", "--b16", "--output_to_srgb", "--output_fn=" + setup.root + "/out/result.tif", projectPath};
    const programRun_t run = runProgram(setup);
    ASSERT_TRUE(run.ended && run.status == 0) << run.err.toStdString();

    const picture16_t inWindow = readPicture(windowPicture), hidden = readPicture(setup.root + "/out/result.tif");
    ASSERT_TRUE(inWindow.valid() && hidden.valid());
    const int difference = largestDifference(inWindow, hidden);
    std::printf("\n| second layer, mask, opacity %.2f | %d | no batch road |\n", opacity, difference);
    EXPECT_EQ(difference, 0) << "the window and --auto --hide";
}
