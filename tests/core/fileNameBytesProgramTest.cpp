// The built program given photos whose names hold bytes that are no UTF-8, as files copied from
// another system have them (here the bytes 0xFF 0xFE). Under each locale the run opens such a
// photo as any other, and a line about one names it with those bytes escaped.
#include "engine/platform/fileNameCodec.h"
#include "tests/support/programRun.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
const char *const bracketDir = "brackets/frobisher_window_canon_5d2/";

/// Writes data under a name given as bytes, through the system alone.
bool writeUnderBytes(const QByteArray &name, const QByteArray &data)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size());
    return ::close(fd) == 0 && ok;
}

/// The names in a folder as the system lists them (the toolkit's listing leaves out names that are
/// no UTF-8).
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

/// The locales to run under: C and C.UTF-8, and en_US.UTF-8 where the system has it.
QStringList locales(QString *missing)
{
    QStringList found{"C", "C.UTF-8"};
    QProcess list;
    list.start("locale", {"-a"});
    const QByteArray all = list.waitForFinished(30000) ? list.readAllStandardOutput() : QByteArray();
    if (all.split('\n').contains("en_US.utf8") || all.split('\n').contains("en_US.UTF-8"))
        found << "en_US.UTF-8";
    else
        *missing = "en_US.UTF-8 is not installed: run under C and C.UTF-8 only";
    return found;
}
} // namespace

TEST(fileNameBytesProgram, aPhotoWhoseNameIsNoUtf8IsOpenedAndNamedWithItsBytes)
{
    const QStringList photos = samplePaths(bracketDir, {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
    REQUIRE_SAMPLE_FILES(photos);
    // The test hands the names over as the bytes they are: its toolkit encodes a child's arguments
    // as file names.
    installFileNameCodec();
    const QString root = scratchDir();
    ASSERT_TRUE(QDir(root).mkpath("inputs"));
    const QByteArray folder = QFile::encodeName(root + "/inputs/");
    QFile first(photos[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(writeUnderBytes(folder + "\xff\xfe"
                                         "IMG_2600.jpg",
                                first.readAll()));
    ASSERT_TRUE(writeUnderBytes(folder + "\xff\xfe"
                                         "empty.jpg",
                                QByteArray()));
    const QString photo = QFile::decodeName(folder + "\xff\xfe"
                                                     "IMG_2600.jpg");
    const QString empty = QFile::decodeName(folder + "\xff\xfe"
                                                     "empty.jpg");
    ASSERT_TRUE(QFile::exists(photo));

    QString missing;
    const QStringList runLocales = locales(&missing);
    std::vector<programSetup_t> setups;
    for (int i = 0; i < runLocales.size(); ++i)
        for (const bool damaged : {false, true}) {
            programSetup_t setup;
            setup.root = root + QString("/case%1%2").arg(i).arg(damaged ? "d" : "");
            setup.arguments =
                QStringList{"--auto",  "--hide", "--output_dir=" + setup.root + "/out", damaged ? empty : photo,
                            photos[1], photos[2]};
            setup.addedVariables.insert("LC_ALL", runLocales[i]);
            setups.push_back(setup);
        }
    const std::vector<programRun_t> runs = runPrograms(setups);
    const QImage original(photos[0]);
    for (int i = 0; i < runLocales.size(); ++i) {
        SCOPED_TRACE(runLocales[i].toStdString());
        const programRun_t &opened = runs[size_t(2 * i)];
        ASSERT_TRUE(opened.ended) << opened.err.constData();
        EXPECT_EQ(opened.status, 0) << opened.err.constData();
        EXPECT_TRUE(programLines(opened.err).isEmpty()) << opened.err.constData();
        // The result is named after the photos, the bytes of the first one's name among them.
        const QByteArray out = QFile::encodeName(setups[size_t(2 * i)].root + "/out/");
        const QList<QByteArray> left = namesIn(out);
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(left[0].contains("\xff\xfe"
                                     "IMG_2600"))
            << left[0].toHex().constData();
        EXPECT_EQ(QImage(QFile::decodeName(out + left[0])).size(), original.size());

        // The line names the file with its bytes written out, not as replacement characters.
        const programRun_t &refused = runs[size_t(2 * i + 1)];
        ASSERT_TRUE(refused.ended) << refused.err.constData();
        EXPECT_EQ(refused.status, 2) << refused.err.constData();
        const QList<QByteArray> lines = programLines(refused.err);
        ASSERT_EQ(lines.size(), 1) << refused.err.constData();
        EXPECT_EQ(lines[0], "lumetra: " + folder + "\\xff\\xfeempty.jpg: the file is empty");
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
}
