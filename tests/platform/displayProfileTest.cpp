#include "engine/platform/displayProfile.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(displayProfile, aChangedProfileGetsANewPathAndAVanishedOneLeavesNoFile)
{
    // Real display-sized profiles from Debian's colord data stand in for the X11 property.
    const QByteArray srgb = fileBytes("/usr/share/color/icc/colord/sRGB.icc");
    const QByteArray adobe = fileBytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    if (srgb.isEmpty() || adobe.isEmpty())
        GTEST_SKIP() << "Debian's colord profiles are not installed";
    const QString folder = scratchDir() + "/cache";
    auto cached = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };

    const QString first = cacheDisplayProfile(srgb, folder);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(fileBytes(first), srgb);
    EXPECT_EQ(cacheDisplayProfile(srgb, folder), first); // unchanged: same path, nothing rewritten

    const QString second = cacheDisplayProfile(adobe, folder);
    EXPECT_NE(second, first);
    EXPECT_EQ(fileBytes(second), adobe);
    EXPECT_EQ(cached(), QStringList{QFileInfo(second).fileName()}); // the old one is gone

    // A cached file whose bytes were damaged is written again, under the same path.
    QFile damage(second);
    ASSERT_TRUE(damage.open(QIODevice::WriteOnly));
    damage.write("not a profile");
    damage.close();
    EXPECT_EQ(cacheDisplayProfile(adobe, folder), second);
    EXPECT_EQ(fileBytes(second), adobe);

    // The property went away: no path, and no stale file that a stored path could still name.
    EXPECT_TRUE(cacheDisplayProfile(QByteArray(), folder).isEmpty());
    EXPECT_TRUE(cached().isEmpty());
    EXPECT_TRUE(cacheDisplayProfile(srgb, QString()).isEmpty());
}
