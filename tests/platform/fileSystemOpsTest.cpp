#include "platform/fileSystemOps.h"
#include "tests/support/testSupport.h"

#include <QFile>
#include <QFileInfo>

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
