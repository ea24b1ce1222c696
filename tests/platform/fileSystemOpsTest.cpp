/*
 * Runs the platform's file operations on real files in a scratch folder and judges them by what is
 * on disk afterwards as well as by the returned value. Tests set up files, links and folders with
 * Qt or POSIX calls, call the operation under its own conditions, then read names, bytes or mode
 * bits back. The two table-driven tests keep rows apart by a file name or a folder per row,
 * because a leftover from one row would change what the next one meets.
 */
#include "engine/platform/fileSystemOps.h"
#include "engine/platform/stagedFile.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

TEST(fileSystemOps, reparsePointAndReplace)
{
    const QString folder = scratchDir();
    QFile source(folder + "/new.tmp");
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("new");
    // Closing writes out the buffered bytes, so the content is in the file before it is moved.
    source.close();
    QFile target(folder + "/result.jpg");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("old");
    target.close();
    ASSERT_TRUE(QFile::link(folder + "/result.jpg", folder + "/link.jpg"));

    EXPECT_TRUE(platformIsReparsePoint(folder + "/link.jpg"));
    EXPECT_FALSE(platformIsReparsePoint(folder + "/result.jpg"));
    // A name that does not exist and an empty name both count as no link.
    EXPECT_FALSE(platformIsReparsePoint(folder + "/absent"));
    EXPECT_FALSE(platformIsReparsePoint(""));

    // The source name must vanish and its bytes appear under the target name: a move, not a copy.
    EXPECT_TRUE(platformReplaceFile(folder + "/new.tmp", folder + "/result.jpg"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/new.tmp"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("new"));
    EXPECT_FALSE(platformReplaceFile(folder + "/absent", folder + "/result.jpg"));
}

TEST(fileSystemOps, removalRefusesNamesThatAreNotOneComponent)
{
    const QString folder = scratchDir();
    // "a/b" would reach a level deeper, ".." would climb to the parent, and an empty name would
    // mean the folder itself.
    EXPECT_FALSE(platformRemoveDirectoryTree(folder, "a/b", true, 64));
    EXPECT_FALSE(platformRemoveDirectoryTree(folder, "..", true, 64));
    EXPECT_FALSE(platformRemoveDirectoryTree(folder, "", true, 64));
    EXPECT_FALSE(platformRemoveDirectoryTree("", "x", true, 64));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(fileSystemOps, atomicWriteKeepsModesAsAnyWriterWould)
{
    // A new file gets 0666 less the umask; a replaced one keeps its bits; no temporary file stays.
    const struct {
        const char *name;
        int existingMode; // -1: no file yet
        mode_t mask;
        // For new files 0666 & ~mask: mask 022 gives 0644, 077 gives 0600. Mask 077 leaves a kept
        // 0755 as it is.
        int expected;
    } rows[] = {
        {"new022", -1, 022, 0644},     {"new077", -1, 077, 0600},     {"new002", -1, 002, 0664},
        {"kept0640", 0640, 022, 0640}, {"kept0755", 0755, 077, 0755}, {"kept0444", 0444, 022, 0444},
    };
    const QString folder = scratchDir() + "/modes";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder + "/" + row.name;
        if (row.existingMode >= 0) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // The mode is set after writing, since an ordinary user could not open a 0444 file for
            // writing.
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode_t(row.existingMode)), 0);
        }
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // would leave the function on failure.
        const mode_t previous = umask(row.mask);
        const bool ok = platformWriteFileAtomically(path, "new contents");
        umask(previous);
        ASSERT_TRUE(ok);
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(int(st.st_mode & 07777), row.expected);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("new contents"));
    }
    // Hidden entries are counted too: six rows must leave six files, and a forgotten temporary
    // would make seven.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(rows)));
}

TEST(fileSystemOps, aFileChosenAsFreeNeverReplacesWhatTookItsNameMeanwhile)
{
    // Whatever carries the chosen name by the time the file is written stays as it is, and the
    // file goes under the first free name of the series; each row: what took which names.
    const QByteArray other = "another program's file\n";
    const struct {
        const char *name;
        QStringList takenByFiles;
        QStringList takenByOthers; // a link that leads nowhere, a folder
        const char *placed;
    } rows[] = {
        {"nothing took it", {}, {}, "r.jpg"},
        {"a file took it", {"r.jpg"}, {}, "r_4.jpg"},
        {"files took the next ones too", {"r.jpg", "r_4.jpg", "r_5.jpg"}, {}, "r_6.jpg"},
        {"a dangling link and a folder took them", {}, {"r.jpg", "r_4.jpg"}, "r_5.jpg"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Asked for again in each row: an r.jpg left by the first row would make the link of the
        // last one fail.
        const QString folder = scratchDir();
        stagedFile file(folder + "/r.jpg");
        // The series begins at 4, so the name after r.jpg is r_4.jpg, then r_5.jpg.
        file.placeUnderFreeName({folder + "/r", ".jpg", 4});
        ASSERT_TRUE(file.create());
        ASSERT_TRUE(file.write("result", 6));
        // The names are taken only now, after the staged file has its content, so the clash first
        // shows at commit.
        for (const QString &name : row.takenByFiles) {
            QFile taken(folder + "/" + name);
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
            taken.write(other);
        }
        for (const QString &name : row.takenByOthers) {
            if (name == "r.jpg")
                ASSERT_TRUE(QFile::link(folder + "/nowhere", folder + "/" + name));
            else
                ASSERT_TRUE(QDir(folder).mkdir(name));
        }
        ASSERT_TRUE(file.commit()) << file.failureText().toStdString();
        // After the commit the target path tells the name really used, which may differ from the
        // one given at construction.
        EXPECT_EQ(file.targetPath(), folder + "/" + row.placed);
        QFile placed(folder + "/" + row.placed);
        ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
        EXPECT_EQ(placed.readAll(), QByteArray("result"));
        for (const QString &name : row.takenByFiles) {
            QFile taken(folder + "/" + name);
            ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
            EXPECT_EQ(taken.readAll(), other) << name.toStdString();
        }
        // Opening r.jpg for writing would follow the dangling link and create its destination.
        EXPECT_FALSE(QFileInfo::exists(folder + "/nowhere")) << "written through the link";
        // No staged file stays.
        for (const QString &entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_FALSE(entry.startsWith('.')) << entry.toStdString();
    }
}

TEST(fileSystemOps, sameFileThroughAnyPathOrLink)
{
    const QString folder = scratchDir();
    QFile photo(folder + "/photo.jpg");
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("photo");
    photo.close();
    QFile other(folder + "/other.jpg");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("photo");
    other.close();
    ASSERT_TRUE(QDir(folder).mkdir("sub"));
    ASSERT_TRUE(QFile::link(folder + "/photo.jpg", folder + "/link.jpg"));
    // A hard link is a second name for the same inode, so resolving symbolic links alone would not
    // match it.
    ASSERT_EQ(
        link(QFile::encodeName(folder + "/photo.jpg").constData(), QFile::encodeName(folder + "/hard.jpg").constData()),
        0);
    EXPECT_TRUE(platformSameFile(folder + "/photo.jpg", folder + "/photo.jpg"));
    // The folder "sub" must exist, because the system looks it up before it steps back through
    // "..".
    EXPECT_TRUE(platformSameFile(folder + "/sub/../photo.jpg", folder + "/photo.jpg"));
    EXPECT_TRUE(platformSameFile(folder + "/link.jpg", folder + "/photo.jpg"));
    EXPECT_TRUE(platformSameFile(folder + "/hard.jpg", folder + "/photo.jpg"));
    EXPECT_FALSE(platformSameFile(folder + "/other.jpg", folder + "/photo.jpg")) << "same content, another file";
    EXPECT_FALSE(platformSameFile(folder + "/absent.jpg", folder + "/photo.jpg"));
    EXPECT_FALSE(platformSameFile(QString(), folder + "/photo.jpg"));
}
