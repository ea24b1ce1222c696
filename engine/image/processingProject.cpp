/*
 * Keeps one project's state on disk and in memory: its session folder, the photos' temporary
 * files, the work images and previews, and the colour transforms. The constructor clears stale
 * session folders, makes this run's own and sets up the lens database load; resetProject returns
 * to an unloaded state but leaves the folder and its owner stamp; the destructor removes these
 * too. Pixels reach the disk through openTempFile, writeToTempFile and commitTempFile and come
 * back through readFromTempFile. getPhotoColorProfile writes a profile file for a photo, which
 * setupColorManagement and getProfileTransform later read to make their transforms.
 */
#include "engine/image/processingProject.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/colorManagement.h"
#include "engine/image/downscale.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/projectSizes.h"
#include "engine/image/remap.h"
#include "engine/image/sessionFolder.h"
#include "engine/image/smoothing.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/exiftoolExifCompletion.h"
#include "engine/input/jpegExif.h"
#include "engine/platform/processOwner.h"
#include "engine/platform/stopSignal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

constexpr int32_t maxWorkLevels = 16;

QString scratchpadPath()
{
    return settingsStore ? settingsStore->scratchpad.pathCurrent : QString();
}

// The caller owns the returned daemon; the project deletes it in its destructor. Without a
// settings store the daemon gets the defaults of exiftoolSettings_t.
exiftoolDaemon *makeDefaultExiftool()
{
    exiftoolSettings_t settings;
    if (settingsStore) {
        settings.useOldExiftool = settingsStore->misc.useOldExiftool;
        settings.scratchPadPath = settingsStore->scratchpad.path;
        settings.hdrRemoveExpTime = settingsStore->savingResult.hdrRemoveExpTime;
        settings.artist = settingsStore->savingResult.artist;
    }
    return new exiftoolDaemon(settings);
}

// A descriptor of one level that points into a buffer another pyramid owns; never released.
pyramid descriptorOf(void *buffer, int32_t width, int32_t height, int32_t pixelType, int32_t channels)
{
    pyramid d;
    d.init();
    if (d.makePyramid(width, height, 1, pixelType, channels, false, 0))
        setLevelViews(d.levels[0], buffer);
    return d;
}

/// Deletes temporary files (closing and removing each) on up to four helper threads; wait() returns
/// when all are gone. Files that no thread could take are deleted by wait() itself.
class tempFileRemover_t
{
  public:
    explicit tempFileRemover_t(std::vector<std::unique_ptr<QTemporaryFile>> files) : files(std::move(files))
    {
        // One thread for each file up to four: 3 files start 3 threads, 40 files start 4, and an
        // empty list starts none.
        const size_t count = std::min<size_t>(this->files.size(), 4);
        for (size_t i = 0; i < count; ++i) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (const std::system_error &) {
                // A thread that cannot be started is no error: the loop ends, and the threads
                // already running share the files with the later run() in wait().
                break;
            }
        }
    }
    ~tempFileRemover_t() { wait(); }
    tempFileRemover_t(const tempFileRemover_t &) = delete;
    tempFileRemover_t &operator=(const tempFileRemover_t &) = delete;

    // May be called more than once. After the first call no threads are left and next is past the
    // end of files, so the destructor's call finds nothing to do.
    void wait()
    {
        for (std::thread &thread : threads)
            thread.join();
        threads.clear();
        run();
    }

  private:
    void run()
    {
        // Each fetch of next hands out a different index, so two threads never touch the same file
        // and no lock is needed. A thread stops at the first index past the end.
        for (size_t i = next++; i < files.size(); i = next++)
            files[i].reset();
    }

    std::vector<std::unique_ptr<QTemporaryFile>> files;
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
};

} // namespace

projectComponents_t &projectComponents()
{
    // Built at the first call and handed out by reference, so a program can put in its own
    // callbacks before it makes a project. Only makeExiftool is set here; the code below tests
    // each callback for null before it calls it.
    static projectComponents_t components = [] {
        projectComponents_t c;
        c.makeExiftool = makeDefaultExiftool;
        return c;
    }();
    return components;
}

// Nothing here stops at a failure: missing tone-mapping tables or a missing session folder set
// initFailed and the remaining steps still run, so the caller has to look at that flag. Stale
// folders are cleared before this run's own is made, so the scan cannot meet the new one.
processingProject::processingProject(bool readLensesAhead) : lensesAhead(readLensesAhead)
{
    logMessage("Preparing environment...\n");
    initFailed = false;
    const char *self = "processingProject::processingProject";

    // The window makes its load-option dialogs of the project when first needed (projectLoadDialogs).
    projectComponents_t &components = projectComponents();
    logMessage("%s: #1\n", self);
    logMessage("%s: #2\n", self);
    logMessage("%s: #3\n", self);

    if (settingsStore)
        hdrLoad = hdrLoadSettingsFromStored(settingsStore->loadHdr);
    logMessage("%s: #3\n", self);

    if (!tm.tablesMade()) {
        logMessage("%s: Failed to allocate memory\n", self);
        initFailed = true;
    }
    logMessage("%s: #4\n", self);

    logMessage("%s: #5\n", self);

    const QString scratchpad = scratchpadPath();
    if (!scratchpad.isEmpty()) {
        const QStringList old = QDir(scratchpad)
                                    .entryList(QStringList() << QString(sessionFolderPrefix) + "*",
                                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : old) {
            // A folder with an owner stamp goes as soon as its run is gone, and never while it runs;
            // one without a stamp that can be read (an older version's, a damaged one) by its age.
            // Read as a regular file only: a FIFO in its place would stop the start.
            QByteArray stamp;
            readRegularFile(scratchpad + "/" + name + "/" + sessionOwnerFileName, sessionOwnerFileLimit, stamp);
            // A negative age means the folder is kept. 0 deletes it at once, and a positive number
            // is the age in hours from which delSession removes it.
            const int maxAge = sessionCleanupAge(stamp);
            if (maxAge >= 0)
                delSession(name, maxAge, true);
        }
    }
    logMessage("%s: #6\n", self);

    {
        // Without a scratch pad the template would name a folder in the file-system root.
        std::unique_ptr<QTemporaryDir> dir;
        if (!scratchpad.isEmpty())
            dir.reset(new QTemporaryDir(sessionFolderTemplate(scratchpad, QDateTime::currentDateTime())));
        if (dir && dir->isValid()) {
            // The QTemporaryDir object ends with this block and would take the folder with it;
            // from here on the destructor of the project is what removes it.
            dir->setAutoRemove(false);
            sessionName = QFileInfo(dir->path()).fileName();
            sessionPath = dir->path() + "/";
            addStopLeftover(dir->path(), true);
            QFile owner(sessionPath + sessionOwnerFileName);
            if (!owner.open(QIODevice::WriteOnly) || owner.write(ownerStamp() + '\n') < 0)
                logMessage("%s: Cannot write the session's owner stamp\n", self);
        } else {
            // Empty strings stand for having no folder: openTempFile refuses to work with an empty
            // session name, and resetProject skips its search for undo files when the path is
            // empty.
            sessionName.clear();
            sessionPath.clear();
            initFailed = true;
            logMessage("%s: Failed to create session dir in: '%s'\n", self, scratchpad.toUtf8().constData());
        }
    }
    logMessage("%s: #7\n", self);

    if (components.makeExiftool)
        exiftool = components.makeExiftool();
    logMessage("%s: #8\n", self);

    // Nothing asks for lenses before the photos' metadata is read: the files are parsed while the
    // window is built. A run without lens correction never needs them.
    lensDatabaseLoad = std::async(
        readLensesAhead ? std::launch::async : std::launch::deferred,
        [make = components.makeLensDatabase, dbFolder = QCoreApplication::applicationDirPath() + "/lensfun/data/db",
         userFolder = (settingsStore ? settingsStore->userFolder : QString()) + "/lensfun-user"]() -> lensfunDb * {
            // The task works on copies of the factory and the two folder names, so it does not
            // reach into the project from another thread. What the factory returns is passed on
            // even when loaded stays false; without a factory the result is null and the same
            // warning is logged.
            bool loaded = false;
            lensfunDb *database = make ? make(dbFolder, userFolder, &loaded) : nullptr;
            if (!loaded)
                logMessage("WARNING: failed to load Lensfun database!\n");
            return database;
        });

    // Gives the fields their starting values. It also empties the session folder just made, but
    // with removeFolder false, so the owner stamp written above survives.
    resetProject();
    logMessage("Environment ready.\n\n");
}

processingProject::~processingProject()
{
    // The read-ahead task holds a plain copy of the exiftool pointer. It has to end before the
    // daemon is deleted, or it would call into freed memory.
    waitForMetadataAhead();
    delete exiftool;
    exiftool = nullptr;
    projectComponents_t &components = projectComponents();
    // A database read only when asked for and never asked for is not read now.
    if (lensDatabaseLoad.valid() && lensDatabaseLoad.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
        lensDatabaseLoad = std::future<lensfunDb *>();
    // A load still running on its own thread is waited for inside lensDatabase(), so its database
    // is deleted here and not leaked. After a deferred load was dropped above, the call just
    // returns the pointer as it stands.
    if (lensfunDb *database = lensDatabase(); database && components.deleteLensDatabase)
        components.deleteLensDatabase(database);
    loadedLensDatabase = nullptr;

    // The order counts: resetProject closes the temporary files while the folder still exists,
    // delSession then removes the folder with its stamp, and only after that is the path taken off
    // the list of leftovers. The trailing slash is cut because the path was registered without
    // one.
    resetProject();
    delSession(sessionName, 0, true);
    if (!sessionPath.isEmpty())
        removeStopLeftover(sessionPath.left(sessionPath.size() - 1));
    logMessage("Project destroy #1\n");

    if (components.deleteDialogs)
        components.deleteDialogs(this);
    logMessage("Project destroy #2\n");
}

// get() empties the future, so only the first call waits for the load, or runs it on the calling
// thread when it was deferred. Later calls find the future invalid and return the kept pointer.
// The mutex makes a second thread wait for the first call instead of taking the result twice.
lensfunDb *processingProject::lensDatabase()
{
    const std::lock_guard<std::mutex> guard(lensDatabaseMutex);
    if (lensDatabaseLoad.valid())
        loadedLensDatabase = lensDatabaseLoad.get();
    return loadedLensDatabase;
}

void processingProject::removeInputProfileCopy(imageInfo_t *photo)
{
    if (!photo->inputProfilePath.isEmpty() && QFile::exists(photo->inputProfilePath))
        QFile::remove(photo->inputProfilePath);
}

void processingProject::cleanupProject()
{
    resetProject();
    tm.clearLayerHistograms();
}

// Used by the constructor, by cleanupProject and by the destructor, so it has to work on a project
// that never loaded a photo and on one without a session folder. The session itself stays usable:
// its name and path are kept, and the next load can write temporary files at once.
void processingProject::resetProject()
{
    logMessage("Cleanup project...\n");
    width = height = 0;
    transformedWidth = transformedHeight = 0;
    probedWidth = probedHeight = 0;
    previewWidth = previewHeight = 0;
    previewDivisor = 0;
    orientation = -1;
    orientationSet = false;
    orientationCode = -1;

    colour.clear();

    standing.reset();
    manualPinsReady = false;
    lensCorrectionMode = 0;
    loadedLensCorrectionMode = 0;
    defringed = false;
    flatFieldApplied = false;
    loadedDefringed = false;
    transformed = false;
    cropped = false;
    lensCorrectedWidth = lensCorrectedHeight = 0;
    evAssigned = false;
    tm.reset();
    loadedFromProjectFile = false;

    // Removing a temporary file drops its pages from the file cache, which costs about as much as
    // freeing the memory below: helper threads remove the files meanwhile, and all are gone before
    // the session folder is touched again.
    std::vector<std::unique_ptr<QTemporaryFile>> files;
    for (imageInfo_t *photo : photos)
        for (std::unique_ptr<QTemporaryFile> &file : photo->tempFiles)
            if (file)
                files.push_back(std::move(file));
    // The files were moved out of the photos first, which leaves null slots behind. photos.reset()
    // below therefore has no file of these to delete on this thread.
    tempFileRemover_t remover(std::move(files));
    for (imageInfo_t *photo : photos)
        removeInputProfileCopy(photo);
    photos.reset();

    if (projectComponents().resetCalibrationFrames)
        projectComponents().resetCalibrationFrames(this);

    hdr.reset();
    images.reset();

    remover.wait();
    if (!sessionPath.isEmpty())
        for (int n = 1;; ++n) {
            // The undo files are numbered from 1, and the first missing number ends the loop: with
            // files 1 and 2 present it stops at 3. A file behind a gap is left to delSession at
            // the end of this method.
            const QString path = sessionPath + QString::asprintf("ghostMaskUndo_%d", n);
            if (!QFile::exists(path))
                break;
            QFile::remove(path);
        }
    ghostMaskUndoCount = 0;

    curves.reset();

    delSession(sessionName, 0, false);
}

// Turns a photo's id into its present position in photos. The first match wins, and an unknown id
// gives -1, which must be tested before it is used as an index.
int processingProject::getImageInfoIdx(uint32_t id) const
{
    for (int i = 0; i < photos.size(); ++i)
        if (uint32_t(photos[i]->id) == id)
            return i;
    logMessage("%s: Id = %d not found\n", "processingProject::getImageInfoIdx", int(id));
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Session folder and temporary files

void processingProject::delSession(const QString &name, int maxAgeHours, bool removeFolder)
{
    // Nothing is deleted unless there is a scratch pad, the name has the form of a session folder
    // and a start time can be read from it. These tests keep a foreign folder name from reaching
    // removeDirectory.
    const QString scratchpad = scratchpadPath();
    if (scratchpad.isEmpty() || !isSessionFolderName(name))
        return;
    const QDateTime started = sessionFolderTime(name);
    if (!started.isValid())
        return;
    // The age counts from the time in the folder's name, not from a file date. With a limit of 24,
    // a folder started 90,000 seconds ago is 25 hours old and goes, while one of 82,800 seconds is
    // 23 hours old and stays. A limit of 0 removes it at any age, even a negative one after the
    // clock was set back. A negative limit would do nearly the same, which is why the constructor
    // filters it out.
    const double ageHours = started.secsTo(QDateTime::currentDateTime()) / 3600.0;
    const QString path = scratchpad + "/" + name;
    if (maxAgeHours == 0 || ageHours >= maxAgeHours) {
        logMessage("Cleaning up session: %s (delDir=%d)\n", path.toUtf8().constData(), removeFolder ? 1 : 0);
        // An emptied folder still belongs to its run: its owner stamp stays, so that a later start
        // can tell the folder of a killed run from that of a live one.
        if (!removeDirectory(path, removeFolder, removeFolder ? QString() : QString(sessionOwnerFileName)))
            logMessage("%s: Failed to safely clean session: '%s'\n", "processingProject::delSession",
                       name.toUtf8().constData());
    } else {
        logMessage("Found session: %s (no cleaning)\n", path.toUtf8().constData());
    }
}

// Returns an open file in the session folder, or null with the reason left in the failure record.
// The caller owns the file, and dropping the pointer removes it from the disk.
std::unique_ptr<QTemporaryFile> processingProject::openTempFile()
{
    const QString fileTemplate = scratchpadPath() + "/" + sessionName + "/XXXXXX";
    std::unique_ptr<QTemporaryFile> file;
    QMutexLocker lock(&tempFileMutex);
    // An empty record replaces what an earlier failure left, so that a caller who looks later does
    // not read an old reason.
    noteTempFileFailure(tempFileFailure_t());
    file.reset(new QTemporaryFile(fileTemplate));
    // A successful call need not reset errno. Cleared here, it stays 0 when an empty session name
    // ends the attempt before any system call, instead of reporting some earlier error.
    errno = 0;
    if (sessionName.isEmpty() || !file->open()) {
        noteTempFileFailure(errno, -1);
        logMessage("%s: open() failed (%s)\n", "processingProject::writeToTempFile", fileTemplate.toUtf8().constData());
        return nullptr;
    }
    return file;
}

// Writes the first level of source to a new file and hands it to commitTempFile only when all
// bytes are written. On a failure the new file vanishes with its pointer, and the slot, 0 to 3,
// keeps the file it had.
bool processingProject::writeToTempFile(imageInfo_t *photo, int slot, pyramid *source, int64_t size)
{
    const char *self = "processingProject::writeToTempFile";
    if (slot < 0 || slot > 3) {
        logMessage("%s: bad sel (%d)\n", self, slot);
        return false;
    }
    std::unique_ptr<QTemporaryFile> file = openTempFile();
    if (!file)
        return false;
    const pyramidLevel_t &level0 = source->levels[0];
    // A size of 0 asks for the whole level: 6000 x 4000 pixels of three 2-byte channels are
    // 144,000,000 bytes. The first factor is widened to 64 bits so that the whole product is. A
    // level without pixels keeps size 0, needs no buffer and ends as an empty file in the slot.
    if (size == 0)
        size = int64_t(source->channels) * source->bytesPerSample * level0.height * level0.width;
    if (size > 0 && !level0.ucData) {
        logMessage("%s: bad ptr\n", self);
        return false;
    }

    const int64_t chunk = tempFileChunkSize(size);
    const char *data = reinterpret_cast<const char *>(level0.ucData);
    int64_t written = 0;
    while (written < size) {
        // The last piece is shorter: 25 bytes in chunks of 10 are asked for as 10, 10 and 5.
        const int64_t ask = std::min(chunk, size - written);
        errno = 0;
        const int64_t got = tempFileWrite(file.get(), data + written, ask);
        // A short count is treated like an outright error and not continued. The position, the
        // count and the amount asked for go to the log, and returning here drops the incomplete
        // file.
        if (got != ask) {
            noteTempFileFailure(errno, file->handle());
            logMessage("%s: write() failed (at:%lld/%lld, curr_write:%lld/%lld), error: %s\n", self, (long long)written,
                       (long long)size, (long long)got, (long long)ask, file->errorString().toUtf8().constData());
            return false;
        }
        written += got;
    }
    logMessage("New temp file: %p, '%s', '%s', size=%lld, written=%lld\n", static_cast<void *>(file.get()),
               photo->path.toUtf8().constData(), file->fileName().toUtf8().constData(), (long long)size,
               (long long)written);
    return commitTempFile(photo, slot, std::move(file), size);
}

// Takes the file over in any case. When false is returned the file has been destroyed, and thereby
// removed from the disk, and the slot still holds its former one.
bool processingProject::commitTempFile(imageInfo_t *photo, int slot, std::unique_ptr<QTemporaryFile> file, int64_t size)
{
    const char *self = "processingProject::writeToTempFile";
    if (slot < 0 || slot > 3 || !file)
        return false;
    errno = 0;
    if (!file->flush()) {
        noteTempFileFailure(errno, file->handle());
        return false;
    }

    // Mapping the written range makes the system commit the delayed writes: a full disk shows up
    // here, while the slot's previous file is still in place.
    if (size > 0) {
        uchar *mapped = file->map(0, size);
        if (!mapped) {
            logMessage("%s: flush required\n", self);
            // One more flush and one more try follow a refused map. The error state is cleared
            // first, so that the text logged after a second refusal belongs to that try.
            file->unsetError();
            file->flush();
            errno = 0;
            mapped = file->map(0, size);
            if (!mapped) {
                // A refused map is no fault of the folder: the process may lack the address space.
                noteTempFileFailure(errno, file->handle());
                logMessage("%s: write() failed error: %s\n", self, file->errorString().toUtf8().constData());
                return false;
            }
        }
        file->unmap(mapped);
        logMessage("Flushed %p\n", static_cast<void *>(file.get()));
    }

    // The assignment destroys the file the slot held before, which deletes it from the disk. It
    // comes last for that reason: until here every failure could still fall back on the old data.
    photo->tempFiles[slot] = std::move(file);
    return true;
}

// Fills the first level of destination from the start of the slot's file. The level must already
// have a buffer of at least size bytes, since only its presence is tested here. As with writing, a
// size of 0 means the whole level; if that has no pixels either, the read succeeds without
// touching a buffer.
bool processingProject::readFromTempFile(imageInfo_t *photo, int slot, pyramid *destination, int64_t size)
{
    const char *self = "processingProject::readFromTempFile";
    if (slot < 0 || slot > 3) {
        logMessage("%s: bad sel (%d)\n", self, slot);
        return false;
    }
    QTemporaryFile *file = photo->tempFiles[slot].get();
    if (!file) {
        logMessage("%s: bad ptr\n", self);
        return false;
    }
    file->seek(0);
    const pyramidLevel_t &level0 = destination->levels[0];
    if (size == 0)
        size = int64_t(destination->bytesPerSample) * destination->channels * level0.height * level0.width;
    if (size == 0)
        return true;
    if (!level0.ucData) {
        logMessage("%s: bad ptr\n", self);
        return false;
    }
    char *data = reinterpret_cast<char *>(level0.ucData);
    // One thread copies from the system's file cache at a fraction of the memory's speed: a large
    // photo is read in pieces side by side (its file is complete, each written file being flushed
    // when it is kept). The file's position ends behind what was read, as after one read.
    std::atomic<int64_t> failedAt{-1};
    // Each piece goes to the same offset in data as it has in the file, so the ranges do not
    // overlap and need no lock.
    parallelChunks(size, 4 * tempFileReadChunk, tempFileReadChunk, [&](int64_t begin, int64_t end) {
        // After one failure the pieces not yet begun skip their reads. The exchange succeeds only
        // while failedAt is still -1, so the first recorded offset stays; with several threads it
        // need not be the lowest one that failed. The buffer may then be partly filled, and the
        // caller must not use it.
        if (failedAt.load() < 0 && !readTempFileAt(file, begin, data + begin, end - begin)) {
            int64_t none = -1;
            failedAt.compare_exchange_strong(none, begin);
        }
    });
    if (failedAt.load() >= 0) {
        const int64_t at = failedAt.load(), ask = std::min(tempFileReadChunk, size - at);
        logMessage("%s: read() failed (at:%lld/%lld, curr_read:%lld/%lld)\n", self, (long long)at, (long long)size,
                   -1LL, (long long)ask);
        return false;
    }
    file->seek(size);
    return true;
}

// Resetting a pointer closes the file and removes it from the disk. The slots are null afterwards,
// and readFromTempFile refuses them until something is written again.
void processingProject::closeTempFiles(imageInfo_t *photo)
{
    for (std::unique_ptr<QTemporaryFile> &file : photo->tempFiles)
        file.reset();
}

QString processingProject::exifCarrierPath(int n) const
{
    return sessionPath + "lmpx_exif_" + QString::number(n) + ".jpg";
}

void processingProject::removeLayerUndoFiles()
{
    for (int i = 1; i < 10; ++i) {
        if (tm.layerEnabled[i])
            images.layerMasks[i].clear();
        for (int n = 1;; ++n) {
            const QString path = sessionPath + QString::asprintf("layerUndo_%d_%d", i, n);
            // Numbers up to the recorded count are removed without asking whether they exist, so a
            // gap there does not end the loop; beyond the count the first missing file does. With
            // a count of 2 and the files 1 and 3, the numbers 1 and 2 are tried, 3 is found and
            // removed, and 4 ends it. The count itself is left unchanged.
            if (n <= tm.layerUndoCount[i]) {
                QFile::remove(path);
                continue;
            }
            if (!QFile::exists(path))
                break;
            QFile::remove(path);
        }
    }
}

// The first photo decides for the whole project. The part behind the last dot has to end in -lmpx,
// in lower case: a.jpg-lmpx counts, a.jpg-LMPX does not, and neither does a path without a dot.
bool processingProject::isProjectEmbeddedInput() const
{
    if (photos.isEmpty())
        return false;
    const QString &path = photos.first()->path;
    const int dot = path.lastIndexOf('.');
    if (dot < 0)
        return false;
    return path.mid(dot + 1).endsWith(QLatin1String("-lmpx"), Qt::CaseSensitive);
}

// For embedded input the metadata comes from the numbered carrier file in the session folder,
// otherwise from the photo itself. In the second case n must be a valid position in photos.
QString processingProject::metadataSourcePath(int n) const
{
    return splitSubImagePath(isProjectEmbeddedInput() ? exifCarrierPath(n) : photos.at(n)->path);
}

void processingProject::readMetadataAheadOf(const QStringList &paths)
{
    // Only one read-ahead is started. waitForMetadataAhead waits without taking the result, so the
    // future stays valid and later calls return here, whether or not the first task has ended.
    if (!exiftool || paths.isEmpty() || metadataAhead.valid())
        return;
    // The same questions as the loader's (loadPhotoWorker::readMetadataAhead), from the same EXIF
    // parse: the loader's own read-ahead then finds them queued or answered.
    metadataAhead = std::async(std::launch::async, [daemon = exiftool, paths, lenses = lensesAhead] {
        for (const QString &path : paths) {
            // A FIFO or a device is not opened here either: a read would wait, or never end. The
            // probe refuses such a name.
            if (!isRegularFile(path) || inputFileKind(path, false) != kindJpeg)
                continue;
            // A file that is no whole JPEG will not load: nothing will ask about it.
            exifInfo_t exif{};
            if (getExifFromJPEG(path, &exif))
                readPhotoMetadataAhead(daemon, path, kindJpeg, exif, lenses);
        }
    });
}

void processingProject::waitForMetadataAhead()
{
    if (metadataAhead.valid())
        metadataAhead.wait();
}

// ---------------------------------------------------------------------------------------------
// Pyramids, previews and thumbnails

uint64_t processingProject::projectPyramidBytes(int32_t width, int32_t height, double ratio)
{
    // Computes the size without allocating. The result 0 means that no level counts could be found
    // for this size, not that the images need no memory. The table below has to follow the
    // makePyramid calls in makeProjectPyramids: a type or channel count changed there must be
    // changed here too. Preview buffers, curves and vignette tables are not counted.
    int32_t levelCnt = 0, excessLevels = 0;
    if (!projectLevelCounts(width, height, ratio, &levelCnt, &excessLevels))
        return 0;
    // The working images of makeProjectPyramids, by pixel type and channels: the HDR image, the
    // tone-mapping planes, the result and the detail layer.
    const struct {
        int32_t type, channels, count;
    } workImages[] = {
        {8, 3, 1}, {2, 1, int32_t(std::extent<decltype(workingImages::tmPlanes)>::value)}, {2, 3, 1}, {4, 1, 1}};
    uint64_t bytes = 0;
    for (const auto &image : workImages)
        bytes +=
            uint64_t(image.count) * pyramidBytes(width, height, levelCnt, image.type, image.channels, excessLevels);
    return bytes;
}

// Needs width and height set beforehand. A bad size is refused before anything is released, but a
// failed allocation later can leave some images made and others empty, so after false the work
// images must not be used.
bool processingProject::makeProjectPyramids()
{
    const char *self = "processingProject::makeProjectPyramids";
    const double r = settingsStore ? settingsStore->devicePixelRatio : 1.0;
    int32_t levelCnt = 0, excessLevels = 0;
    if (!projectLevelCounts(width, height, r, &levelCnt, &excessLevels))
        return false;
    const int32_t n = maxPyramidLevels(width, height);
    logMessage("levelCnt=%d, excessLevels=%d\n", levelCnt, excessLevels);

    // Positive sides are tested first, so the casts to unsigned further on cannot turn a negative
    // side into a huge one. The limit is divided by 12 instead of multiplying the pixel count,
    // which could overflow. Shown and excess levels count together: 10 and 7 make 17 and are
    // refused, although each alone is within maxWorkLevels.
    if (width <= 0 || height <= 0 || levelCnt < 1 || levelCnt > maxWorkLevels || excessLevels < 0 ||
        levelCnt + excessLevels > maxWorkLevels ||
        uint64_t(width) * uint64_t(height) > uint64_t(std::numeric_limits<int64_t>::max()) / 12 ||
        n < levelCnt + excessLevels) {
        logMessage("%s: bad size %dx%d\n", self, width, height);
        return false;
    }

    // The old images go before the first new one is made, so the two sets never take up memory at
    // the same time. The price is that their contents are lost even if the allocation then fails.
    hdr.hdrImage.release();
    images.resultImage.release();
    images.detailLayer.release();
    for (pyramid &plane : images.tmPlanes)
        plane.release();
    if (!hdr.hdrImage.makePyramid(width, height, levelCnt, 8, 3, true, excessLevels))
        return false;
    for (pyramid &plane : images.tmPlanes)
        if (!plane.makePyramid(width, height, levelCnt, 2, 1, true, excessLevels))
            return false;
    if (!images.resultImage.makePyramid(width, height, levelCnt, 2, 3, true, excessLevels))
        return false;
    if (!images.detailLayer.makePyramid(width, height, levelCnt, 4, 1, true, excessLevels))
        return false;

    // Works from hdrImage and therefore has to come after its makePyramid call; resizeWorkPyramids
    // keeps the same order.
    if (!images.allocatePreviewBuffers(hdr.hdrImage))
        return false;

    if (!curves.allocate()) {
        logMessage("%s: failed to allocate memory\n", self);
        return false;
    }

    if (!tm.makeVignetteTables(width, height)) {
        logMessage("%s: failed to allocate memory\n", self);
        return false;
    }
    return true;
}

bool processingProject::makePreviewPyramid()
{
    previewDivisor = previewDivisorFor(width, height);
    previewWidth = previewSideFor(width, previewDivisor);
    previewHeight = previewSideFor(height, previewDivisor);
    // Three 16-bit samples make 6 bytes a pixel, so a preview of 1500 x 1000 takes 9,000,000
    // bytes. The memory from malloc is not cleared and must be written before it is read.
    hdr.hdrInfo.preview.reset(static_cast<uint16_t *>(std::malloc(size_t(previewWidth) * size_t(previewHeight) * 6)));
    if (!hdr.hdrInfo.preview)
        return false;
    previewLevels = previewLevelsFor(previewWidth, previewHeight);
    images.ghostMask.release();
    // A new pyramid is zero-filled memory that nothing has touched yet: clearing it again would only
    // cost the first touch of every page before a load.
    return images.ghostMask.makePyramid(previewWidth, previewHeight, 1, 1, 1, true, 0);
}

// When the new previews have no more pixels than the present ones, the blocks are kept and only
// the mask is resized. Otherwise new blocks are allocated for the HDR preview, all photos and the
// mask. Even a smaller photo can need that: if the divisor falls from 2 to 1, the sides of the
// preview may grow. Preview contents are not carried over, so the caller has to fill them again.
bool processingProject::rescalePreviews(int newWidth, int newHeight)
{
    const int32_t divisor = previewDivisorFor(newWidth, newHeight);
    const int32_t pw = previewSideFor(newWidth, divisor);
    const int32_t ph = previewSideFor(newHeight, divisor);
    const int64_t pixels = int64_t(pw) * ph;
    if (pixels > int64_t(previewWidth) * previewHeight) {
        bool ok = true;
        mallocBlock_t<uint16_t> hdrPreview(static_cast<uint16_t *>(std::malloc(size_t(pixels) * 6)));
        ok = ok && hdrPreview;
        std::vector<mallocBlock_t<uint16_t>> previews(size_t(photos.size()));
        std::vector<mallocBlock_t<uint8_t>> maps(size_t(photos.size()));
        for (size_t i = 0; ok && i < previews.size(); ++i) {
            previews[i].reset(static_cast<uint16_t *>(std::malloc(size_t(pixels) * 6)));
            maps[i].reset(static_cast<uint8_t *>(std::malloc(size_t(pixels))));
            ok = previews[i] && maps[i];
        }
        pyramid newMask;
        newMask.init();
        ok = ok && newMask.makePyramid(pw, ph, 1, 1, 1, true, 0);
        if (!ok) {
            newMask.release();
            return false;
        }
        // Everything is allocated by now, and the steps below only hand finished buffers over.
        // That is why a lack of memory leaves the old previews and sizes untouched.
        hdr.hdrInfo.preview = std::move(hdrPreview);
        for (int i = 0; i < photos.size(); ++i) {
            photos[i]->preview = std::move(previews[size_t(i)]);
            photos[i]->ghostMask = std::move(maps[size_t(i)]);
        }
        images.ghostMask.release();
        images.ghostMask = newMask;
    } else if (!images.ghostMask.resizeLevels(pw, ph)) {
        return false;
    }
    previewWidth = pw;
    previewHeight = ph;
    previewDivisor = divisor;
    previewLevels = previewLevelsFor(pw, ph);
    return true;
}

// Stops at the first image that cannot be resized, while those before it already have the new
// size; after false the set is mixed. Masks of disabled layers are passed over and keep their old
// size. The members width and height are not changed here, which leaves that to the caller.
bool processingProject::resizeWorkPyramids(int newWidth, int newHeight)
{
    if (!hdr.hdrImage.resizeLevels(newWidth, newHeight))
        return false;
    for (pyramid &plane : images.tmPlanes)
        if (!plane.resizeLevels(newWidth, newHeight))
            return false;
    if (!images.resultImage.resizeLevels(newWidth, newHeight) || !images.detailLayer.resizeLevels(newWidth, newHeight))
        return false;
    for (int i = 1; i < 10; ++i)
        if (tm.layerEnabled[i] && !images.layerMasks[i].resizeLevels(newWidth, newHeight))
            return false;
    return images.allocatePreviewBuffers(hdr.hdrImage);
}

// All photos are rewritten before any of them changes: a failed write (a full disk) must not
// leave the project with photos of two sizes, nor lose a photo's only full-size copy. The caller
// refuses the new photo when this returns false; the project keeps its size and files.
bool processingProject::cropLoadedPhotos(int oldWidth, int oldHeight, int newWidth, int newHeight)
{
    const char *self = "processingProject::cropLoadedPhotos";
    // The first level of resultImage serves as the read buffer and that of hdrImage as scratch
    // space for the remapping. What both held is overwritten, even if a later photo fails. The
    // allocated pixels have to cover the old size, because each photo is read whole before it is
    // cropped. This path only crops: neither side may grow.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > oldWidth || newHeight > oldHeight ||
        !images.resultImage.levels[0].usData || !hdr.hdrImage.levels[0].fData ||
        images.resultImage.levels[0].allocated < int64_t(oldWidth) * oldHeight) {
        logMessage("%s: bad size\n", self);
        return false;
    }
    const int32_t divisor = previewDivisorFor(newWidth, newHeight);
    const int32_t pw = downscaledSize(newWidth, divisor);
    const int32_t ph = downscaledSize(newHeight, divisor);

    // Each photo's new slot-0 file and preview, held apart until every photo is done; dropping
    // them removes the new files.
    std::vector<imageInfo_t> staged(size_t(photos.size()));
    auto discard = [&staged] { staged.clear(); };

    uint16_t *image = images.resultImage.levels[0].usData;
    uint16_t *scratch = reinterpret_cast<uint16_t *>(hdr.hdrImage.levels[0].fData);
    const transformParams_t neutral;
    for (int i = 0; i < photos.size(); ++i) {
        pyramid oldView = descriptorOf(image, oldWidth, oldHeight, 2, 3);
        if (!readFromTempFile(photos[i], 0, &oldView, int64_t(oldWidth) * oldHeight * 6)) {
            discard();
            return false;
        }
        // The crop is taken at offset 0, 0 without rotation and at scale 1. The pixels are read
        // from image again afterwards: newView describes the same memory with the new width, so
        // the rows must lie close together there.
        remapRgb16(transformCrop, newWidth, newHeight, oldWidth, oldHeight, 0, 0, 0.0, 1.0, &neutral, image, scratch);
        pyramid newView = descriptorOf(image, newWidth, newHeight, 2, 3);
        imageInfo_t &s = staged[size_t(i)];
        s.path = photos[i]->path;
        s.preview.reset(static_cast<uint16_t *>(std::malloc(size_t(pw) * size_t(ph) * 6)));
        // The staged entry stands in for the photo, so the new file lands in its slot 0 and the
        // photo's own file is not replaced yet.
        if (!s.preview || !writeToTempFile(&s, 0, &newView, int64_t(newWidth) * newHeight * 6)) {
            discard();
            return false;
        }
        downscaleRgb16(divisor, newWidth, newHeight, image, s.preview.get());
    }

    // The last step that can fail. It comes before the loop because it may replace the photos'
    // preview blocks, which the loop then fills.
    if (!rescalePreviews(newWidth, newHeight)) {
        discard();
        return false;
    }
    for (int i = 0; i < photos.size(); ++i) {
        imageInfo_t &s = staged[size_t(i)];
        // Moving the new file in deletes the old full-size one. Only slot 0 is exchanged; slots 1
        // to 3 keep what they hold.
        photos[i]->tempFiles[0] = std::move(s.tempFiles[0]);
        // The staged preview was sized with downscaledSize, the photo's with previewSideFor. The
        // smaller pixel count keeps the copy inside both blocks should the two differ.
        const int64_t copied = std::min(int64_t(pw) * ph, int64_t(previewWidth) * previewHeight);
        std::memcpy(photos[i]->preview.get(), s.preview.get(), size_t(copied) * 6);
    }
    staged.clear();
    return true;
}

// Each thumbnail pixel is the mean of a block of 4 x 4 preview pixels. The division by four drops
// a remainder: a preview 1503 wide gives 375 columns, and its last three are not used. A preview
// under four pixels in one direction, or a missing one, leaves the brightness at 0.
void processingProject::makeThumbnail(imageInfo_t *photo)
{
    const int tw = previewWidth / 4;
    const int th = previewHeight / 4;
    photo->thumbnail = QImage(tw, th, QImage::Format_RGB888);
    photo->meanBrightness = 0.0;
    if (tw <= 0 || th <= 0 || !photo->preview || photo->thumbnail.isNull())
        return;
    const uint16_t *preview = photo->preview.get();
    // A sample's weight depends only on the sum of its three channels: one table instead of a
    // division per sample, each weight the same double, added in the same order.
    static const std::vector<double> weightOfSum = [] {
        std::vector<double> table(3 * 65535 + 1);
        for (size_t s = 0; s < table.size(); ++s) {
            const double v = double(s) / 196605.0;
            // Samples darker than 0.1 add nothing, and from 0.3 on the weight is the value itself.
            // In between the square is scaled so that it meets the line at 0.3: 0.09 x 3.333 is
            // 0.3. At 0.1 the weight jumps from 0 to about 0.033.
            table[s] = v < 0.1 ? 0.0 : (v < 0.3 ? v * v * 3.333333333333333 : v);
        }
        return table;
    }();
    double weightSum = 0.0;
    for (int y = 0; y < th; ++y) {
        uchar *line = photo->thumbnail.scanLine(y);
        for (int x = 0; x < tw; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                const uint16_t *p = preview + (size_t(4 * y + j) * size_t(previewWidth) + size_t(4 * x)) * 3;
                for (int i = 0; i < 4; ++i, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    weightSum += weightOfSum[size_t(p[0]) + p[1] + p[2]];
                }
            }
            // The sum of 16 samples divided by 16 is their mean, and the shift keeps its high
            // byte: sixteen samples of 65,535 add up to 1,048,560, which gives 65,535 and then
            // 255. Such a sum is far below the limit of 32 bits.
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = uchar((sum[c] / 16) >> 8);
        }
        // Converts the finished row in place. The brightness has been summed from the preview
        // samples before that, so it does not depend on the display profile. When both profiles
        // are the same the row is left as it is.
        if (colour.ready() && !colour.sameProfiles() && colour.toDisplayRgb8())
            cmsDoTransform(colour.toDisplayRgb8(), line, line, cmsUInt32Number(tw));
    }
    // Every thumbnail pixel added 16 weights, and 0.0625 is one sixteenth, so this is the mean
    // weight of a preview sample: a fully white preview gives 1.0.
    photo->meanBrightness = weightSum / (double(tw) * th) * 0.0625;
}

void processingProject::rebuildHdrPreview()
{
    if (!hdr.hdrImage.levels[0].fData || !images.detailLayer.levels[0].sData)
        return;
    // Fills the first level of the detail layer from the HDR image. It must be complete before
    // updateLevels is called on the layer below.
    computeDetailLayer(width, height, hdr.hdrImage.levels[0].fData, images.detailLayer.levels[0].sData, panoramaMode);
    images.detailLayer.updateLevels(0, false, -1, QRect());
}

// ---------------------------------------------------------------------------------------------
// Colour management

namespace
{

// The reference is written through as well: loadOutputProfile corrects profile settings that
// cannot be used. Without a settings store such changes stay in the static fallback for the rest
// of the run.
colorManagementSettings_t &colorSettings()
{
    static colorManagementSettings_t fallback;
    return settingsStore ? settingsStore->colorManagement : fallback;
}

// Takes the addresses of the handles so that each one can be set to null after closing. Null
// addresses and null handles are skipped, so a list may be closed again, or when only part of it
// was opened.
void closeProfiles(std::initializer_list<cmsHPROFILE *> profiles)
{
    for (cmsHPROFILE *profile : profiles)
        if (profile && *profile) {
            cmsCloseProfile(*profile);
            *profile = nullptr;
        }
}

} // namespace

void processingProject::showError(const QString &text)
{
    if (!run.quietMessages && projectComponents().showMessage)
        projectComponents().showMessage(3, text, QString());
}

// A profile chosen in the settings, 1 to 7, comes before the photo's own copy. With any other
// setting the copy is used if the file exists, and sRGB if not.
QString processingProject::inputProfileFile(const QString &profileCopyPath)
{
    const int index = colorSettings().inputProfile;
    if (index >= 1 && index <= 7)
        return builtinProfilePath(inputProfileFileName(index));
    if (!profileCopyPath.isEmpty() && QFile::exists(profileCopyPath))
        return profileCopyPath;
    return builtinProfilePath("sRGB.icm");
}

// Turns the order of inputProfileFile round: an existing copy wins even over a profile chosen in
// the settings.
QString processingProject::keptColoursProfileFile(const QString &profileCopyPath)
{
    // A JPEG without a profile has no copy: its samples were taken as the profile the reading used,
    // and the result, written unconverted, is in those colours too.
    if (!profileCopyPath.isEmpty() && QFile::exists(profileCopyPath))
        return profileCopyPath;
    return inputProfileFile(profileCopyPath);
}

// After true the caller owns the handle and has to close it; after false it is null.
bool processingProject::loadInputProfile(const QString &profileCopyPath, cmsHPROFILE *profile)
{
    const QString path = inputProfileFile(profileCopyPath);
    logMessage("Input profile: %s\n", path.toUtf8().constData());
    *profile = loadIccProfile(path);
    if (!*profile) {
        logMessage("cmsOpenProfileFromFile failed! %s\n", path.toUtf8().constData());
        return false;
    }
    return true;
}

bool processingProject::loadOutputProfile(cmsHPROFILE *display, cmsHPROFILE *srgb, cmsHPROFILE *adobeRgb,
                                          cmsHPROFILE *wideGamut, cmsHPROFILE *proPhoto, QString *errorText,
                                          QString *displayProfilePath)
{
    // After true all five handles are open and belong to the caller. After false all five are
    // null, whichever step failed, and displayProfilePath has not been set.
    colorManagementSettings_t &cm = colorSettings();
    errorText->clear();
    *display = *srgb = *adobeRgb = *wideGamut = *proPhoto = nullptr;
    QString path;
    const int code = cm.outputProfile;
    if (code == 0) {
        if (!cm.customMonitorProfile.isEmpty() && QFile::exists(cm.customMonitorProfile)) {
            path = cm.customMonitorProfile;
        } else {
            // A monitor profile whose file is gone is struck from the settings, so the next call
            // does not look for it again. The path stays empty, and this call goes on with sRGB.
            cm.customMonitorProfile.clear();
            cm.outputProfile = 1;
        }
    } else if (code >= 1 && code <= 5) {
        path = builtinProfilePath(displayProfileFileName(code));
    } else if (code == 10) {
        if (!cm.systemMonitorProfile.isEmpty() && QFile::exists(cm.systemMonitorProfile)) {
            path = cm.systemMonitorProfile;
        } else {
            cm.systemMonitorProfile.clear();
            cm.outputProfile = 1;
        }
    } else {
        cm.outputProfile = 1;
    }
    if (path.isEmpty())
        path = builtinProfilePath("sRGB.icm");
    logMessage("Output profile: %s\n", path.toUtf8().constData());
    *display = loadIccProfile(path);
    if (!*display)
        return false;

    *srgb = loadIccProfile(builtinProfilePath("sRGB.icm"));
    *adobeRgb = loadIccProfile(builtinProfilePath("AdobeRGB1998.icc"));
    *wideGamut = loadIccProfile(builtinProfilePath("WideGamutRGB.icc"));
    *proPhoto = loadIccProfile(builtinProfilePath("ProPhotoRGB.icm"));
    if (!*srgb || !*adobeRgb || !*wideGamut || !*proPhoto) {
        closeProfiles({display, srgb, adobeRgb, wideGamut, proPhoto});
        return false;
    }

    const cmsColorSpaceSignature space = cmsGetColorSpace(*display);
    if (space != cmsSigRgbData) {
        // A display profile that is not RGB cannot be used with RGB pixels. The setting falls back
        // to 1 for the next attempt, but this call still fails, with a text that names the
        // profile.
        cm.outputProfile = 1;
        cm.customMonitorProfile.clear();
        logMessage("cs_signature=0x%08x (cmsSigRgbData=0x%08x)\n", unsigned(space), unsigned(cmsSigRgbData));
        *errorText = tr("The color profile is not RGB.") + "<br><br>" + QFileInfo(path).fileName();
        closeProfiles({display, srgb, adobeRgb, wideGamut, proPhoto});
        return false;
    }
    *displayProfilePath = path;
    return true;
}

// The photo may be null; the input profile then follows from the settings alone, with sRGB as the
// last choice. After a failure no transforms are ready, because the old set was cleared before the
// new one was tried.
bool processingProject::setupColorManagement(imageInfo_t *photo, QString *errorText)
{
    QString message;
    bool ok = false;
    {
        QMutexLocker lock(&colour.mutex);
        // The old set goes at once: from here until a new one is made, nothing is ready.
        colour.clear();
        cmsHPROFILE input = nullptr;
        if (!loadInputProfile(photo ? photo->inputProfilePath : QString(), &input)) {
            message = tr("Error while loading input color profile.");
        } else {
            cmsHPROFILE display = nullptr, srgb = nullptr, adobe = nullptr, wide = nullptr, pro = nullptr;
            QString outputError, displayPath;
            if (!loadOutputProfile(&display, &srgb, &adobe, &wide, &pro, &outputError, &displayPath)) {
                message = tr("Error while loading monitor color profile.") + "<br>" + outputError;
            } else {
                const colorManagementSettings_t &cm = colorSettings();
                ok = colour.create(input, display, srgb, adobe, wide, pro, cmsUInt32Number(cm.intent),
                                   colorTransformFlags(cm.bpCompensation));
                if (!ok)
                    message = tr("Failed to create color profile transform.");
                // A transform keeps what it needs of its profiles, so they are closed whether or
                // not create succeeded.
                closeProfiles({&display, &srgb, &adobe, &wide, &pro});
            }
            closeProfiles({&input});
        }
    }
    // Runs after the lock is released, so a message callback that itself needs the colour mutex
    // cannot block on it. A caller that passes errorText gets the text, empty on success, and
    // nothing is shown.
    if (errorText)
        *errorText = message;
    else if (!ok)
        showError(message);
    return ok;
}

// The outcome is the file at inputProfilePath and not the return value, which is 0 on every path,
// even when a profile could not be written. Other kinds, such as JPEG, and a project with colour
// management switched off are left alone.
int processingProject::getPhotoColorProfile(imageInfo_t *photo, int kind, int rawColorSpace)
{
    if (!colorSettings().enabled ||
        (kind != kindTiff && kind != kindRaw && kind != kindRadiance && kind != kindOpenExr))
        return 0;
    // The id in the name keeps the copies of several photos apart in the session folder. A path
    // that is already set is used again.
    if (photo->inputProfilePath.isEmpty())
        photo->inputProfilePath = sessionPath + "~profile" + QString::number(photo->id) + ".icc";

    // The profile names the space the pixels arrive in: for RAW photos the one the decoder was told
    // to convert into, for HDR images the one their load options name.
    int index = 0;
    if (kind == kindRaw && rawColorSpace > 0)
        index = rawColorSpace;
    else if (kind != kindRaw)
        index = hdrLoad.colorSpace;
    else if (settingsStore)
        index = settingsStore->loadRaw.colorSpace;
    QString file;
    // Indexes 2 to 7 name a file, and any other number except 0 means sRGB. With 0 the name stays
    // empty, which lets an HDR image use its own chromaticities and a TIFF its embedded profile in
    // the branches below.
    if (index >= 2 && index <= 7)
        file = inputProfileFileName(index);
    else if (index != 0)
        file = QStringLiteral("sRGB.icm");

    if ((kind == kindRadiance || kind == kindOpenExr) && colour.hdrHasChromaticities && index == 0) {
        QMutexLocker lock(&colour.mutex);
        const double *c = colour.hdrChromaticities;
        double gamma = 2.2;
        colorSpacePrimaries(0, nullptr, &gamma);
        // The array holds x and y of red, green and blue in that order, then those of the white
        // point in its last two places.
        cmsCIExyY white = {c[6], c[7], 1.0};
        cmsCIExyYTRIPLE primaries = {{c[0], c[1], 1.0}, {c[2], c[3], 1.0}, {c[4], c[5], 1.0}};
        cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
        // All three channels share one curve, so it is freed once. That may happen before the
        // profile is saved, since the profile holds its own copy.
        cmsToneCurve *curves[3] = {curve, curve, curve};
        cmsHPROFILE profile = curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr;
        if (curve)
            cmsFreeToneCurve(curve);
        if (profile) {
            QFile::remove(photo->inputProfilePath);
            if (saveIccProfile(profile, photo->inputProfilePath))
                logMessage("Custom profile saved to file (%s).\n", photo->inputProfilePath.toUtf8().constData());
            else
                logMessage("Error! Failed to save custom profile to file (%s).\n",
                           photo->inputProfilePath.toUtf8().constData());
            cmsCloseProfile(profile);
        } else {
            logMessage("Error! Failed to create custom profile.\n");
        }
    } else if (kind == kindTiff && index == 0) {
        // The former copy goes first, so that a failed extraction cannot leave it standing as if
        // it were this file's embedded profile. The failure is reported as a message, and the load
        // continues.
        QFile::remove(photo->inputProfilePath);
        if (!exiftool || !exiftool->extractICC(photo->path, photo->inputProfilePath)) {
            lastMessage = tr("Failed to get color profile embedded in") + ": " + QFileInfo(photo->path).fileName() +
                          ". " + tr("Assuming sRGB") + ".";
            if (!run.quietMessages && projectComponents().showMessage)
                projectComponents().showMessage(2, lastMessage, "{81E49608-E7C2-4522-9E81-91BACFF92CDC}");
        }
    } else {
        if (file.isEmpty())
            file = QStringLiteral("sRGB.icm");
        // QFile::copy does not overwrite, so an existing copy would otherwise stay in place and
        // keep the previous choice.
        QFile::remove(photo->inputProfilePath);
        QFile::copy(builtinProfilePath(file), photo->inputProfilePath);
    }
    logMessage("Color profile for photo (RAW/HDR): %d - %s\n", index, file.toUtf8().constData());
    return 0;
}

// Takes outputProfile over and closes it on every path, so the caller must not use the handle
// again. A path that is not empty replaces the handle by the profile loaded from it. On success
// the transform in out belongs to the caller, who has to delete it; on failure out is null.
bool processingProject::getProfileTransform(imageInfo_t *photo, const QString &outputProfilePath,
                                            cmsHPROFILE outputProfile, int pixelFormat, cmsHTRANSFORM *out)
{
    *out = nullptr;
    const colorManagementSettings_t &cm = colorSettings();
    const cmsUInt32Number intent = cmsUInt32Number(cm.intent);
    const cmsUInt32Number flags = colorTransformFlags(cm.bpCompensation);
    const cmsUInt32Number format = cmsUInt32Number(pixelFormat);

    cmsHPROFILE input = nullptr;
    if (!loadInputProfile(photo ? photo->inputProfilePath : QString(), &input)) {
        closeProfiles({&outputProfile});
        return false;
    }
    if (!outputProfilePath.isEmpty()) {
        closeProfiles({&outputProfile});
        outputProfile = loadIccProfile(outputProfilePath);
        if (!outputProfile) {
            closeProfiles({&input});
            return false;
        }
    }
    if (!outputProfile) {
        closeProfiles({&input});
        return false;
    }

    // The exponent is 1 / 2.2: the link profile takes linear samples and encodes them, 0.5
    // becoming about 0.73, before the photo's profile interprets them.
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 0.45454545454545453);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE link = curve ? cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves) : nullptr;
    if (curve)
        cmsFreeToneCurve(curve);

    if (link) {
        cmsHPROFILE chain[3] = {link, input, outputProfile};
        *out = cmsCreateMultiprofileTransform(chain, 3, format, format, intent, flags);
    }
    // If the link or the chained transform cannot be made, one linear RGB profile takes the place
    // of both link and input profile. The photo's own profile then has no part in the result, but
    // the call can still succeed.
    if (!*out) {
        cmsHPROFILE linearSrgb = createLinearRgbProfile(1);
        if (linearSrgb) {
            *out = cmsCreateTransform(linearSrgb, format, outputProfile, format, intent, flags);
            cmsCloseProfile(linearSrgb);
        }
    }
    closeProfiles({&input, &outputProfile, &link});
    return *out != nullptr;
}
