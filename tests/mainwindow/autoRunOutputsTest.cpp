// What an unattended run writes, and what it must never touch, by the real program as a child
// process on a real bracket: runs at the same time each keep their own result, a name another
// program took while a run was saving stays that program's, an output named after an input photo
// is refused before anything is read, and a stop by signal takes the run's unfinished files with it.

#include "engine/core/unattendedRun.h"
#include "tests/support/programRun.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

const QStringList bracketNames{"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"};
const QString bracketFolder = "brackets/frobisher_window_canon_5d2/";
const QByteArray otherContent = "a file another program wrote under that name\n";

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// Copies the bracket into folder; the copies' paths.
QStringList copyBracket(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList copies;
    for (const QString &name : bracketNames) {
        const QString copy = folder + "/" + name;
        QFile::copy(samplePath(bracketFolder + name), copy);
        copies << copy;
    }
    return copies;
}

/// The photos in folder are byte for byte the samples they were copied from.
void expectPhotosIntact(const QString &folder)
{
    for (const QString &name : bracketNames)
        EXPECT_EQ(contentOf(folder + "/" + name), contentOf(samplePath(bracketFolder + name)))
            << name.toStdString() << " was changed";
}

/// Width and height as ImageMagick reads them; empty when it cannot.
QByteArray sizeOf(const QString &path)
{
    QByteArray size;
    if (!runCommand("identify", {"-format", "%w %h", path}, &size, false))
        return QByteArray();
    return size.trimmed();
}

/// A run started as a child that the test watches while it works.
struct watchedRun_t {
    QString root;
    QProcess process;

    void start(const QStringList &arguments)
    {
        for (const char *sub : {"cfg", "home", "user", "tmp"})
            QDir(root).mkpath(sub);
        writeFile(root + "/cfg/Lumetra 3.ini",
                  "[General]\nLogToFile=0\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n");
        QProcessEnvironment env = childProgramEnvironment(root);
        env.insert("TMPDIR", root + "/tmp");
        process.setProcessEnvironment(env);
        process.start(LUMETRA_BINARY_DIR "/lumetra", QStringList{"-NoHiDpi"} + arguments);
    }

    /// Waits until a file whose name passes `wanted` is created in folder; its name, or empty when
    /// the run ended first. The system reports each creation at once, however short-lived the file.
    QString waitForCreation(const QString &folder, const std::function<bool(const QString &)> &wanted)
    {
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) < 0)
            return QString();
        QString seen;
        QElapsedTimer timer;
        timer.start();
        while (seen.isEmpty() && timer.elapsed() < 200000 && process.state() == QProcess::Running) {
            pollfd ready{watch, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                const QString name = event->len > 0 ? QString::fromLocal8Bit(event->name) : QString();
                if (seen.isEmpty() && !name.isEmpty() && wanted(name))
                    seen = name;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        close(watch);
        return seen;
    }
};

bool isStagedName(const QString &name)
{
    return name.startsWith('.') && name.contains(".tmp-");
}

/// ".<name>.tmp-<pid>-<random>" gives name.
QString stagedTarget(const QString &staged)
{
    return staged.mid(1, staged.indexOf(".tmp-") - 1);
}

} // namespace

TEST(autoRunOutputs, FiveRunsAtOnceBesideTheSamePhotosKeepFiveResults)
{
    for (const QString &name : bracketNames)
        REQUIRE_SAMPLE(bracketFolder + name);
    const QString root = scratchDir();
    const QString photos = root + "/p";
    const QStringList copies = copyBracket(photos);
    // Each run its own settings and scratch folders, all of them beside the same photos, each with
    // a size of its own, so that every result shows whose it is.
    std::vector<programSetup_t> setups;
    for (int i = 1; i <= 5; ++i) {
        programSetup_t setup;
        setup.root = root + QString("/run%1").arg(i);
        setup.arguments = QStringList{"--auto", "--hide", QString("--save_resize=%1").arg(i * 100)} + copies;
        setup.listedFolder = photos;
        setups.push_back(setup);
    }
    const std::vector<programRun_t> runs = runPrograms(setups, 5);
    for (const programRun_t &run : runs) {
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, int(exitResultWritten)) << run.err.constData();
    }
    expectPhotosIntact(photos);
    QStringList results = entries(photos);
    for (const QString &name : bracketNames)
        results.removeAll(name);
    // The naming rule as one run after another gives it: the name, then "_0", "_1", ...
    ASSERT_FALSE(results.isEmpty());
    const QString first = results.first();
    const QString stem = first.left(first.size() - 4);
    EXPECT_EQ(results,
              (QStringList{stem + ".jpg", stem + "_0.jpg", stem + "_1.jpg", stem + "_2.jpg", stem + "_3.jpg"}));
    // Every run's picture is there: the five long edges, as an outside reader decodes them.
    QSet<QByteArray> widths;
    for (const QString &name : results)
        widths.insert(sizeOf(photos + "/" + name).split(' ').value(0));
    if (widths.contains(QByteArray()))
        GTEST_SKIP() << "ImageMagick's identify is not available";
    EXPECT_EQ(widths, (QSet<QByteArray>{"100", "200", "300", "400", "500"}));
}

TEST(autoRunOutputs, AFileThatTakesTheChosenNameDuringTheSaveStaysAndTheResultTakesTheNextName)
{
    for (const QString &name : bracketNames)
        REQUIRE_SAMPLE(bracketFolder + name);
    const QString root = scratchDir();
    const QString out = root + "/out";
    QDir().mkpath(out);
    watchedRun_t run;
    run.root = root;
    run.start(QStringList{"--auto", "--hide", "--output_dir=" + out} + copyBracket(root + "/p"));
    ASSERT_TRUE(run.process.waitForStarted(30000));
    // The moment the save's staged file appears the name is chosen: the run is held while another
    // program writes a file of that name.
    const QString staged = run.waitForCreation(out, isStagedName);
    if (!staged.isEmpty())
        ::kill(pid_t(run.process.processId()), SIGSTOP);
    ASSERT_FALSE(staged.isEmpty()) << "no staged file appeared: " << run.process.readAll().constData();
    const QString chosen = stagedTarget(staged);
    ASSERT_TRUE(chosen.endsWith(".jpg")) << chosen.toStdString();
    writeFile(out + "/" + chosen, otherContent);
    ::kill(pid_t(run.process.processId()), SIGCONT);
    ASSERT_TRUE(run.process.waitForFinished(240000));
    EXPECT_EQ(run.process.exitCode(), int(exitResultWritten)) << run.process.readAllStandardError().constData();
    EXPECT_EQ(contentOf(out + "/" + chosen), otherContent) << "the other program's file was replaced";
    const QString next = chosen.left(chosen.size() - 4) + "_0.jpg";
    EXPECT_EQ(entries(out), (QStringList{chosen, next}));
    const QByteArray size = sizeOf(out + "/" + next);
    if (!size.isEmpty())
        EXPECT_EQ(size, QByteArray("640 426"));
}

TEST(autoRunOutputs, AnOutputThatIsOneOfTheInputPhotosIsRefusedAndThePhotosStayAsTheyWere)
{
    for (const QString &name : bracketNames)
        REQUIRE_SAMPLE(bracketFolder + name);
    const QString root = scratchDir();
    // Each case: the output switches, with P for the folder of its photos and T for its own folder.
    struct {
        const char *name;
        QStringList switches;
    } cases[] = {
        {"the photo itself", {"--output_fn=P/IMG_2600.jpg"}},
        {"another path to it", {"--output_fn=P/../p/./IMG_2601.jpg"}},
        {"a symbolic link to it", {"--output_fn=T/link.jpg"}},
        {"a hard link to it", {"--output_fn=T/hard.jpg"}},
        {"a bare name in the output folder", {"--output_dir=P/.", "--output_fn=IMG_2602.jpg"}},
        {"the HDR file", {"--output_fn=T/r.jpg", "--output_hdr_fn=P/IMG_2601.jpg"}},
    };
    std::vector<programSetup_t> setups;
    QStringList folders;
    for (const auto &c : cases) {
        const QString own = root + "/" + QString(c.name).replace(' ', '_');
        const QString photos = own + "/p";
        const QStringList copies = copyBracket(photos);
        QFile::link(photos + "/IMG_2602.jpg", own + "/link.jpg");
        ASSERT_EQ(::link(QFile::encodeName(photos + "/IMG_2600.jpg").constData(),
                         QFile::encodeName(own + "/hard.jpg").constData()),
                  0);
        programSetup_t setup;
        setup.root = own;
        setup.arguments = QStringList{"--auto", "--hide"};
        for (QString s : c.switches)
            setup.arguments << s.replace("P/", photos + "/").replace("T/", own + "/");
        setup.arguments << copies;
        setups.push_back(setup);
        folders << own;
    }
    const std::vector<programRun_t> runs = runPrograms(setups, 3);
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const programRun_t &run = runs[i];
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, int(exitSaveFailed));
        // One line, naming the file and why.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 1) << run.err.constData();
        EXPECT_TRUE(run.err.contains("is one of the input files")) << run.err.constData();
        expectPhotosIntact(folders[i] + "/p");
        EXPECT_EQ(contentOf(folders[i] + "/hard.jpg"), contentOf(samplePath(bracketFolder + "IMG_2600.jpg")));
        EXPECT_FALSE(QFileInfo::exists(folders[i] + "/r.jpg"));
        EXPECT_EQ(entries(folders[i] + "/p"), bracketNames);
    }
}

TEST(autoRunOutputs, AStopBySignalDuringTheSaveLeavesNoStagedFileNoSessionFolderAndSaysSo)
{
    for (const QString &name : bracketNames)
        REQUIRE_SAMPLE(bracketFolder + name);
    const struct {
        int signal;
        const char *name;
    } stops[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.name);
        const QString root = scratchDir();
        const QString out = root + "/out";
        QDir().mkpath(out);
        watchedRun_t run;
        run.root = root;
        // A signal ignored by whoever starts a program (a shell's background job ignores SIGINT)
        // stays ignored by it: the run is started as from a terminal, with every signal's default.
        struct sigaction inherited = {};
        sigaction(stop.signal, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN)
            signal(stop.signal, SIG_DFL);
        run.start(QStringList{"--auto", "--hide", "--output_fn=" + out + "/r.jpg"} + copyBracket(root + "/p"));
        const bool started = run.process.waitForStarted(30000);
        sigaction(stop.signal, &inherited, nullptr);
        ASSERT_TRUE(started);
        const QString staged = run.waitForCreation(out, isStagedName);
        if (!staged.isEmpty())
            ::kill(pid_t(run.process.processId()), stop.signal);
        ASSERT_FALSE(staged.isEmpty()) << "no staged file appeared: " << run.process.readAll().constData();
        ASSERT_TRUE(run.process.waitForFinished(60000));
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), 128 + stop.signal);
        const QByteArray err = run.process.readAllStandardError();
        EXPECT_EQ(err, QByteArray("lumetra: stopped by ") + stop.name + "\n");
        // The stop may come after the result was complete; nothing unfinished stays.
        for (const QString &entry : entries(out))
            EXPECT_EQ(entry, "r.jpg") << "left behind: " << entry.toStdString();
        EXPECT_EQ(QDir(root + "/tmp").entryList({"~lumetratmp*"}, QDir::Dirs | QDir::Hidden), QStringList());
        expectPhotosIntact(root + "/p");
    }
}
