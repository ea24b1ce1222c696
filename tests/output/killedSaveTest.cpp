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

namespace
{

const QByteArray earlierContent = "an earlier file that must survive\n";

void writeEarlierFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlierContent);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
