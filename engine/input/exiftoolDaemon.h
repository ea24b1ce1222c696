#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
class childProcess;

/// True when s can travel as one line of ExifTool's argument stream (exiftoolArgumentLine): it
/// holds no NUL, and no "$" or "@" beside a carriage return or line feed.
bool isSafeExiftoolArg(const QString &s);

/// The line (without its line end) that hands s to ExifTool's line-based argument stream: s in
/// UTF-8, or, when s holds a carriage return or line feed, "#[CSTR]" and s with "\\", "\r" and "\n"
/// escaped, which ExifTool reads back as one argument. s must pass isSafeExiftoolArg.
QByteArray exiftoolArgumentLine(const QString &s);

/// A free-text tag value with HTML special characters escaped and CR/LF as "&#13;"/"&#10;";
/// commands that carry such values pass "-E" so that ExifTool decodes the entities.
QString escapeExiftoolValue(const QString &v);

/// The absolute path of a file argument, so that no file name can be taken for an option;
/// an empty path or one that fails isSafeExiftoolArg comes back unchanged (execute refuses it).
QString exiftoolPath(const QString &path);

/// The scratch-pad folder as the child's temporary folder: one trailing "\" is dropped, and one
/// trailing "/" when the text is longer than 4 characters (so "C:/" and "/" keep theirs).
QString exiftoolTempFolder(const QString &scratchPadPath);

/// The child's environment: systemEnvironment ("NAME=value" entries) with exactly the variable
/// TMPDIR set to tempFolder; every other entry, whatever its name or value holds, is kept.
QStringList exiftoolEnvironment(const QStringList &systemEnvironment, const QString &tempFolder);

/// The ExifTool program: "exiftool" in applicationFolder when it is an executable file, else the
/// first executable "exiftool" in the folders of pathVariable (":"-separated); empty when none.
QString findExiftoolProgram(const QString &applicationFolder, const QByteArray &pathVariable);

/// The values of the settings store the daemon and its commands read; the owner copies them in.
struct exiftoolSettings_t {
    bool useOldExiftool = false;   ///< "Misc/UseOldExiftool": run with its own temporary folder
    QString scratchPadPath;        ///< "Scratchpad/Path"
    bool hdrRemoveExpTime = false; ///< "SavingResult/HdrRemoveExpTime"
    QString artist;                ///< "SavingResult/Artist"
    QString programPath;           ///< the ExifTool program; empty: looked up (findExiftoolProgram)
};

/// The project's one resident ExifTool process, driven through its stay-open protocol.
/// Every ExifTool command of the program goes through execute(), which may be called from any
/// thread: the lock makes one command (arguments plus whole reply) atomic.
class exiftoolDaemon : public QObject
{
    Q_OBJECT
  public:
    /// Starts ExifTool and its version watchdog; a failed start leaves the daemon not running.
    explicit exiftoolDaemon(const exiftoolSettings_t &settings = exiftoolSettings_t());
    ~exiftoolDaemon() override;

    /// Starts the process; true when it runs.
    bool start();
    /// Ends the process (asking it to quit, up to 5 s); true when it ended within the wait.
    /// Without takeLock the caller makes sure that no command runs. A warm-up write
    /// (warmUpWriting) is waited for first, as it is by the destructor.
    bool stop(bool takeLock);
    /// Asks the process to quit without waiting for it, when no command will follow (the end of an
    /// unattended run): it ends while the program closes, and stop or the destructor only wait.
    void askToQuit();
    /// Folders whose names start with "par-" directly inside the scratch-pad folder.
    QStringList listTempFolders();

    /// Runs one command; true only when ExifTool's "{ready}" line was read. Reply lines (UTF-8,
    /// line ends removed, "{ready}" excluded) are appended to reply when given. pollLimit counts
    /// polls of 100 ms without a line (4 x pollLimit once a line has come).
    bool execute(QStringList args, QStringList *reply, bool lockHeld = false, int pollLimit = 70,
                 bool reportNotRunning = true);

    /// Writes the program's identity, the orientation and a photo's basic EXIF values into
    /// outputPath. exposureTime in seconds, focalLength in mm; the texts are the EXIF ones.
    bool writeTags(const QString &outputPath, float exposureTime, float fNumber, int iso, float focalLength,
                   const QString &dateText, const QString &make, const QString &model, bool aligned);
    /// Copies the tags of sourcePath into outputPath and writes the program's own. overrides are
    /// further ExifTool assignments ("-Group:Tag=value") that replace copied values in the same run.
    bool copyTags(const QString &outputPath, const QString &sourcePath, const QString &comment, bool removeExposureTags,
                  bool preprocessedComment, int dpi, bool keepGps, bool keepMakerNotes, bool copyOnly,
                  const QStringList &overrides = QStringList());
    /// Takes the options of the tags copyTags writes that the user may change while the daemon
    /// runs ("SavingResult/Artist", "SavingResult/HdrRemoveExpTime"): the next command writes
    /// them. Any thread.
    void setTagOptions(const QString &artist, bool hdrRemoveExpTime);
    /// Writes the ICC profile embedded in photoPath to iccPath; false when none was written.
    /// JPEG 2000 photos are skipped with true.
    bool extractICC(const QString &photoPath, const QString &iccPath);
    /// Embeds the profile in iccPath into outputPath (skipped for JPEG 2000: true).
    bool embedICC(const QString &outputPath, const QString &iccPath);
    /// Makes ExifTool ready for the metadata copy that ends a run, in the background: the same copy
    /// from sourcePath into a small JPEG file of folder's, which writeScratchJpeg writes at the path
    /// it is given (false: it could not) and which is deleted afterwards. ExifTool compiles its
    /// writing code on its first write (a third of a second), which would otherwise keep the end of
    /// the run waiting. Once per daemon; nothing when ExifTool does not run.
    void warmUpWriting(const QString &sourcePath, const QString &folder,
                       const std::function<bool(const QString &path)> &writeScratchJpeg);
    /// Queues a command that only reads, to run in the background after those queued before it
    /// (soon: before every queued command that is not soon). Its reply answers the first execute()
    /// of the same arguments within readAheadFreshMsecs, which then does not ask ExifTool again.
    /// For replies that a later step of the same task is sure to wait for (a loaded photo's EXIF
    /// completion and lens), so that ExifTool reads them while the photos decode. May be called
    /// from any thread.
    void readAhead(const QStringList &args, bool soon = false);
    /// Ends the start-up watchdog at once when ExifTool has already answered its version, without
    /// waiting; on the daemon's thread only. Commands read ahead wait for the watchdog's lock.
    void endWatchdogIfAnswered();
    /// Waits until the queue of readAhead has run out.
    void waitForReadAhead();
    /// Replies read ahead that no command has taken yet.
    int readAheadKept();
    /// How long a reply read ahead answers its command; an older one is dropped unused.
    int readAheadFreshMsecs = 60000;

    /// Reads camera model, lens, focal length (mm) and aperture (f-number); true with a camera.
    bool detectCameraAndLens(const QString &photoPath, QString &camera, QString &lens, double &focalLength,
                             double &aperture);

    /// The child's process id (0 without one); for diagnostics and tests.
    qint64 processId() const;

    QStringList versionLines; ///< reply lines collected by the start-up watchdog
    int watchdogTicks = 0;    ///< watchdog ticks so far (0..20)
    QTimer *watchdogTimer = nullptr;
    QStringList startArguments;
    QString programPath;
    bool running = false;                  ///< ExifTool is usable
    bool errorShown = false;               ///< showError() was emitted; it is emitted at most once
    QMutex lock;                           ///< held for the whole of one command
    std::unique_ptr<childProcess> process; ///< the running ExifTool, null before start and after stop
    QString version;                       ///< ExifTool's version text; "?" when not read in time
    exiftoolSettings_t settings;           ///< its artist and hdrRemoveExpTime only under tagOptionsMutex

  signals:
    /// ExifTool is not usable; emitted at most once per daemon.
    void showError();

  public slots:
    /// One tick of the start-up watchdog that waits for the answer to "-ver".
    void checkExiftoolSlot();

  public:
    /// Emits showError() the first time ExifTool proves unusable.
    void reportNotUsable();

  private:
    /// Releases the start-up lock and takes the version read, or marks ExifTool unusable.
    void versionReadEnded();
    /// Reads the version at once, waiting on the pipe within the watchdog's time limit, and ends
    /// the watchdog: for a command on the watchdog's own thread, where its timer cannot run.
    void finishVersionRead();

    /// Takes args out of the read-ahead queue: the caller runs the command itself.
    void dropQueuedReadAhead(const QStringList &args);
    /// The reply read ahead for args (taking it), or false.
    bool takeReadAhead(const QStringList &args, QStringList *reply);
    /// The background task of readAhead: runs queued commands until none is left.
    void runReadAheadQueue();
    /// Drops the queue and the replies kept, and waits for a command in flight (the end of the
    /// daemon, a restart).
    void cancelReadAhead();

    struct readAheadReply_t {
        QStringList lines;
        QElapsedTimer age;
    };
    std::mutex tagOptionsMutex;                        ///< guards the tag options of settings (setTagOptions)
    std::mutex readAheadMutex;                         ///< guards the members below (a mutex the thread sanitizer sees)
    QList<QStringList> readAheadQueue;                 ///< commands still to run, in order
    int readAheadSoon = 0;                             ///< the first ones of the queue are soon
    QStringList readAheadInFlight;                     ///< the command the task runs now
    QHash<QString, readAheadReply_t> readAheadReplies; ///< by the command's lines
    QFuture<void> readAheadTask;
    bool readAheadRunning = false;
    bool readAheadCancelled = false;
    std::atomic<int> lockWaiters{0}; ///< callers waiting for the lock, other than the read-ahead task

    bool watchdogHoldsLock = false; ///< the constructor's lock is still held for the watchdog
    int outstandingReplies = 0;     ///< commands that ended without their "{ready}" line
    QElapsedTimer watchdogClock;    ///< started with the process: the watchdog's time limit
    QFuture<void> warmUpTask;       ///< the background write of warmUpWriting; waited for before the end
    bool warmUpStarted = false;
    bool quitAsked = false; ///< the quit command went to the running process
    /// Drops the process's pending output and writes the quit command, unless it went already.
    void sendQuitCommand();
};

/// The count of ExifTool's "N image files updated" line in a command's reply; -1 without one.
/// A write that changed no file (or never ran) is a failure even though the command finished.
int exiftoolUpdatedFiles(const QStringList &reply);

/// The arguments of exiftoolDaemon::detectCameraAndLens for photoPath: the same list read ahead.
QStringList exiftoolLensArguments(const QString &photoPath);

/// The program's identity written into Software, CreatorTool and HistorySoftwareAgent.
QString exiftoolIdentityText();

/// The arguments of exiftoolDaemon::writeTags after its leading "-v0" "-ver": the program's
/// identity, the orientation and a photo's basic EXIF values, then the output path.
QStringList exiftoolWriteTagsArguments(const QString &outputPath, float exposureTime, float fNumber, int iso,
                                       float focalLength, const QString &dateText, const QString &make,
                                       const QString &model, bool aligned);
