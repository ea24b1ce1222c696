/*
 * These tests run a real processingProject on a scratch folder and look at what it leaves on disk
 * and in the log. Starting a project creates its session folder and clears out folders of earlier
 * runs, judged by the owner stamp inside them or, failing that, by the time in their name. Photos
 * then keep working copies in that folder through numbered temporary file slots, filled in one go
 * by writeToTempFile or row by row by tempFileStripWriter. cleanupProject empties the folder, and
 * destroying the project removes it. A replaceable write function lets the tests count writes or
 * imitate a full disk.
 */
#include "engine/image/sessionFolder.h"
#include "engine/image/tempFileStripWriter.h"
#include "engine/platform/processOwner.h"
#include "engine/platform/registrySettings.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/fifoWatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The project's log lines are part of what these tests check: logging goes on for this program.
class projectLogEnvironment : public ::testing::Environment
{
  public:
    // Runs before the first test, so the settings are in place when the first project starts;
    // without them the checks on captured log text would have nothing to find.
    void SetUp() override
    {
        auto settings = openRegistryKey();
        settings->setValue("LogToFile", 2);
        settings->setValue("Installer/UserFolder", scratchDir());
    }
};
// The variable exists so that the registration runs during static initialisation, ahead of the
// test run. GoogleTest owns the environment and deletes it.
const auto *logEnvironment = ::testing::AddGlobalTestEnvironment(new projectLogEnvironment);

// Builds a folder name of the form the project gives its own: prefix, 14 digits of date and time,
// three of milliseconds and a six-character suffix. The start-up cleaning reads the age from those
// digits.
QString sessionName(const QDateTime &time)
{
    return QString(sessionFolderPrefix) + time.toString("yyyyMMddhhmmss_zzz") + "_abc123";
}

// Makes a one-level picture with three 16-bit channels, 6 bytes a pixel. Sample i is i x 7 + seed
// modulo 65536, so two pictures with different seeds differ in each sample and a mix-up of files
// shows at once. The tests give the memory back with release().
pyramid rgb16(int w, int h, uint16_t seed)
{
    pyramid p;
    p.init();
    p.makePyramid(w, h, 1, 2, 3, true, 0);
    for (int64_t i = 0; i < int64_t(w) * h * 3; ++i)
        p.levels[0].usData[i] = uint16_t(i * 7 + seed);
    return p;
}

} // namespace

using sessionFolderTest = projectFixture;

TEST_F(sessionFolderTest, SessionFolderNameHoldsStartTimeAndLivesUntilDestruction)
{
    // The margin of a second, and another one at the comparison, keeps the lower bound clear of
    // the exact moment at which the project takes its time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    processingProject *p = makeProject();
    ASSERT_TRUE(p->isValid());
    EXPECT_TRUE(QRegularExpression("^~lumetratmp\\d{14}_\\d{3}_.{6}$").match(p->sessionName).hasMatch())
        << p->sessionName.toStdString();
    EXPECT_EQ(p->sessionPath, scratchpad + "/" + p->sessionName + "/");
    const QDateTime stamp = sessionFolderTime(p->sessionName);
    ASSERT_TRUE(stamp.isValid());
    EXPECT_GE(stamp, before.addSecs(-1));
    EXPECT_LE(stamp, QDateTime::currentDateTime());
    EXPECT_TRUE(QDir(p->sessionPath).exists());

    // Copied because p is gone after project.reset(). The file put into the folder makes the
    // destructor remove a folder that is not empty.
    const QString path = p->sessionPath;
    QFile(path + "ghostMaskUndo_9").open(QIODevice::WriteOnly);
    project.reset();
    EXPECT_FALSE(QDir(path).exists());
}

TEST_F(sessionFolderTest, StartUpRemovesWeekOldSessionsAndKeepsRecentOnes)
{
    const QString old = sessionName(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    const QString recent = sessionName(QDateTime::currentDateTime().addSecs(-3600));
    // Month 13, day 99 and hour 99 fit the digit pattern but are no time. A folder whose age
    // cannot be told is kept, not taken for an old one.
    const QString notATime = QString(sessionFolderPrefix) + "20201399999999_000_abc123";
    // A file one level down shows that removal goes through subfolders, and that a kept folder
    // keeps its contents.
    for (const QString &name : {old, recent, notATime}) {
        QDir().mkpath(scratchpad + "/" + name + "/sub");
        QFile(scratchpad + "/" + name + "/sub/file").open(QIODevice::WriteOnly);
    }
    // The cleaning is part of starting a project, so the log is captured around makeProject().
    const std::string log = capturedLog([this] { makeProject(); });
    EXPECT_FALSE(QDir(scratchpad + "/" + old).exists());
    EXPECT_TRUE(QFile::exists(scratchpad + "/" + recent + "/sub/file"));
    EXPECT_TRUE(QFile::exists(scratchpad + "/" + notATime + "/sub/file"));
    EXPECT_NE(log.find(("Found session: " + scratchpad + "/" + recent + " (no cleaning)").toStdString()),
              std::string::npos);
    EXPECT_NE(log.find(("Cleaning up session: " + scratchpad + "/" + old + " (delDir=1)").toStdString()),
              std::string::npos);
}

TEST(sessionCleanupAge, aStampThatNamesNoRunFallsBackToTheAgeRule)
{
    // A process that has ended: a child of this test, waited for.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the exit handlers and buffered output it inherited from
    // the test program.
    if (child == 0)
        _exit(0);
    int status = 0;
    // Until it is waited for, an ended child still occupies its process id; after this the id
    // belongs to no process, as the last two cases need.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const QByteArray self = QByteArray::number(qint64(getpid()));
    const QByteArray own = ownerStamp();
    ASSERT_TRUE(own.startsWith(self + " ")) << own.constData();

    // Three answers are possible. A stamp that cannot be read as an id and an optional start time
    // gives sessionMaxAgeHours, so the folder's age decides. A stamp of a live process gives -1,
    // which keeps the folder at any age. A readable stamp whose run has ended gives 0. An id alone
    // is enough to count as live, but if a start time is there it must match too, because ids are
    // used again.
    const struct {
        QByteArray stamp;
        int maxAge;
    } cases[] = {
        {"", sessionMaxAgeHours},
        {"\n  \n", sessionMaxAgeHours},
        {"garbage", sessionMaxAgeHours},
        {"garbage\n", sessionMaxAgeHours},
        {"0", sessionMaxAgeHours},
        {"-" + self, sessionMaxAgeHours},
        {self + "x", sessionMaxAgeHours},
        {self + " soon", sessionMaxAgeHours},
        {self + " 1 2", sessionMaxAgeHours},
        {"99999999999999999999", sessionMaxAgeHours},
        {QByteArray("\x00\x01\xff", 3), sessionMaxAgeHours},
        {own + "\n", -1},
        {self, -1},
        {self + " 1", 0}, // the id of this process, taken over from a run that started earlier
        {QByteArray::number(qint64(child)) + " 12345", 0},
        {QByteArray::number(qint64(child)), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stamp.toStdString());
        EXPECT_EQ(sessionCleanupAge(c.stamp), c.maxAge);
    }
}

TEST_F(sessionFolderTest, StartUpJudgesAFolderWhoseStampCannotBeReadByItsAge)
{
    const QDateTime old = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime recent = QDateTime::currentDateTime().addSecs(-3600);
    // The suffix keeps apart the folders that share one time: the four old ones have the same
    // digits down to the millisecond.
    const auto folderFor = [&](const QDateTime &time, const char *suffix) {
        const QString name = QString(sessionFolderPrefix) + time.toString("yyyyMMddhhmmss_zzz") + "_" + suffix;
        QDir().mkpath(scratchpad + "/" + name + "/sub");
        QFile(scratchpad + "/" + name + "/sub/file").open(QIODevice::WriteOnly);
        return name;
    };
    // An ASSERT inside a lambda leaves just the lambda, so a failure here is reported but the test
    // goes on.
    const auto stamp = [&](const QString &name, const QByteArray &text) {
        QFile owner(scratchpad + "/" + name + "/" + sessionOwnerFileName);
        ASSERT_TRUE(owner.open(QIODevice::WriteOnly));
        owner.write(text);
    };
    const QString oldGarbage = folderFor(old, "AAAAAA");
    const QString recentGarbage = folderFor(recent, "BBBBBB");
    const QString oldLong = folderFor(old, "CCCCCC");
    const QString oldFifo = folderFor(old, "DDDDDD");
    const QString recentFifo = folderFor(recent, "EEEEEE");
    // As old as the ones that must go, so only the stamp of this running process can save it.
    const QString oldLive = folderFor(old, "FFFFFF");
    stamp(oldGarbage, "garbage");
    stamp(recentGarbage, "garbage");
    // A live run's stamp at the start of a file too long to be one.
    stamp(oldLong, ownerStamp() + "\n" + QByteArray(sessionOwnerFileLimit, 'x'));
    stamp(oldLive, ownerStamp() + "\n");
    // A FIFO in place of the stamp would wait for a writer for ever; it is never opened.
    fifoWatch oldPipe(scratchpad + "/" + oldFifo + "/" + sessionOwnerFileName);
    fifoWatch recentPipe(scratchpad + "/" + recentFifo + "/" + sessionOwnerFileName);
    ASSERT_TRUE(oldPipe.ready() && recentPipe.ready()) << oldPipe.why().toStdString();

    const std::string log = capturedLog([this] { makeProject(); });
    // All three date from 2020 and have a stamp that tells nothing, so the age rule removes them.
    // The overlong file counts as unreadable even though it begins with a valid live stamp.
    for (const QString &gone : {oldGarbage, oldLong, oldFifo}) {
        EXPECT_FALSE(QDir(scratchpad + "/" + gone).exists()) << gone.toStdString();
        EXPECT_NE(log.find(("Cleaning up session: " + scratchpad + "/" + gone + " (delDir=1)").toStdString()),
                  std::string::npos);
    }
    for (const QString &kept : {recentGarbage, recentFifo})
        EXPECT_NE(log.find(("Found session: " + scratchpad + "/" + kept + " (no cleaning)").toStdString()),
                  std::string::npos);
    // Younger than the age limit, or the folder of a run still at work (this process): kept whole.
    for (const QString &kept : {recentGarbage, recentFifo, oldLive})
        EXPECT_TRUE(QFile::exists(scratchpad + "/" + kept + "/sub/file")) << kept.toStdString();
    // No reader on either pipe: the folders were judged without opening their stamps, also the one
    // that was removed.
    EXPECT_EQ(oldPipe.readers(), 0);
    EXPECT_EQ(recentPipe.readers(), 0);
}

TEST_F(sessionFolderTest, BadSessionNamesAreRefusedSilently)
{
    processingProject *p = makeProject();
    // The lens database loads beside the project's start and logs its own outcome; it must have
    // spoken before the log is listened to.
    p->lensDatabase();
    const QString stamp = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).toString("yyyyMMddhhmmss");
    // In turn: a slash, a backslash, a colon, two dots, the prefix in capitals and a foreign
    // prefix. Each has a valid old time, so the form of the name is the one ground for refusing
    // it.
    const QStringList bad = {"~lumetratmp" + stamp + "/x",   "~lumetratmp" + stamp + "\\x",
                             "~lumetratmp" + stamp + ":x",   "~lumetratmp" + stamp + "_..",
                             "~LUMETRATMP" + stamp + "_abc", "other" + stamp};
    for (const QString &name : bad) {
        EXPECT_FALSE(isSessionFolderName(name)) << name.toStdString();
        // An age of 0 and the delete flag ask for removal outright. The empty log shows that the
        // name was turned down before any folder was looked at.
        const std::string log = capturedLog([&] { p->delSession(name, 0, true); });
        EXPECT_EQ(log, "") << name.toStdString();
    }
    // A refused name with a slash could otherwise reach a folder outside the scratch pad.
    QDir().mkpath(scratchpad + "/~lumetratmp" + stamp + "_abc/keep");
    p->delSession("~lumetratmp" + stamp + "_abc/keep", 0, true);
    EXPECT_TRUE(QDir(scratchpad + "/~lumetratmp" + stamp + "_abc/keep").exists());
}

TEST_F(sessionFolderTest, CleanupEmptiesTheSessionFolderAndStopsGhostUndoAtTheFirstGap)
{
    processingProject *p = makeProject();
    // Number 3 is missing, which breaks the run of undo files before the count of 4 is reached.
    // File 4, beyond the gap, must be gone as well, since the folder ends up with nothing but the
    // stamp.
    for (int n : {1, 2, 4})
        QFile(p->sessionPath + QString("ghostMaskUndo_%1").arg(n)).open(QIODevice::WriteOnly);
    p->ghostMaskUndoCount = 4;
    // Leftovers of an edited picture, set so that the checks at the end can tell a reset from
    // values that were untouched.
    p->tm.layerEnabled[3] = true;
    p->tm.layerUndoCount[2] = 5;
    p->orientation = 2;
    p->cleanupProject();
    EXPECT_TRUE(QDir(p->sessionPath).exists());
    // Only the run's owner stamp stays: this process, by its id and its start time as the system
    // keeps them.
    EXPECT_EQ(QDir(p->sessionPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"owner.pid"});
    QFile owner(p->sessionPath + "owner.pid");
    ASSERT_TRUE(owner.open(QIODevice::ReadOnly));
    const QList<QByteArray> stamp = owner.readAll().trimmed().split(' ');
    QFile stat("/proc/self/stat");
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    // The second field is the program's name in parentheses and may itself contain spaces or
    // brackets, so the split starts after the last closing bracket and its space. Index 0 is then
    // field 3, and index 19 is field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    ASSERT_EQ(stamp.size(), 2);
    EXPECT_EQ(stamp[0], QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(stamp[1], fields.value(19)); // the 22nd field of the process's line: its start time
    EXPECT_EQ(p->ghostMaskUndoCount, 0);
    EXPECT_EQ(p->orientation, -1);
    // A project without photos has its base layer 0 on and visible, the other nine off, and no
    // undo steps on any.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p->tm.layerEnabled[i], i == 0);
        EXPECT_EQ(p->tm.layerVisible[i], i == 0);
        EXPECT_EQ(p->tm.layerUndoCount[i], 0);
    }
}

TEST_F(sessionFolderTest, LayerUndoFilesGoByCountThenWhileTheyExist)
{
    processingProject *p = makeProject();
    // With a count of 2, numbers up to 2 are tried whether or not they exist, so the missing 2
    // does not stop the removal. From 3 on it continues while files are found: 3 and 4 go, 5 is
    // missing, and 6 stays.
    for (int n : {1, 3, 4, 6})
        QFile(p->sessionPath + QString("layerUndo_3_%1").arg(n)).open(QIODevice::WriteOnly);
    p->tm.layerUndoCount[3] = 2;
    p->removeLayerUndoFiles();
    for (int n : {1, 3, 4})
        EXPECT_FALSE(QFile::exists(p->sessionPath + QString("layerUndo_3_%1").arg(n)));
    EXPECT_TRUE(QFile::exists(p->sessionPath + "layerUndo_3_6"));
    // Removing the files leaves the count as it was; resetting it is up to the caller, as
    // cleanupProject does.
    EXPECT_EQ(p->tm.layerUndoCount[3], 2);
    EXPECT_EQ(p->exifCarrierPath(7), p->sessionPath + "lmpx_exif_7.jpg");
}

TEST(tempFileChunks, WritesAreCutBelowSixteenMebibytes)
{
    struct row_t {
        int64_t size, chunk;
    };
    // The rows agree with size / (size / 16777215 + 1) + 1 in whole numbers. For 16777216 that is
    // two parts, 8388608 + 1 bytes each; for 16777214 it is one part, a byte larger than the data,
    // so a single write does. Adding 1 makes the parts cover any remainder, and gives size 0 a
    // chunk of 1 that can be divided by.
    const row_t rows[] = {
        {16777216, 8388609}, {16777215, 8388608}, {16777214, 16777215}, {300000000, 16666667}, {0, 1}};
    for (const row_t &r : rows)
        EXPECT_EQ(tempFileChunkSize(r.size), r.chunk) << r.size;
    // 50 megapixels of 16-bit RGB go in 18 chunks.
    EXPECT_EQ((300000000 + tempFileChunkSize(300000000) - 1) / tempFileChunkSize(300000000), 18);
}

TEST_F(sessionFolderTest, CleanupRemovesTheTemporaryFilesOfEveryPhoto)
{
    processingProject *p = makeProject();
    // Files outside the session folder, where only the removal of the photos' own files reaches,
    // more of them than there are helper threads; and one written the usual way into the folder.
    QTemporaryDir elsewhere(scratchDir() + "/photoFilesXXXXXX");
    ASSERT_TRUE(elsewhere.isValid());
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        auto *photo = new imageInfo_t;
        p->photos.add(photo);
        // Slots run from 0 to 3, so these are the first and the last one.
        for (int slot : {0, 3}) {
            auto *file = new QTemporaryFile(elsewhere.path() + "/XXXXXX");
            // The slot takes ownership before anything can fail, so an ASSERT that ends the test
            // leaks no file object.
            photo->tempFiles[slot].reset(file);
            ASSERT_TRUE(file->open());
            ASSERT_EQ(file->write(QByteArray(200000, char(i))), 200000);
            ASSERT_TRUE(file->flush());
            // QTemporaryFile fills in the X characters when it opens, so the name is known only
            // now.
            names << file->fileName();
        }
    }
    pyramid source = rgb16(64, 32, 5);
    ASSERT_TRUE(p->writeToTempFile(p->photos[2], 1, &source, 0));
    names << p->photos[2]->tempFiles[1]->fileName();
    source.release();
    // Seven photos with two files each, and the one from writeToTempFile.
    ASSERT_EQ(names.size(), 15);
    for (const QString &name : names)
        ASSERT_TRUE(QFile::exists(name)) << name.toStdString();

    p->cleanupProject();
    EXPECT_TRUE(p->photos.isEmpty());
    for (const QString &name : names)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(sessionWorkFiles(p->sessionPath).isEmpty());
}

TEST_F(sessionFolderTest, TempFileRoundTripWritesInChunks)
{
    processingProject *p = makeProject();
    std::vector<int64_t> writes;
    // Passes the data on unchanged and notes the size of each write, so the chunking can be seen
    // from outside.
    setTempFileWriteFunction([&writes](QIODevice *device, const char *data, int64_t count) {
        writes.push_back(count);
        return int64_t(device->write(data, count));
    });
    // 2048 x 1366 x 6 = 16,785,408 bytes: two chunks.
    pyramid source = rgb16(2048, 1366, 3);
    imageInfo_t photo;
    photo.path = "/photos/a.tif";
    ASSERT_TRUE(p->writeToTempFile(&photo, 0, &source, 0));
    // 16785408 bytes make two parts: 16785408 / 2 + 1 = 8392705, and the remaining 8392703.
    EXPECT_EQ(writes, (std::vector<int64_t>{8392705, 8392703}));
    ASSERT_NE(photo.tempFiles[0], nullptr);
    EXPECT_TRUE(photo.tempFiles[0]->fileName().startsWith(p->sessionPath));
    EXPECT_EQ(photo.tempFiles[0]->size(), 16785408);

    pyramid back = rgb16(2048, 1366, 0);
    // Cleared so that a match with the source can only come from the file.
    std::memset(back.levels[0].ucData, 0, size_t(back.level0Bytes()));
    ASSERT_TRUE(p->readFromTempFile(&photo, 0, &back, 0));
    EXPECT_EQ(std::memcmp(back.levels[0].ucData, source.levels[0].ucData, size_t(source.level0Bytes())), 0);
    // A second read starts from the beginning again.
    ASSERT_TRUE(p->readFromTempFile(&photo, 0, &back, 600));
    EXPECT_EQ(std::memcmp(back.levels[0].ucData, source.levels[0].ucData, 600), 0);

    // The name is taken first because closing empties the slot, and with it goes the file object
    // and the file on disk.
    const QString file = photo.tempFiles[0]->fileName();
    p->closeTempFiles(&photo);
    EXPECT_EQ(photo.tempFiles[0], nullptr);
    EXPECT_FALSE(QFile::exists(file));
    source.release();
    back.release();
}

TEST_F(sessionFolderTest, FullDiskKeepsThePreviousFileAndReportsTheWrite)
{
    processingProject *p = makeProject();
    pyramid first = rgb16(64, 32, 1);
    pyramid second = rgb16(64, 32, 9);
    imageInfo_t photo;
    ASSERT_TRUE(p->writeToTempFile(&photo, 2, &first, 0));
    // The bare pointer is kept to show later that the slot still holds the very same object, not a
    // new one with equal contents.
    QTemporaryFile *kept = photo.tempFiles[2].get();
    const QString keptName = kept->fileName();

    // The device takes the first 1000 bytes and then reports the disk full.
    setTempFileWriteFunction([](QIODevice *device, const char *data, int64_t count) {
        return int64_t(device->write(data, std::min<int64_t>(count, 1000)));
    });
    const std::string log = capturedLog([&] { EXPECT_FALSE(p->writeToTempFile(&photo, 2, &second, 0)); });
    // The picture has 64 x 32 x 6 = 12288 bytes, less than one chunk, so the first write already
    // asks for all of it and comes back short at 1000.
    EXPECT_NE(log.find("processingProject::writeToTempFile: write() failed (at:0/12288, curr_write:1000/12288)"),
              std::string::npos)
        << log;
    EXPECT_EQ(photo.tempFiles[2].get(), kept);
    EXPECT_TRUE(QFile::exists(keptName));
    // Only the kept file remains in the session folder.
    EXPECT_EQ(sessionWorkFiles(p->sessionPath).size(), 1);
    pyramid back = rgb16(64, 32, 0);
    // The old contents must still be readable: the new file replaces the slot's file only once it
    // is complete.
    ASSERT_TRUE(p->readFromTempFile(&photo, 2, &back, 0));
    EXPECT_EQ(std::memcmp(back.levels[0].ucData, first.levels[0].ucData, size_t(first.level0Bytes())), 0);
    p->closeTempFiles(&photo);
    first.release();
    second.release();
    back.release();
}

TEST_F(sessionFolderTest, BadSlotsAndEmptySlotsAreRefused)
{
    processingProject *p = makeProject();
    pyramid image = rgb16(4, 4, 1);
    imageInfo_t photo;
    // Slot 4 is one past the last and -1 one before the first. Both are refused with their number
    // in the log, while a valid slot without a file is reported as a bad pointer.
    std::string log = capturedLog([&] { EXPECT_FALSE(p->writeToTempFile(&photo, 4, &image, 0)); });
    EXPECT_NE(log.find("processingProject::writeToTempFile: bad sel (4)"), std::string::npos);
    log = capturedLog([&] { EXPECT_FALSE(p->readFromTempFile(&photo, -1, &image, 0)); });
    EXPECT_NE(log.find("processingProject::readFromTempFile: bad sel (-1)"), std::string::npos);
    log = capturedLog([&] { EXPECT_FALSE(p->readFromTempFile(&photo, 1, &image, 0)); });
    EXPECT_NE(log.find("processingProject::readFromTempFile: bad ptr"), std::string::npos);
    // Reading more than the file holds is a short read.
    ASSERT_TRUE(p->writeToTempFile(&photo, 1, &image, 48));
    EXPECT_FALSE(p->readFromTempFile(&photo, 1, &image, 96));
    p->closeTempFiles(&photo);
    image.release();
}

TEST_F(sessionFolderTest, ProjectEmbeddedInputIsTheFirstPhotosPseudoSuffix)
{
    processingProject *p = makeProject();
    // Without a photo there is no path to judge, and the answer is false.
    EXPECT_FALSE(p->isProjectEmbeddedInput());
    auto *photo = new imageInfo_t;
    photo->path = "/work/job.lmpx-lmpx";
    p->photos.add(photo);
    EXPECT_TRUE(p->isProjectEmbeddedInput());
    // The suffix counts in lower case only, and only at the very end of the path: in a folder's
    // name, as in the third path, it means nothing. The list holds the photo by pointer, so
    // changing the path here is enough.
    photo->path = "/work/job.lmpx-LMPX";
    EXPECT_FALSE(p->isProjectEmbeddedInput());
    photo->path = "/work/a-lmpx.dir/photo";
    EXPECT_FALSE(p->isProjectEmbeddedInput());
}

TEST_F(sessionFolderTest, NoScratchPadMakesAnInvalidProject)
{
    // A path below a regular file cannot be created by any user, so the test also holds when run
    // with full rights.
    store->scratchpad.pathCurrent = root + "/missing/" + "\x01";
    QFile(root + "/missing").open(QIODevice::WriteOnly); // a file where the folder should be
    // The project object still exists but is invalid. Its empty session path must make writes fail
    // cleanly, not fall back to some other folder.
    processingProject *p = makeProject();
    EXPECT_FALSE(p->isValid());
    EXPECT_TRUE(p->sessionName.isEmpty());
    EXPECT_TRUE(p->sessionPath.isEmpty());
    pyramid image = rgb16(4, 4, 1);
    imageInfo_t photo;
    EXPECT_FALSE(p->writeToTempFile(&photo, 0, &image, 0));
    image.release();
}

TEST_F(sessionFolderTest, EmptyScratchPadMakesNoFolderAnywhere)
{
    // With an empty base, base + "/" + name would point to the root of the file system, so no path
    // may be formed at all.
    store->scratchpad.pathCurrent.clear();
    processingProject *p = makeProject();
    EXPECT_FALSE(p->isValid());
    EXPECT_TRUE(p->sessionPath.isEmpty());
}

TEST_F(sessionFolderTest, StripWriterFillsTheFileAsRowsArriveFromEitherEnd)
{
    processingProject *p = makeProject();
    // 2048 x 1400 x 6 bytes: more than one write chunk, rows handed over in batches of 32 and one
    // short batch, as a decoder finishes them from the top down or from the bottom up.
    const int w = 2048, h = 1400;
    pyramid image = rgb16(w, h, 5);
    const char *bytes = reinterpret_cast<const char *>(image.levels[0].ucData);
    for (bool fromBottom : {false, true}) {
        SCOPED_TRACE(fromBottom);
        tempFileStripWriter writer(p, bytes, int64_t(w) * 6, h);
        ASSERT_TRUE(writer.start());
        for (int done = 0; done < h; done += 32) {
            const int n = std::min(32, h - done);
            // rowsFinal takes the first row and the one past the last. From the bottom, the first
            // call is (1368, 1400) and the short batch comes last as (0, 24), so the start of the
            // file is the last part to become final.
            if (fromBottom)
                writer.rowsFinal(h - done - n, h - done);
            else
                writer.rowsFinal(done, done + n);
        }
        writer.waitForRows();
        imageInfo_t photo;
        // finish puts the completed file into the photo's slot; until then the photo knows nothing
        // of it.
        ASSERT_TRUE(writer.finish(&photo, 1));
        ASSERT_NE(photo.tempFiles[1], nullptr);
        EXPECT_TRUE(photo.tempFiles[1]->fileName().startsWith(p->sessionPath));
        // The file may stand at any position after writing, so the reading begins with a seek.
        photo.tempFiles[1]->seek(0);
        const QByteArray back = photo.tempFiles[1]->readAll();
        ASSERT_EQ(back.size(), int64_t(w) * h * 6);
        EXPECT_EQ(std::memcmp(back.constData(), bytes, size_t(back.size())), 0);
        p->closeTempFiles(&photo);
    }
    EXPECT_TRUE(sessionWorkFiles(p->sessionPath).isEmpty());
    image.release();
}

TEST_F(sessionFolderTest, StripWriterKeepsTheSlotWhenRowsAreMissingOrAWriteFails)
{
    processingProject *p = makeProject();
    pyramid first = rgb16(64, 32, 1);
    pyramid second = rgb16(64, 32, 9);
    const char *bytes = reinterpret_cast<const char *>(second.levels[0].ucData);
    imageInfo_t photo;
    ASSERT_TRUE(p->writeToTempFile(&photo, 0, &first, 0));
    QTemporaryFile *kept = photo.tempFiles[0].get();
    struct case_t {
        const char *name;
        int rowsHandedOver;
        bool diskFull;
    } cases[] = {{"a decode that stopped", 20, false}, {"a full disk", 32, true}, {"nothing handed over", 0, false}};
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.diskFull)
            setTempFileWriteFunction([](QIODevice *device, const char *data, int64_t count) {
                return int64_t(device->write(data, std::min<int64_t>(count, 1000)));
            });
        {
            tempFileStripWriter writer(p, bytes, 64 * 6, 32);
            ASSERT_TRUE(writer.start());
            for (int y = 0; y < c.rowsHandedOver; y += 4)
                writer.rowsFinal(y, y + 4);
            // finish reports failure and leaves the slot alone, so the photo keeps the copy it
            // had.
            EXPECT_FALSE(writer.finish(&photo, 0));
        }
        // The writer has been destroyed by now, so none of its writes can slip past the imitated
        // full disk, and the next case starts with normal writing.
        setTempFileWriteFunction(nullptr);
        EXPECT_EQ(photo.tempFiles[0].get(), kept);
        EXPECT_EQ(sessionWorkFiles(p->sessionPath).size(), 1);
    }
    // A writer dropped before finishing leaves no file behind either.
    {
        tempFileStripWriter writer(p, bytes, 64 * 6, 32);
        ASSERT_TRUE(writer.start());
        writer.rowsFinal(0, 16);
    }
    // The destructor removes the unfinished file, which leaves the one kept in the slot.
    EXPECT_EQ(sessionWorkFiles(p->sessionPath).size(), 1);
    pyramid back = rgb16(64, 32, 0);
    ASSERT_TRUE(p->readFromTempFile(&photo, 0, &back, 0));
    EXPECT_EQ(std::memcmp(back.levels[0].ucData, first.levels[0].ucData, size_t(first.level0Bytes())), 0);
    p->closeTempFiles(&photo);
    first.release();
    second.release();
    back.release();
}

TEST(scratchWriteFailure, NamesTheScratchFolderAsFullOrUnwritable)
{
    // The volume's free room against the file's size decides which of the two the person reads.
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The message names the scratch folder, so the session part has to be taken off the path it is
    // given.
    const QString session = scratch.path() + "/~lumetratmp20260101000000_000_AAAAAA/";
    ASSERT_TRUE(QDir().mkpath(session));
    const QString folder = QDir::toNativeSeparators(scratch.path());
    // 2 to the 60th bytes are more than a volume has free, and divided by 1048576 they give the
    // 1099511627776.0 MB of the message. One byte, below, fits, so lack of room cannot be the
    // cause and the folder is called unwritable.
    const QString full = scratchWriteFailure(session, int64_t(1) << 60);
    EXPECT_TRUE(full.startsWith("The scratch folder " + folder + " is full (")) << full.toStdString();
    EXPECT_TRUE(full.contains(" MB free, 1099511627776.0 MB needed for a photo")) << full.toStdString();
    const QString unwritable = scratchWriteFailure(session, 1);
    EXPECT_EQ(unwritable, "The scratch folder " + folder +
                              " cannot be written. Choose another scratch folder in the Program Options.");
}

TEST(scratchWriteFailure, TheErrorAtTheFailureDecidesAndItsRoomIsTheOneNamed)
{
    // Taken when the write failed, before the failed file was removed: the room the volume has by
    // the time the message is made no longer tells.
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString session = scratch.path() + "/~lumetratmp20260101000000_000_AAAAAA/";
    ASSERT_TRUE(QDir().mkpath(session));
    const QString folder = QDir::toNativeSeparators(scratch.path());
    // 640 x 426 x 6 = 1635840 bytes, or 1.56 MB, shown as 1.6. The 524288 bytes free in the cases
    // are 0.5 MB.
    const int64_t photo = 1635840; // a 640 x 426 working copy
    const QString full = "The scratch folder " + folder +
                         " is full (0.5 MB free, 1.6 MB needed for a photo). Free some space there, or choose another "
                         "scratch folder in the Program Options.";
    const QString unwritable =
        "The scratch folder " + folder + " cannot be written. Choose another scratch folder in the Program Options.";
    const struct {
        const char *name;
        tempFileFailure_t failure;
        int64_t bytes;
        QString text;
    } cases[] = {
        {"no room, though the volume has room now", {ENOSPC, 524288}, photo, full},
        {"over the quota", {EDQUOT, 524288}, photo, full},
        {"refused, though the file would not fit", {EACCES, 524288}, int64_t(1) << 60, unwritable},
        {"a read error of the device", {EIO, -1}, photo, unwritable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scratchWriteFailure(session, c.bytes, c.failure), c.text);
    }
}
