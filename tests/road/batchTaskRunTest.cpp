// A batch task run by the engine alone, without a window: a synthetic bracket whose scene is known
// goes through the task's load, EV choice, merge and outputs, and the files it writes are read back
// with their own libraries.
#include "engine/road/batchTaskRun.h"
#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchRunOptions.h"
#include "engine/batch/batchTask.h"
#include "engine/core/processGlobals.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/road/batchTaskReporter.h"
#include "tests/image/projectTestFixture.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <mutex>

namespace
{
/// The task's log lines, as the batch window would show them.
class recordingTaskReporter : public batchTaskReporter
{
  public:
    void line(int level, const QString &html) override
    {
        std::lock_guard<std::mutex> locked(lock);
        lines.append(QString::number(level) + " " + html);
    }
    bool has(int level, const QString &text) const
    {
        for (const QString &l : lines)
            if (l.startsWith(QString::number(level) + " ") && l.contains(text))
                return true;
        return false;
    }
    QStringList lines;

  private:
    std::mutex lock;
};

class batchTaskRunTest : public projectFixture
{
  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
        setColorProfileFolder(QStringLiteral(LUMETRA_BINARY_DIR "/color profiles"));
        qputenv("LUMETRA_SAMPLING_SEED", "1");
        out = root + "/out";
        QDir().mkpath(out);
    }
    void TearDown() override
    {
        qunsetenv("LUMETRA_SAMPLING_SEED");
        batchRunning = false;
        projectFixture::TearDown();
    }

    /// Scene radiance at a pixel: a ramp across, the lower half a quarter of the upper half.
    static double radiance(int x, int y)
    {
        return (0.02 + 0.6 * x / double(width - 1)) * (y < height / 2 ? 1.0 : 0.25);
    }

    /// The bracket of the scene at -1, 0 and +1 EV as a linear sensor takes it, 8-bit PNG without
    /// EXIF data.
    QStringList writeBracket() const
    {
        QStringList files;
        for (int ev : {-1, 0, 1}) {
            QImage photo(width, height, QImage::Format_RGB888);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double v = std::min(1.0, radiance(x, y) * std::exp2(ev));
                    const int code = int(std::lround(255.0 * v));
                    photo.setPixel(x, y, qRgb(code, code, code));
                }
            const QString path = root + QString("/photo%1.png").arg(ev + 1);
            EXPECT_TRUE(photo.save(path));
            files << path;
        }
        return files;
    }

    /// The run's record and outputs of a task named "task" in out: a JPEG, the project file and an
    /// OpenEXR HDR image.
    void settleTask()
    {
        run.batchTask = &task;
        run.batchHdrFormat = 0;
        run.batchFormat = int(outputFormat_t::jpeg);
        run.batchProjectFormat = 2;
        run.batchOutputFolder = out;
        run.batchOutputPath = out + "/task";
        output.format = outputFormat_t::jpeg;
        output.projectOutput = 2;
        output.destinationFolder = out;
        output.basePath = out + "/task";
        output.transferExif = false;
    }

    static constexpr int width = 160, height = 120;
    QString out;
    batchTaskItemSettings_t task;
    batchRunOptions_t run;
    batchResultTask_t output;
};

/// The OpenEXR file's size and green samples, read with the OpenEXR library.
bool readExrGreen(const QString &path, int &w, int &h, std::vector<float> &green)
{
    Imf::InputFile file(QFile::encodeName(path).constData());
    const Imath::Box2i window = file.header().dataWindow();
    w = window.max.x - window.min.x + 1;
    h = window.max.y - window.min.y + 1;
    if (!file.header().channels().findChannel("G"))
        return false;
    green.assign(size_t(w) * h, 0.0f);
    Imf::FrameBuffer frame;
    frame.insert(
        "G", Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(green.data()), sizeof(float), sizeof(float) * size_t(w)));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    return true;
}

} // namespace

// The whole task without a window: the task's manual 1 EV step gives the photos the EVs the bracket
// was made with, and the files are the bracket's size; the HDR image keeps the scene's 4 : 1
// between its halves.
TEST_F(batchTaskRunTest, aBracketTaskWritesItsPictureProjectAndHdrImageWithoutAWindow)
{
    const QStringList photos = writeBracket();
    task.ManualEVoption = 5; // 1 EV between neighbours
    task.SettingsFn = QStringLiteral(LUMETRA_BINARY_DIR "/built-in presets/default.lmsx");
    settleTask();
    batchTaskJob_t job = batchTaskJobOf(task, photos, run, output, store.get());
    ASSERT_EQ(job.settingsFiles, QStringList{task.SettingsFn});
    recordingTaskReporter reporter;
    batchRunning = true;
    batchTaskRun taskRun(job, &reporter);
    ASSERT_TRUE(taskRun.run()) << reporter.lines.join("\n").toStdString();

    // The EVs of the task's choice, darkest first, as the bracket was made.
    const processingProject *p = taskRun.taskProject();
    ASSERT_EQ(p->photos.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p->photos[i]->ev, i - 1.0, 1e-9) << i;
    EXPECT_TRUE(reporter.has(1, "EV: ")) << reporter.lines.join("\n").toStdString();
    EXPECT_TRUE(reporter.has(1, "HDR generation..."));

    const QImage picture(out + "/task.jpg");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(width, height));
    EXPECT_GT(QFileInfo(out + "/task.lmpx").size(), 0);
    EXPECT_TRUE(reporter.has(1, QDir::toNativeSeparators(out + "/task.exr")));

    int w = 0, h = 0;
    std::vector<float> green;
    ASSERT_TRUE(readExrGreen(out + "/task.exr", w, h, green));
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    // Where no photo of the bracket clips nor sinks below its darkest codes, the halves' ratio is the
    // scene's.
    double upper = 0.0, lower = 0.0;
    for (int x = width / 3; x < width / 2; ++x) {
        upper += green[size_t(height / 4) * w + x];
        lower += green[size_t(3 * height / 4) * w + x];
    }
    ASSERT_GT(lower, 0.0);
    EXPECT_NEAR(upper / lower, 4.0, 0.8);
}

// A file that took the task's HDR name after the task chose it stays: the image goes under the next
// number, and the log names the file written.
TEST_F(batchTaskRunTest, theTaskHdrFileTakesTheNextNumberWhenItsNameWasTaken)
{
    const QStringList photos = writeBracket();
    settleTask();
    run.batchOverwrite = output.overwrite = false;
    run.batchFormat = batchFormatNone;
    output.format = outputFormat_t::none;
    output.projectOutput = run.batchProjectFormat = 0;
    batchTaskJob_t job = batchTaskJobOf(task, photos, run, output, store.get());
    {
        QFile taken(out + "/task.exr");
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("another run's file");
    }
    recordingTaskReporter reporter;
    batchTaskRun taskRun(job, &reporter);
    ASSERT_TRUE(taskRun.run()) << reporter.lines.join("\n").toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"task.exr", "task_1.exr"}));
    EXPECT_TRUE(reporter.has(1, QDir::toNativeSeparators(out + "/task_1.exr")))
        << reporter.lines.join("\n").toStdString();
    QFile kept(out + "/task.exr");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("another run's file"));
    int w = 0, h = 0;
    std::vector<float> green;
    ASSERT_TRUE(readExrGreen(out + "/task_1.exr", w, h, green));
    EXPECT_EQ(QSize(w, h), QSize(width, height));
}

// A task with a series of presets makes every picture again from the one merged image, each through
// the road's steps from the preparation on: one picture per preset, under its suffix, at the
// bracket's size, and the road saved at the end.
TEST_F(batchTaskRunTest, everyPresetOfATaskGoesThroughTheRoadsStepsToItsOwnPicture)
{
    const QStringList photos = writeBracket();
    settleTask();
    output.projectOutput = run.batchProjectFormat = 0;
    run.batchHdrFormat = -1;
    batchTaskJob_t job = batchTaskJobOf(task, photos, run, output, store.get());
    const QString presets = QStringLiteral(LUMETRA_BINARY_DIR "/built-in presets/");
    job.settingsFiles = QStringList{presets + "default.lmsx", presets + "vivid.lmsx", presets + "soft.lmsx"};
    job.suffixes = QStringList{"-default", "-vivid", "-soft"};
    recordingTaskReporter reporter;
    batchRunning = true;
    batchTaskRun taskRun(job, &reporter);
    ASSERT_TRUE(taskRun.run()) << reporter.lines.join("\n").toStdString();
    for (const QString &suffix : job.suffixes) {
        SCOPED_TRACE(suffix.toStdString());
        const QImage picture(out + "/task" + suffix + ".jpg");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(width, height));
        EXPECT_TRUE(reporter.has(1, QDir::toNativeSeparators(out + "/task" + suffix + ".jpg")))
            << reporter.lines.join("\n").toStdString();
    }
    EXPECT_EQ(taskRun.taskProject()->standing.roadState(), roadState_t::saved);
}
