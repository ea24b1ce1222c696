#include "engine/platform/fileSystemOps.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <sys/stat.h>

TEST(fileSystemOps, reparsePointAndReplace)
{
    const QString folder = scratchDir();
    QFile source(folder + "/new.tmp");
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("new");
    source.close();
    QFile target(folder + "/result.jpg");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("old");
    target.close();
    ASSERT_TRUE(QFile::link(folder + "/result.jpg", folder + "/link.jpg"));

    EXPECT_TRUE(platformIsReparsePoint(folder + "/link.jpg"));
    EXPECT_FALSE(platformIsReparsePoint(folder + "/result.jpg"));
    EXPECT_FALSE(platformIsReparsePoint(folder + "/absent"));
    EXPECT_FALSE(platformIsReparsePoint(""));

    EXPECT_TRUE(platformReplaceFile(folder + "/new.tmp", folder + "/result.jpg"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/new.tmp"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("new"));
    EXPECT_FALSE(platformReplaceFile(folder + "/absent", folder + "/result.jpg"));
}

TEST(fileSystemOps, removalRefusesNamesThatAreNotOneComponent)
{
    const QString folder = scratchDir();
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
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode_t(row.existingMode)), 0);
        }
        const mode_t previous = umask(row.mask);
        const bool ok = platformWriteFileAtomically(path, "new contents");
        umask(previous);
        ASSERT_TRUE(ok);
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), row.expected);
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("new contents"));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), int(std::size(rows)));
}
