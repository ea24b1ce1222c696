/*
 * Checks that a setting stored through one key lands in an ini file in the chosen folder and is
 * read back through another.
 */
#include "engine/platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <QFileInfo>

TEST(registrySettings, writesOneIniFileInTheChosenFolder)
{
    const QString folder = scratchDir();
    // The folder choice outlasts this test, so the earlier one is kept and restored at the end.
    const QString previous = QFileInfo(registryFilePath()).absolutePath();
    setRegistryFolder(folder);
    {
        auto key = openRegistryKey();
        key->setValue("Performance/CoreCount", 4);
    }
    EXPECT_EQ(registryFilePath(), folder + "/Lumetra 3.ini");
    EXPECT_TRUE(QFileInfo::exists(folder + "/Lumetra 3.ini"));
    EXPECT_EQ(openRegistryKey()->value("Performance/CoreCount").toInt(), 4);
    setRegistryFolder(previous);
}
