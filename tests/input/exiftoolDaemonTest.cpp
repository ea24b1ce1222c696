// The daemon's protocol and locking, driven against the fake stay-open script of exiftoolFakeScript.h.
#include "engine/input/exiftoolDaemon.h"
#include "tests/input/exiftoolFakeScript.h"
#include "tests/input/inputTestHelpers.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace
{

exiftoolSettings_t fakeSettings(const QString &script)
{
    exiftoolSettings_t s;
    s.programPath = script;
    return s;
}

// The watchdog releases the command lock once it has read the version; until then commands wait.
bool waitForVersion(exiftoolDaemon &d, int msecs = 30000)
{
    return QTest::qWaitFor([&] { return !d.version.isEmpty(); }, msecs);
}

// The lines of the log that came after the version probe.
QStringList linesAfter(const QString &folder, int skip)
{
    return fakeExiftoolLog(folder).mid(skip);
}

} // namespace

TEST(exiftoolArguments, safeArgumentsAndEscaping)
{
    EXPECT_TRUE(isSafeExiftoolArg("-Software=x y"));
    EXPECT_TRUE(isSafeExiftoolArg("a\nb"));
    EXPECT_TRUE(isSafeExiftoolArg("a\rb"));
    EXPECT_TRUE(isSafeExiftoolArg("$a@b.jpg")); // a plain line carries them as they are
    // A line that must be escaped cannot carry these: ExifTool keeps a backslash before them.
    EXPECT_FALSE(isSafeExiftoolArg("a\n$b"));
    EXPECT_FALSE(isSafeExiftoolArg("a\r@b"));
    EXPECT_FALSE(isSafeExiftoolArg(QString("a") + QChar(0) + "b"));
    // Lines as ExifTool's argument file reads them: a "#[CSTR]" line is one C string.
    struct {
        const char *argument, *line;
    } lines[] = {{"/a/b.jpg", "/a/b.jpg"},
                 {"/a/x\ny.jpg", "#[CSTR]/a/x\\ny.jpg"},
                 {"/a/x\r\ny.jpg", "#[CSTR]/a/x\\r\\ny.jpg"},
                 {"/a\\b\n\"c\".jpg", "#[CSTR]/a\\\\b\\n\"c\".jpg"},
                 {"/a\\b.jpg", "/a\\b.jpg"}};
    for (const auto &c : lines)
        EXPECT_EQ(exiftoolArgumentLine(QString::fromUtf8(c.argument)), QByteArray(c.line)) << c.argument;
    EXPECT_EQ(escapeExiftoolValue("a<b & \"c\"\r\nd"), QString("a&lt;b &amp; &quot;c&quot;&#13;&#10;d"));
}

TEST(exiftoolArguments, pathsAreMadeAbsolute)
{
    // A relative name that starts with "-" must reach ExifTool as a file, never as an option.
    EXPECT_EQ(exiftoolPath("-ver.jpg"), QDir::current().absoluteFilePath("-ver.jpg"));
    EXPECT_TRUE(exiftoolPath("-ver.jpg").startsWith('/'));
    EXPECT_EQ(exiftoolPath("/a/b.jpg"), QString("/a/b.jpg"));
    EXPECT_EQ(exiftoolPath(""), QString(""));
    EXPECT_EQ(exiftoolPath("x\ny.jpg"), QDir::current().absoluteFilePath("x\ny.jpg"));
    EXPECT_EQ(exiftoolPath("x\n$y.jpg"), QString("x\n$y.jpg"));
}

TEST(exiftoolArguments, temporaryFolderAndEnvironment)
{
    struct {
        const char *in, *out;
    } folders[] = {{"D:/x/", "D:/x"}, {"C:/", "C:/"},       {"/", "/"},
                   {"/tmp/", "/tmp"}, {"D:\\x\\", "D:\\x"}, {"/a/b", "/a/b"}};
    for (auto &c : folders)
        EXPECT_EQ(exiftoolTempFolder(c.in), QString(c.out)) << c.in;

    // Entries whose name or value only contains TMP or TEMP are kept as they were.
    QStringList system{"PATH=/opt/TMP/bin:/usr/TEMP/bin", "MYTEMPDIR=/keep", "TMPDIR=/old", "HOME=/home/u",
                       "TEMPLATE=x"};
    QStringList env = exiftoolEnvironment(system, "/scratch");
    EXPECT_TRUE(env.contains("PATH=/opt/TMP/bin:/usr/TEMP/bin"));
    EXPECT_TRUE(env.contains("MYTEMPDIR=/keep"));
    EXPECT_TRUE(env.contains("TEMPLATE=x"));
    EXPECT_TRUE(env.contains("HOME=/home/u"));
    EXPECT_TRUE(env.contains("TMPDIR=/scratch"));
    EXPECT_FALSE(env.contains("TMPDIR=/old"));
    EXPECT_EQ(env.size(), system.size());
}

TEST(exiftoolArguments, programLookup)
{
    QString app = freshFolder("lookup-app"), bin = freshFolder("lookup-bin"), empty = freshFolder("lookup-empty");
    QString script = writeFakeExiftool(bin);
    ASSERT_TRUE(QFile::rename(script, bin + "/exiftool"));
    EXPECT_EQ(findExiftoolProgram(app, (empty + ":" + bin).toLocal8Bit()), bin + "/exiftool");
    EXPECT_EQ(findExiftoolProgram(app, empty.toLocal8Bit()), QString());
    ASSERT_TRUE(QFile::copy(bin + "/exiftool", app + "/exiftool"));
    QFile::setPermissions(app + "/exiftool", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(findExiftoolProgram(app, bin.toLocal8Bit()), app + "/exiftool");
}

TEST(exiftoolDaemonFake, childTemporaryFolder)
{
    QString folder = freshFolder("tmpdir");
    QByteArray oldPath = qgetenv("PATH");
    // A PATH that contains "TMP" and "TEMP" must reach the child unchanged.
    QByteArray path = "/nonexistent/TMP/TEMP:" + oldPath;
    qputenv("PATH", path);
    exiftoolSettings_t s = fakeSettings(writeFakeExiftool(folder));
    s.useOldExiftool = true;
    s.scratchPadPath = folder + "/";
    exiftoolDaemon d(s);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitForVersion(d));
    QStringList reply;
    ASSERT_TRUE(d.execute({"-fake-env"}, &reply));
    EXPECT_EQ(reply, (QStringList{"TMPDIR=" + folder, "PATH=" + QString::fromLocal8Bit(path)}));

    QDir().mkpath(folder + "/par-123");
    QDir().mkpath(folder + "/other");
    EXPECT_EQ(d.listTempFolders(), QStringList{folder + "/par-123"});
}

TEST(exiftoolDaemonFake, readsVersionAndSendsExactLines)
{
    QString folder = freshFolder("exact");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    EXPECT_EQ(d.version, QString("12.57-fake"));
    EXPECT_TRUE(d.running);
    EXPECT_EQ(fakeExiftoolLog(folder), (QStringList{"-ver", "-charset", "filename=UTF8", "-execute"}));

    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "two words", QString::fromUtf8("caf\u00e9.jpg")}, &reply));
    // Each argument is one UTF-8 line and the file-name charset comes after the caller's arguments.
    EXPECT_EQ(linesAfter(folder, 4), (QStringList{"-fake-echo", "two words", QString::fromUtf8("caf\u00e9.jpg"),
                                                  "-charset", "filename=UTF8", "-execute"}));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "two words", QString::fromUtf8("caf\u00e9.jpg")}));

    // An empty command writes nothing, not even "-execute".
    int before = fakeExiftoolLog(folder).size();
    EXPECT_FALSE(d.execute({}, nullptr, false, 2));
    EXPECT_EQ(fakeExiftoolLog(folder).size(), before);
}

TEST(exiftoolDaemonFake, unsafeArgumentIsRefusedUnsent)
{
    QString folder = freshFolder("unsafe");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    int before = fakeExiftoolLog(folder).size();
    for (QString bad : {QString("a\n$b.jpg"), QString("a\r@b"), QString("a") + QChar(0)}) {
        EXPECT_FALSE(d.execute({"-fake-echo", bad}, nullptr));
        EXPECT_FALSE(d.extractICC(bad, scratchDir() + "/x.icc"));
    }
    EXPECT_EQ(fakeExiftoolLog(folder).size(), before);
    // The lock and the process are untouched: the next command runs.
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "next"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "next"}));
}

TEST(exiftoolDaemonFake, anArgumentWithALineBreakTravelsAsOneEscapedLine)
{
    QString folder = freshFolder("cstr");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    ASSERT_TRUE(d.execute({"-fake-echo", "/p/a\nb\\c.jpg", "/p/plain.jpg"}, nullptr));
    EXPECT_EQ(linesAfter(folder, 4), (QStringList{"-fake-echo", "#[CSTR]/p/a\\nb\\\\c.jpg", "/p/plain.jpg", "-charset",
                                                  "filename=UTF8", "-execute"}));
}

TEST(exiftoolDaemonFake, readyOnlyAtLineStart)
{
    QString folder = freshFolder("ready");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-ready-inside"}, &reply));
    EXPECT_EQ(reply, QStringList{" {ready}"});
    // The next command gets its own reply, nothing left over from the one before.
    reply.clear();
    EXPECT_TRUE(d.execute({"-fake-echo", "after"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "after"}));
}

TEST(exiftoolDaemonFake, timeOutAndLineLimit)
{
    QString folder = freshFolder("timeout");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    QStringList reply;
    EXPECT_FALSE(d.execute({"-fake-sleep=1500", "-fake-echo", "late"}, &reply, false, 3));
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_TRUE(d.running); // a time-out does not mark ExifTool unusable

    // The late reply of the timed-out command arrives while the next command waits: it must not
    // be taken for the next command's reply.
    EXPECT_TRUE(d.execute({"-fake-echo", "x"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "x"}));

    reply.clear();
    EXPECT_FALSE(d.execute({"-fake-lines=300"}, &reply));
    ASSERT_EQ(reply.size(), 256);
    EXPECT_EQ(reply.first(), QString("line 0"));
    EXPECT_EQ(reply.last(), QString("line 255"));
    reply.clear();
    EXPECT_TRUE(d.execute({"-fake-echo", "y"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "y"}));
}

TEST(exiftoolDaemonFake, eightThreadsGetTheirOwnReplies)
{
    QString folder = freshFolder("threads");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    constexpr int threads = 8, commands = 25;
    std::vector<int> good(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int k = 0; k < commands; ++k) {
                QStringList args{"-fake-echo"};
                for (int i = 0; i < 1 + (t + k) % 5; ++i)
                    args << QString("thread %1 command %2 part %3").arg(t).arg(k).arg(i);
                QStringList reply;
                if (d.execute(args, &reply) && reply == args)
                    ++good[size_t(t)];
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(good[size_t(t)], commands) << "thread " << t;
}

TEST(exiftoolDaemonFake, childKilledDuringCommand)
{
    QString folder = freshFolder("killed");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    QSignalSpy errors(&d, &exiftoolDaemon::showError);
    ASSERT_TRUE(waitForVersion(d));
    qint64 pid = d.processId();
    ASSERT_GT(pid, 0);

    bool result = true;
    std::thread worker([&] { result = d.execute({"-fake-sleep=20000", "-fake-echo"}, nullptr); });
    // Killed once it has the command and sleeps over it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fakeExiftoolLog(folder).count("-fake-sleep=20000") == 1; }, 30000));
    ::kill(pid_t(pid), SIGKILL);
    worker.join(); // returns at the next poll, not after the 20 s the child meant to sleep
    EXPECT_FALSE(result);

    // The next command finds ExifTool gone, reports it once and every later one fails at once.
    EXPECT_FALSE(d.execute({"-fake-echo"}, nullptr));
    EXPECT_FALSE(d.running);
    EXPECT_FALSE(d.execute({"-fake-echo"}, nullptr));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 1);

    // Stop and start again as the options dialog does.
    EXPECT_FALSE(d.stop(true));
    d.running = d.start();
    EXPECT_TRUE(d.running);
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "again"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "again"}));
}

TEST(exiftoolDaemonFake, childEndsByItself)
{
    QString folder = freshFolder("dies");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    {
        // The log names how the child ended: its wait status, exit code 3 in the high byte.
        debugLogCapture log;
        EXPECT_FALSE(d.execute({"-fake-die"}, nullptr));
        EXPECT_TRUE(log.text().contains(QString("Exiftool crashed. State = %1\n").arg(3 << 8)))
            << log.text().toStdString();
    }
    EXPECT_FALSE(d.execute({"-fake-echo"}, nullptr));
    EXPECT_TRUE(d.errorShown);
}

TEST(exiftoolDaemonFake, stopEndsTheProcess)
{
    QString folder = freshFolder("stop");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    EXPECT_TRUE(d.stop(true));
    EXPECT_EQ(d.processId(), 0);
    EXPECT_EQ(linesAfter(folder, 4), (QStringList{"-stay_open", "False", "-execute"}));
    EXPECT_FALSE(d.execute({"-fake-echo"}, nullptr));
}

TEST(exiftoolDaemonFake, askedToQuitItEndsWithoutAWaitAndTheStopOnlyReapsIt)
{
    QString folder = freshFolder("quit");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    const qint64 pid = d.processId();
    ASSERT_GT(pid, 0);
    // Ended on its own: a child no one has reaped yet is a zombie ("Z" in its stat line).
    const auto ended = [pid] {
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    // The fake holds its end while "hold-quit" lies in its folder: a request that waited for the end
    // would not come back before the file goes.
    const QString hold = folder + "/hold-quit";
    ASSERT_TRUE(holdFakeExiftool(hold));
    std::atomic<bool> asked{false};
    std::thread asker([&] {
        d.askToQuit();
        asked = true;
    });
    const bool returned = QTest::qWaitFor([&] { return asked.load(); }, 60000);
    EXPECT_TRUE(returned) << "the request waits for the end";
    EXPECT_TRUE(QTest::qWaitFor([&] { return linesAfter(folder, 4).size() == 3; }, 30000)) << "the quit was sent";
    EXPECT_FALSE(ended()) << "ExifTool still holds its end when the request has come back";
    QFile::remove(hold);
    asker.join();
    EXPECT_TRUE(QTest::qWaitFor(ended, 30000));
    d.askToQuit(); // a second request sends nothing more
    EXPECT_FALSE(d.stop(true)) << "the process had ended before the stop";
    EXPECT_EQ(d.processId(), 0);
    EXPECT_EQ(linesAfter(folder, 4), (QStringList{"-stay_open", "False", "-execute"}));
}

TEST(exiftoolDaemonFake, missingProgramIsReportedOnce)
{
    // No exiftool in the application folder or on PATH: the program goes on without metadata.
    QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", freshFolder("no-exiftool").toLocal8Bit());
    {
        exiftoolDaemon d;
        qputenv("PATH", oldPath);
        QSignalSpy errors(&d, &exiftoolDaemon::showError);
        EXPECT_FALSE(d.running);
        EXPECT_TRUE(d.version.isEmpty());
        EXPECT_FALSE(d.execute({"-ver"}, nullptr));
        EXPECT_FALSE(d.execute({"-ver"}, nullptr));
        QString camera, lens;
        double focal = 1, aperture = 1;
        EXPECT_FALSE(d.detectCameraAndLens("/x.jpg", camera, lens, focal, aperture));
        EXPECT_EQ(errors.count(), 1);
    }
    qputenv("PATH", oldPath);
}

TEST(exiftoolDaemonFake, commandWaitsForTheWatchdog)
{
    // A command issued right after start-up waits for the watchdog's version read, then runs.
    QString folder = freshFolder("wait");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "first"}, &reply));
    EXPECT_EQ(d.version, QString("12.57-fake"));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "first"}));
}

TEST(exiftoolDaemonFake, versionNeverAnswered)
{
    QString folder = freshFolder("nover");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder, false)));
    QSignalSpy errors(&d, &exiftoolDaemon::showError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.version.isEmpty(); }, 40000));
    EXPECT_EQ(d.version, QString("?"));
    EXPECT_FALSE(d.running);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(d.execute({"-fake-echo"}, nullptr));
    EXPECT_EQ(errors.count(), 1);
}

namespace
{

// How many commands of the fake's log hold the argument.
int commandsWith(const QString &folder, const QString &argument)
{
    return int(fakeExiftoolLog(folder).count(argument));
}

// A daemon on the fake ExifTool of folder whose reply to args has been read ahead; null when the
// fake never answered its version.
std::unique_ptr<exiftoolDaemon> daemonWithReplyAhead(const QString &folder, const QStringList &args)
{
    auto d = std::make_unique<exiftoolDaemon>(fakeSettings(writeFakeExiftool(folder)));
    if (!waitForVersion(*d))
        return nullptr;
    d->readAhead(args);
    d->waitForReadAhead();
    return d;
}

} // namespace

TEST(exiftoolDaemonReadAhead, replyAnswersTheFirstSameCommandOnly)
{
    const QString folder = freshFolder("ahead");
    const std::unique_ptr<exiftoolDaemon> d = daemonWithReplyAhead(folder, {"-fake-echo", "ahead"});
    ASSERT_TRUE(d);
    ASSERT_EQ(commandsWith(folder, "ahead"), 1);

    // A different command goes to ExifTool; the one read ahead is answered without being sent again.
    QStringList other, first, second;
    EXPECT_TRUE(d->execute({"-fake-echo", "other"}, &other));
    EXPECT_EQ(other, (QStringList{"-fake-echo", "other"}));
    EXPECT_TRUE(d->execute({"-fake-echo", "ahead"}, &first));
    EXPECT_EQ(first, (QStringList{"-fake-echo", "ahead"}));
    EXPECT_EQ(commandsWith(folder, "ahead"), 1);
    // The reply answers once: the next same command asks ExifTool, which may have changed its mind.
    EXPECT_TRUE(d->execute({"-fake-echo", "ahead"}, &second));
    EXPECT_EQ(second, first);
    EXPECT_EQ(commandsWith(folder, "ahead"), 2);

    // The same command queued twice is read once.
    d->readAhead({"-fake-echo", "twice"});
    d->readAhead({"-fake-echo", "twice"});
    d->waitForReadAhead();
    EXPECT_EQ(commandsWith(folder, "twice"), 1);
}

TEST(exiftoolDaemonReadAhead, aReplyReadAheadDoesNotWaitForALongCommandOfAnotherThread)
{
    const QString folder = freshFolder("aheadlong");
    const std::unique_ptr<exiftoolDaemon> d = daemonWithReplyAhead(folder, {"-fake-echo", "lens"});
    ASSERT_TRUE(d);
    // A long write holds the daemon from another thread, as the warm-up does: here it lasts until
    // the test takes the hold file away.
    const QString hold = folder + "/hold-write";
    ASSERT_TRUE(holdFakeExiftool(hold));
    const QString holdArgument = "-fake-hold=" + hold;
    std::atomic<bool> released{false};
    std::thread writer([&d, holdArgument] { d->execute({holdArgument}, nullptr); });
    // (No assertion may end the test while its threads run: each outcome is kept and judged after.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return commandsWith(folder, holdArgument) == 1; }, 30000));
    // The reply read ahead comes back while the other command still holds ExifTool.
    QStringList reply;
    std::atomic<bool> answered{false}, answeredAfterRelease{false};
    std::thread reader([&] {
        EXPECT_TRUE(d->execute({"-fake-echo", "lens"}, &reply));
        answeredAfterRelease = released.load();
        answered = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 60000)) << "the reply waited for the other command";
    // A command not read ahead waits its turn: it comes back only after the long one was let go.
    QStringList other;
    std::atomic<bool> afterStarted{false}, afterBeforeRelease{false};
    std::thread later([&] {
        afterStarted = true;
        EXPECT_TRUE(d->execute({"-fake-echo", "after"}, &other));
        afterBeforeRelease = !released.load();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return afterStarted.load(); }, 30000));
    released = true;
    QFile::remove(hold);
    reader.join();
    later.join();
    writer.join();
    EXPECT_FALSE(answeredAfterRelease) << "the reply waited for the other command";
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "lens"}));
    EXPECT_FALSE(afterBeforeRelease) << "a command not read ahead came back while the other held ExifTool";
    EXPECT_EQ(other, (QStringList{"-fake-echo", "after"}));
}

TEST(exiftoolDaemonReadAhead, staleReplyIsAskedAgain)
{
    QString folder = freshFolder("stale");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    d.readAheadFreshMsecs = 50;
    d.readAhead({"-fake-echo", "stale"});
    d.waitForReadAhead();
    // The reply was kept before this clock started: once the clock is past the freshness, so is the reply.
    QElapsedTimer age;
    age.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return age.hasExpired(d.readAheadFreshMsecs); }, 30000));
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "stale"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "stale"}));
    EXPECT_EQ(commandsWith(folder, "stale"), 2);
}

TEST(exiftoolDaemonReadAhead, soonCommandsGoFirstAndQueuedOnesAreTakenOver)
{
    QString folder = freshFolder("order");
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    ASSERT_TRUE(waitForVersion(d));
    // The first command keeps ExifTool busy while the others queue up behind it.
    d.readAhead({"-fake-sleep=400", "-fake-echo", "busy"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakeExiftoolLog(folder).contains("busy"); }, 10000));
    d.readAhead({"-fake-echo", "later"});
    d.readAhead({"-fake-echo", "soon"}, true);
    d.readAhead({"-fake-echo", "taken"});
    // A caller that runs a queued command itself takes it out of the queue.
    QStringList reply;
    EXPECT_TRUE(d.execute({"-fake-echo", "taken"}, &reply));
    EXPECT_EQ(reply, (QStringList{"-fake-echo", "taken"}));
    d.waitForReadAhead();
    QStringList sent;
    for (const QString &line : fakeExiftoolLog(folder))
        if (line == "busy" || line == "later" || line == "soon" || line == "taken")
            sent << line;
    EXPECT_EQ(sent, (QStringList{"busy", "taken", "soon", "later"}));
}

TEST(exiftoolDaemonReadAhead, startUpAndEndDoNotWaitForTheWatchdogTick)
{
    QString folder = freshFolder("tick");
    {
        // A read-ahead queued before the version was read, then the end: the daemon goes at once,
        // not after the watchdog's ticks. Had the end left the watchdog's lock taken, the queued
        // command would have waited the lock out and given up on it.
        debugLogCapture log;
        int ticks = -1;
        qint64 pid = 0;
        {
            exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
            QSignalSpy tick(d.watchdogTimer, &QTimer::timeout);
            pid = d.processId();
            d.readAhead({"-fake-echo", "early"});
            ticks = tick.count();
        }
        EXPECT_EQ(ticks, 0);
        EXPECT_GT(pid, 0);
        EXPECT_FALSE(QFile::exists(QString("/proc/%1").arg(pid))) << "ExifTool was reaped with the daemon";
        EXPECT_FALSE(log.text().contains("tryLock failed")) << log.text().toStdString();
    }
    exiftoolDaemon d(fakeSettings(writeFakeExiftool(folder)));
    QSignalSpy tick(d.watchdogTimer, &QTimer::timeout);
    // Once ExifTool has answered, the watchdog ends without its tick and without waiting. The wait
    // for the answer runs no events, so no tick can come meanwhile.
    QElapsedTimer bound;
    bound.start();
    while (fakeExiftoolAnswers(folder) < 1 && !bound.hasExpired(60000))
        QThread::msleep(2);
    ASSERT_GE(fakeExiftoolAnswers(folder), 1) << "the fake ExifTool never answered its version";
    d.endWatchdogIfAnswered();
    EXPECT_EQ(tick.count(), 0);
    EXPECT_FALSE(d.watchdogTimer->isActive());
    EXPECT_EQ(d.version, QString("12.57-fake"));
    d.readAhead({"-fake-echo", "after"});
    d.waitForReadAhead();
    EXPECT_EQ(commandsWith(folder, "after"), 1);
}
