// An unattended run whose save fails ends with the save-failure status and the system's own cause,
// and the older file of that name survives; a run killed while it saves leaves only a hidden
// temporary file, which the next save of the same name removes; a hidden plug-in run still tells its
// host that there is nothing to import. The real program runs as a child process; the full disk is
// a small tmpfs and the read-only folder a read-only bind mount, both inside the test's own folder.

#include "engine/core/unattendedRun.h"
#include "tests/support/readOnlyFolder.h"
#include "tests/support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

const char *bracket[] = {"brackets/frobisher_window_canon_5d2/IMG_2600.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2601.jpg",
                         "brackets/frobisher_window_canon_5d2/IMG_2602.jpg"};

const QByteArray olderContent = "an older file of the same name\n";

/// Fills the volume of folder up to spare bytes with one file.
void fillUpTo(const QString &folder, qint64 spare)
{
    QFile filler(folder + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    const qint64 full = filler.size();
    filler.close();
    ASSERT_TRUE(QFile::resize(folder + "/filler", std::max<qint64>(0, full - spare)));
}

// The processes whose parent is `parent`, read from the system's process table.
QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> found;
    for (const QString &name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        QFile stat("/proc/" + name + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, the last ")" ends it.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

// True while the process runs (a zombie that waits to be reaped has ended).
bool processRuns(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return !line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct runSetup_t {
    QString root;
    QProcessEnvironment env;
};

runSetup_t prepareRun()
{
    runSetup_t s;
    s.root = scratchDir();
    for (const char *folder : {"cfg", "home", "user"})
        QDir(s.root).mkpath(folder);
    QFile ini(s.root + "/cfg/Lumetra 3.ini");
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[General]\nLogToFile=0\nInstaller\\UserFolder=" + (s.root + "/user").toUtf8() + "\n");
    s.env = childProgramEnvironment(s.root);
    // The scratch folder of the runs (the system's temporary folder) inside the test's own.
    QDir(s.root).mkpath("tmp");
    s.env.insert("TMPDIR", s.root + "/tmp");
    return s;
}

QStringList autoArguments(const QStringList &extra)
{
    QStringList arguments{"-NoHiDpi", "--auto"};
    arguments << extra;
    for (const char *s : bracket)
        arguments << samplePath(s);
    return arguments;
}

struct runOutcome_t {
    bool ended = false;
    int status = -1;
    QByteArray terminal;
    qint64 milliseconds = 0;
};

runOutcome_t runProgram(const runSetup_t &setup, const QStringList &extra)
{
    runOutcome_t outcome;
    QProcess process;
    process.setProcessEnvironment(setup.env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(LUMETRA_BINARY_DIR "/lumetra", autoArguments(extra));
    if (!process.waitForStarted(30000))
        return outcome;
    outcome.ended = process.waitForFinished(300000);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    outcome.milliseconds = timer.elapsed();
    outcome.terminal = process.readAll();
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

QByteArray causeText(int error)
{
    return QByteArray(std::strerror(error));
}

} // namespace

TEST(autoSave, AFullDiskEndsWithTheSaveStatusTheCauseAndTheOlderFileIntactForEveryFormat)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    {
        mountGuard probe;
        QDir(setup.root).mkpath("probe");
        if (!probe.mountTmpfs(setup.root + "/probe", "64k"))
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << probe.why.trimmed().constData();
    }
    // The result name, or (with an HDR name) the HDR image asked for beside a result that fits.
    struct {
        const char *result;
        const char *hdr;
    } cases[] = {{"r.jpg", nullptr}, {"r.tif", nullptr},  {"r.png", nullptr}, {"r.jp2", nullptr},
                 {"r.jxl", nullptr}, {"r.heic", nullptr}, {"r.jpg", "h.exr"}, {"r.jpg", "h.hdr"}};
    QDir(setup.root).mkpath("fits");
    int n = 0;
    for (const auto &c : cases) {
        const QString full = setup.root + QString("/full%1").arg(n++);
        QDir().mkpath(full);
        mountGuard disk;
        ASSERT_TRUE(disk.mountTmpfs(full, "1m")) << disk.why.constData();
        const QString failing = full + "/" + (c.hdr ? c.hdr : c.result);
        SCOPED_TRACE(failing.toStdString());
        writeFile(failing, olderContent);
        // A few kilobytes stay free: every format's header fits, none of the pictures does.
        fillUpTo(full, 8192);
        QStringList extra;
        if (c.hdr)
            extra << "--output_fn=" + setup.root + "/fits/" + QString::number(n) + c.result
                  << "--output_hdr_fn=" + failing;
        else
            extra << "--output_fn=" + failing;
        const runOutcome_t run = runProgram(setup, extra);
        ASSERT_TRUE(run.ended) << "the unattended run waited";
        EXPECT_EQ(run.status, int(exitSaveFailed)) << run.terminal.constData();
        EXPECT_TRUE(run.terminal.contains("lumetra: " + QFile::encodeName(failing) + ": " + causeText(ENOSPC)))
            << run.terminal.constData();
        EXPECT_FALSE(run.terminal.contains("permission")) << run.terminal.constData();
        EXPECT_EQ(contentOf(failing), olderContent);
        EXPECT_EQ(entries(full), (QStringList{"filler", QFileInfo(failing).fileName()}));
    }
}

TEST(autoSave, AResultWrittenWithoutItsTagsSaysSoOnStandardError)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    {
        mountGuard probe;
        QDir(setup.root).mkpath("probe");
        if (!probe.mountTmpfs(setup.root + "/probe", "64k"))
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << probe.why.trimmed().constData();
    }
    // The same run into a roomy folder tells the size of the finished result.
    QDir(setup.root).mkpath("roomy");
    const runOutcome_t roomy = runProgram(setup, {"--output_fn=" + setup.root + "/roomy/r.jpg"});
    ASSERT_TRUE(roomy.ended);
    ASSERT_EQ(roomy.status, int(exitResultWritten)) << roomy.terminal.constData();
    EXPECT_FALSE(roomy.terminal.contains("lumetra: ")) << roomy.terminal.constData();
    const qint64 size = QFileInfo(setup.root + "/roomy/r.jpg").size();
    ASSERT_GT(size, 0);

    // Room for the picture, not for the second copy that writing its tags takes.
    const QString full = setup.root + "/full";
    QDir().mkpath(full);
    mountGuard disk;
    ASSERT_TRUE(disk.mountTmpfs(full, "4m")) << disk.why.constData();
    fillUpTo(full, size * 3 / 2);
    const runOutcome_t run = runProgram(setup, {"--output_fn=" + full + "/r.jpg"});
    ASSERT_TRUE(run.ended);
    // The picture is there, so the run succeeds; but whoever started it hears of the lost tags.
    EXPECT_EQ(run.status, int(exitResultWritten)) << run.terminal.constData();
    // One line naming the file and the cause.
    EXPECT_TRUE(run.terminal.contains("lumetra: warning: " + QFile::encodeName(full + "/r.jpg") +
                                      ": EXIF transfer failed: ExifTool wrote no tags into the file"))
        << run.terminal.constData();
    QByteArray picture;
    if (runCommand("identify", {"-format", "%w %h", full + "/r.jpg"}, &picture, false))
        EXPECT_EQ(picture.trimmed(), QByteArray("640 426"));
    EXPECT_EQ(entries(full), (QStringList{"filler", "r.jpg"}));
}

TEST(autoSave, AReadOnlyOrMissingFolderEndsWithTheSaveStatusAndItsCause)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    const QString readOnly = setup.root + "/readonly";
    QDir().mkpath(readOnly);
    writeFile(readOnly + "/r.jpg", olderContent);
    mountGuard guard;
    if (!guard.mountReadOnly(readOnly))
        GTEST_SKIP() << "a read-only bind mount is not permitted here: " << guard.why.trimmed().constData();
    struct {
        QString target;
        int error;
    } cases[] = {{readOnly + "/r.jpg", EROFS}, {setup.root + "/missing/r.tif", ENOENT}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const runOutcome_t run = runProgram(setup, {"--output_fn=" + c.target});
        ASSERT_TRUE(run.ended) << "the unattended run waited";
        EXPECT_EQ(run.status, int(exitSaveFailed)) << run.terminal.constData();
        EXPECT_TRUE(run.terminal.contains("lumetra: " + QFile::encodeName(c.target) + ": " + causeText(c.error)))
            << run.terminal.constData();
    }
    EXPECT_EQ(contentOf(readOnly + "/r.jpg"), olderContent);
    EXPECT_EQ(entries(readOnly), QStringList{"r.jpg"});
    EXPECT_FALSE(QFileInfo::exists(setup.root + "/missing"));
}

TEST(autoSave, AHiddenPlugInRunWhoseSaveFailsTellsItsHostThereIsNothingToImport)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    const QString full = setup.root + "/full";
    QDir().mkpath(full);
    mountGuard disk;
    if (!disk.mountTmpfs(full, "1m"))
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.why.trimmed().constData();
    // Room for the host's callback file, not for the picture.
    fillUpTo(full, 8192);
    const runOutcome_t run = runProgram(setup, {"--hide", "--plugin_mode", "--output_dir=" + full});
    ASSERT_TRUE(run.ended) << "the unattended run waited";
    EXPECT_EQ(run.status, int(exitSaveFailed)) << run.terminal.constData();
    EXPECT_TRUE(run.terminal.contains(": " + causeText(ENOSPC))) << run.terminal.constData();
    // Two quotes: nothing to import, rather than whatever an earlier run left there.
    EXPECT_EQ(contentOf(full + "/Lumetra3_pluginCallback"), QByteArray("\"\""));
    EXPECT_EQ(entries(full), (QStringList{"Lumetra3_pluginCallback", "filler"}));
}

TEST(autoSave, AKilledResultSaveLeavesTheOlderFileAndTheNextSaveLeavesNoDebris)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    const QString out = setup.root + "/out";
    QDir().mkpath(out);
    for (const QString name : {"r.tif", "r.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = out + "/" + name;
        writeFile(target, olderContent);
        const QString prefix = "." + name + ".tmp-";

        QProcess process;
        process.setProcessEnvironment(setup.env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(LUMETRA_BINARY_DIR "/lumetra", autoArguments({"--output_fn=" + target}));
        ASSERT_TRUE(process.waitForStarted(30000));
        // Stopped the moment its temporary file appears: the system reports the file's creation at
        // once, where a listing of the folder in a loop may come after the save has ended (its write
        // of the metadata takes a few tens of milliseconds).
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(out).constData(), IN_CREATE), 0);
        bool seen = false;
        QElapsedTimer timer;
        timer.start();
        while (!seen && timer.elapsed() < 120000 && process.state() == QProcess::Running) {
            pollfd ready{watch, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                seen = seen || (event->len > 0 && QString::fromLocal8Bit(event->name).startsWith(prefix));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (seen)
            ::kill(pid_t(process.processId()), SIGSTOP);
        close(watch);
        ASSERT_TRUE(seen) << "no temporary file appeared: " << process.readAll().constData();
        // The resident ExifTool, which has answered the run's commands by now, must not outlive the
        // killed program: it reads on after the end of its input.
        const QList<qint64> helpers = childrenOf(process.processId());
        EXPECT_FALSE(helpers.isEmpty()) << "no ExifTool runs";
        process.kill();
        ASSERT_TRUE(process.waitForFinished(10000));
        for (const qint64 helper : helpers) {
            QElapsedTimer ending;
            ending.start();
            while (processRuns(helper) && ending.elapsed() < 10000)
                QThread::msleep(10);
            EXPECT_FALSE(processRuns(helper)) << "a child of the killed program runs on: " << helper;
        }
        EXPECT_EQ(contentOf(target), olderContent) << "the killed save reached the target";
        for (const QString &entry : entries(out))
            EXPECT_TRUE(entry == "r.tif" || entry == "r.jpg" || entry.startsWith(prefix)) << entry.toStdString();

        const runOutcome_t again = runProgram(setup, {"--output_fn=" + target});
        ASSERT_TRUE(again.ended);
        EXPECT_EQ(again.status, int(exitResultWritten)) << again.terminal.constData();
        EXPECT_NE(contentOf(target), olderContent);
        // The picture is whole: an outside reader decodes it at the photos' size.
        QByteArray size;
        if (runCommand("identify", {"-format", "%w %h", target}, &size, false))
            EXPECT_EQ(size.trimmed(), QByteArray("640 426"));
        for (const QString &entry : entries(out))
            EXPECT_FALSE(entry.startsWith(".")) << "debris: " << entry.toStdString();
    }
}

TEST(autoSave, AKilledRunsSessionFolderGoesAtTheNextStartAndALiveOnesStays)
{
    for (const char *s : bracket)
        REQUIRE_SAMPLE(s);
    const runSetup_t setup = prepareRun();
    const QString scratch = setup.root + "/tmp";
    const QString target = setup.root + "/r.jpg";
    // The scratch folder is watched before the run starts, its session folder from the moment it is
    // made: the system reports each file created in it, however soon.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(scratch).constData(), IN_CREATE), 0);
    QProcess process;
    process.setProcessEnvironment(setup.env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(LUMETRA_BINARY_DIR "/lumetra", autoArguments({"--output_fn=" + target}));
    ASSERT_TRUE(process.waitForStarted(30000));
    const qint64 pid = process.processId();

    // Killed once the run works in its folder: a photo's temporary file is there.
    QString session;
    int sessionWatch = -1;
    bool working = false;
    const auto sawWork = [&](const QString &name) { return name != "owner.pid" && !name.startsWith('~'); };
    QElapsedTimer timer;
    timer.start();
    while (!working && timer.elapsed() < 120000 && process.state() == QProcess::Running) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const QString name = event->len > 0 ? QString::fromLocal8Bit(event->name) : QString();
            if (event->wd == sessionWatch) {
                working = working || sawWork(name);
            } else if (session.isEmpty() && (event->mask & IN_ISDIR) && name.startsWith("~lumetratmp")) {
                session = name;
                sessionWatch = inotify_add_watch(watch, QFile::encodeName(scratch + "/" + name).constData(), IN_CREATE);
                // What was made before the watch: listed once.
                for (const QString &entry : entries(scratch + "/" + name))
                    working = working || sawWork(entry);
            }
        }
    }
    close(watch);
    if (working)
        process.kill();
    ASSERT_TRUE(working) << "no photo reached the session folder: " << process.readAll().constData();
    ASSERT_TRUE(process.waitForFinished(10000));
    // The killed run's folder with its photos, and the stamp naming the run, which is gone.
    const QString folder = scratch + "/" + session;
    EXPECT_GT(entries(folder).size(), 1) << "the killed run left its photos";
    const QByteArray stamp = contentOf(folder + "/owner.pid");
    EXPECT_EQ(stamp.split(' ').value(0), QByteArray::number(pid))
        << "the stamp names the killed run: " << stamp.constData();

    // Another instance still at work, whose folder's name is older than any age limit.
    const QString live = "~lumetratmp20200101000000_000_live01";
    QDir(scratch).mkpath(live);
    writeFile(scratch + "/" + live + "/owner.pid", QByteArray::number(QCoreApplication::applicationPid()) + "\n");

    const runOutcome_t again = runProgram(setup, {"--output_fn=" + target});
    ASSERT_TRUE(again.ended);
    EXPECT_EQ(again.status, int(exitResultWritten)) << again.terminal.constData();
    // The next run took the dead folder away and left the live one; its own went at its end.
    EXPECT_EQ(QDir(scratch).entryList({"~lumetratmp*"}, QDir::Dirs | QDir::Hidden), QStringList{live});
}
