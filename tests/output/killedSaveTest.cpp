// A save that dies or fails in the middle of the write must leave the earlier file of that name as
// it was. The writes run in a helper process, which is killed or starved of file space.

#include "tests/output/outputTestSupport.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "engine/platform/stagedFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QByteArray earlierContent = "an earlier file that must survive\n";

void writeEarlierFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlierContent);
}

/// The partial file the helper is writing (any entry other than the target), or empty.
QString partialFile(const QString &folder, const QString &targetName)
{
    for (const QString &name : folderEntries(folder))
        if (name != targetName)
            return folder + "/" + name;
    return QString();
}

} // namespace

TEST(killedSave, KillDuringALargeWriteLeavesTheEarlierFile)
{
    // 6000 x 4000 pixels: 96 MB of Radiance data, 288 MB of uncompressed float TIFF.
    for (const QString kind : {"hdr", "tif", "exr"}) {
        const QString folder = scratchDir();
        const QString name = "result." + kind;
        const QString target = folder + "/" + name;
        writeEarlierFile(target);

        QProcess helper;
        helper.start(OUTPUT_SAVE_HELPER, {kind, target, "6000", "4000"});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(helper.waitForReadyRead(60000)) << "the helper never started writing";
        // Kill once the new data is on its way to disk.
        QElapsedTimer timer;
        timer.start();
        QString partial;
        while (timer.elapsed() < 60000 && helper.state() == QProcess::Running) {
            partial = partialFile(folder, name);
            if (!partial.isEmpty() && QFileInfo(partial).size() > 4 * 1024 * 1024)
                break;
            QThread::msleep(5);
        }
        ASSERT_EQ(helper.state(), QProcess::Running) << kind.toStdString() << ": the write ended before the kill";
        helper.kill(); // SIGKILL
        ASSERT_TRUE(helper.waitForFinished(10000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

        EXPECT_EQ(contentOf(target), earlierContent) << kind.toStdString();
        // The partial data never carries the target's name.
        ASSERT_FALSE(partial.isEmpty());
        EXPECT_NE(QFileInfo(partial).fileName(), name);
        EXPECT_TRUE(QFileInfo(partial).fileName().startsWith("." + name + ".tmp-"));

        // The next save of the same target removes the dead process's leftover.
        helper.start(OUTPUT_SAVE_HELPER, {kind, target, "64", "48"});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().constData();
        EXPECT_EQ(folderEntries(folder), QStringList{name}) << kind.toStdString();
        EXPECT_NE(contentOf(target), earlierContent);
    }
}

TEST(killedSave, AWriteFailureLeavesTheEarlierFileAndNoTemporaryFile)
{
    // The helper may write at most 256 KiB: the write fails part-way with EFBIG.
    for (const QString kind : {"hdr", "tif", "exr"}) {
        const QString folder = scratchDir();
        const QString name = "result." + kind;
        const QString target = folder + "/" + name;
        writeEarlierFile(target);
        QProcess helper;
        helper.start(OUTPUT_SAVE_HELPER, {kind, target, "700", "600", "262144"});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 1) << kind.toStdString() << ": the writer must report the failure";
        // The cause as the system words it, not a guess.
        const QList<QByteArray> lines = helper.readAllStandardError().trimmed().split('\n');
        EXPECT_EQ(lines.last(), QByteArray(std::strerror(EFBIG))) << kind.toStdString();
        EXPECT_EQ(contentOf(target), earlierContent) << kind.toStdString();
        EXPECT_EQ(folderEntries(folder), QStringList{name}) << kind.toStdString();

        // Without the limit the same write replaces the file.
        helper.start(OUTPUT_SAVE_HELPER, {kind, target, "700", "600"});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 0);
        EXPECT_GT(QFileInfo(target).size(), 300000);
        EXPECT_EQ(folderEntries(folder), QStringList{name});
    }
}

namespace
{

/// The id of a process that has ended (a child run and waited for), for leftovers of a dead owner.
qint64 deadProcessId()
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"), QStringList());
    child.waitForStarted(10000);
    const qint64 pid = child.processId();
    child.waitForFinished(10000);
    return pid;
}

} // namespace

TEST(killedSave, ANewSaveRemovesOnlyItsTargetsTemporaryFilesOfDeadProcesses)
{
    const QString folder = scratchDir();
    const QString name = "result.tif";
    const qint64 dead = deadProcessId();
    ASSERT_GT(dead, 0);
    ASSERT_NE(kill(pid_t(dead), 0), 0) << "the child should be gone";
    const QString alive = QString::number(qint64(getppid()));
    const QString gone = QString::number(dead);
    QDir(folder).mkpath("elsewhere");
    const QString outside = folder + "/elsewhere/kept.txt";
    writeEarlierFile(outside);

    struct {
        QString entry;
        bool removed;
        const char *why;
    } cases[] = {
        {"." + name + ".tmp-" + gone + "-k3x9a", true, "left by a dead process"},
        {"." + name + ".tmp-" + alive + "-k3x9a", false, "a live process is still writing it"},
        {"." + name + ".tmp-" + gone + "-k3x9a_exiftool_tmp", true, "ExifTool's copy, left by a dead process"},
        {"." + name + ".tmp-" + alive + "-k3x9a_exiftool_tmp", false, "ExifTool's copy of a live process's"},
        {"." + name + ".tmp-" + gone + "-_exiftool_tmp", false, "not the pattern (no random part)"},
        {"." + name + ".tmp-" + gone + "-K3X9A", false, "not the pattern (upper case)"},
        {"." + name + ".tmp-" + gone, false, "not the pattern (no random part)"},
        {"." + name + ".tmp-k3x9a", false, "not the pattern (no owner)"},
        {".other.tif.tmp-" + gone + "-k3x9a", false, "another target's"},
        {"x." + name + ".tmp-" + gone + "-k3x9a", false, "another target's (longer name)"},
        {name + "~", false, "not hidden: may be a user's file"},
    };
    for (const auto &c : cases)
        writeEarlierFile(folder + "/" + c.entry);
    // A link of the pattern is removed neither itself nor through its target.
    const QString link = "." + name + ".tmp-" + gone + "-zz1";
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/" + link).constData()), 0);
    // A folder of the pattern is left too.
    QDir(folder).mkpath("." + name + ".tmp-" + gone + "-dd1");

    stagedFile file(folder + "/" + name);
    ASSERT_TRUE(file.create());
    ASSERT_TRUE(file.stream());
    std::fputs("new\n", file.stream());
    ASSERT_TRUE(file.commit());

    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto &c : cases)
        EXPECT_EQ(left.contains(c.entry), !c.removed) << c.why << ": " << c.entry.toStdString();
    EXPECT_TRUE(left.contains(link));
    EXPECT_TRUE(left.contains("." + name + ".tmp-" + gone + "-dd1"));
    EXPECT_EQ(contentOf(outside), earlierContent);
    EXPECT_EQ(contentOf(folder + "/" + name), QByteArray("new\n"));
}

TEST(killedSave, AFailedCreateNamesItsCause)
{
    const QString folder = scratchDir();
    struct {
        QString target;
        int error;
    } cases[] = {
        {folder + "/missing/result.tif", ENOENT},
        {folder + "/file/result.tif", ENOTDIR},
    };
    writeEarlierFile(folder + "/file");
    for (const auto &c : cases) {
        stagedFile file(c.target);
        EXPECT_FALSE(file.create());
        EXPECT_EQ(file.failure(), c.error) << c.target.toStdString();
        EXPECT_EQ(file.failureText(), QString::fromLocal8Bit(std::strerror(c.error)));
    }
}
