#include "engine/input/exiftoolDaemon.h"

#include "engine/core/debugLog.h"
#include "engine/core/poolHandOver.h"
#include "engine/core/version.h"
#include "engine/platform/childProcess.h"
#include "engine/platform/fileNameCodec.h"

#include "engine/platform/platformNames.h"
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace
{

/// How long a command waits for another one to end before it gives up.
constexpr int lockWaitMsecs = 65 * 250;
constexpr int maxReplyLines = 256;
constexpr int watchdogMaxTicks = 20;

// Set on the thread of the read-ahead task while it runs its queue.
thread_local bool readingAheadHere = false;

} // namespace

bool isSafeExiftoolArg(const QString &s)
{
    if (s.contains(QChar(0)))
        return false;
    // ExifTool leaves a backslash before these in a "#[CSTR]" line, and has no escape for them.
    const bool breaksLine = s.contains('\r') || s.contains('\n');
    return !breaksLine || (!s.contains('$') && !s.contains('@'));
}

QByteArray exiftoolArgumentLine(const QString &s)
{
    // File names go as the system holds them, bytes that are no UTF-8 included.
    QByteArray line = encodeFileNameText(s);
    if (!line.contains('\r') && !line.contains('\n'))
        return line;
    line.replace("\\", "\\\\");
    line.replace("\r", "\\r");
    line.replace("\n", "\\n");
    return "#[CSTR]" + line;
}

QString escapeExiftoolValue(const QString &v)
{
    QString escaped = v.toHtmlEscaped();
    escaped.replace("\r", "&#13;");
    escaped.replace("\n", "&#10;");
    return escaped;
}

QString exiftoolPath(const QString &path)
{
    if (path.isEmpty() || !isSafeExiftoolArg(path))
        return path;
    return QFileInfo(path).absoluteFilePath();
}

QString exiftoolTempFolder(const QString &scratchPadPath)
{
    QString path = scratchPadPath;
    if (path.endsWith('\\') || (path.endsWith('/') && path.size() > 4))
        path.chop(1);
    return path;
}

QStringList exiftoolEnvironment(const QStringList &systemEnvironment, const QString &tempFolder)
{
    // Only the variable named exactly TMPDIR is replaced: a PATH or any other entry whose name or
    // value merely contains "TMP" or "TEMP" stays as it was.
    QStringList env;
    for (const QString &entry : systemEnvironment) {
        if (!entry.startsWith(QLatin1String("TMPDIR=")))
            env << entry;
    }
    env << "TMPDIR=" + tempFolder;
    return env;
}

QString findExiftoolProgram(const QString &applicationFolder, const QByteArray &pathVariable)
{
    auto usable = [](const QString &candidate) {
        QFileInfo info(candidate);
        return info.isFile() && info.isExecutable();
    };
    if (!applicationFolder.isEmpty() && usable(applicationFolder + "/exiftool"))
        return QFileInfo(applicationFolder + "/exiftool").absoluteFilePath();
    for (const QByteArray &folder : pathVariable.split(':')) {
        if (folder.isEmpty()) // an empty entry would mean the working folder, which we never search
            continue;
        QString candidate = QString::fromLocal8Bit(folder) + "/exiftool";
        if (usable(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

QString exiftoolIdentityText()
{
    return QStringLiteral("Lumetra " LUMETRA_VERSION " (%1)").arg(platformName());
}

exiftoolDaemon::exiftoolDaemon(const exiftoolSettings_t &options) : settings(options)
{
    watchdogTimer = new QTimer(this);
    watchdogTimer->setSingleShot(true);
    watchdogTimer->setInterval(1000);
    connect(watchdogTimer, &QTimer::timeout, this, &exiftoolDaemon::checkExiftoolSlot);
    errorShown = false;

    running = start();
    if (running) {
        // The lock stays taken until the watchdog has read the version, so that no command
        // reaches ExifTool before it has proved to answer.
        lock.lock();
        watchdogHoldsLock = true;
        watchdogTicks = 0;
        watchdogClock.start();
        // A quick ExifTool answers within this first poll; its reply is then already read, and
        // the watchdog would wait for a version that never comes again.
        if (execute({"-ver"}, &versionLines, true, 1, false))
            versionReadEnded();
        else
            watchdogTimer->start();
    } else {
        logMessage("Error! Failed to start exiftool.\n");
    }
}

exiftoolDaemon::~exiftoolDaemon()
{
    // A command read ahead may be waiting for the lock the watchdog still holds on this thread.
    watchdogTimer->stop();
    if (watchdogHoldsLock) {
        watchdogHoldsLock = false;
        lock.unlock();
    }
    cancelReadAhead();
    waitFromPool(&warmUpTask, warmUpTask);
    logMessage("Terminating exiftool...\n");
    if (process && process->isRunning()) {
        sendQuitCommand();
        process->waitForFinished(5000);
    }
    process.reset(); // kills and reaps a child that did not end
}

bool exiftoolDaemon::start()
{
    {
        const std::lock_guard<std::mutex> guard(readAheadMutex);
        readAheadCancelled = false;
    }
    startArguments = QStringList{"-stay_open", "True", "-@", "-"};
    logMessage("Starting exiftool...\n");
    process = std::make_unique<childProcess>();
    quitAsked = false;
    // With "-stay_open" ExifTool reads on after the end of its input: a program that is killed or
    // crashes would leave it waiting for ever. The daemon is started and restarted on the thread
    // that owns it, which lives as long as the program.
    process->setEndWithParent(true);
    outstandingReplies = 0;

    programPath = settings.programPath;
    if (programPath.isEmpty())
        programPath = findExiftoolProgram(QCoreApplication::applicationDirPath(), qgetenv("PATH"));
    if (programPath.isEmpty())
        programPath = QCoreApplication::applicationDirPath() + "/exiftool";

    if (settings.useOldExiftool) {
        // The child keeps its temporary files in the scratch pad, where listTempFolders finds them.
        QString temp = exiftoolTempFolder(settings.scratchPadPath);
        if (!temp.isEmpty())
            process->setEnvironment(exiftoolEnvironment(QProcessEnvironment::systemEnvironment().toStringList(), temp));
    }

    logMessage("Exiftool path: %s\n", programPath.toUtf8().constData());
    process->start(programPath, startArguments);
    return process->isRunning();
}

bool exiftoolDaemon::stop(bool takeLock)
{
    cancelReadAhead();
    waitFromPool(&warmUpTask, warmUpTask);
    logMessage("Terminating exiftool...\n");
    if (!process)
        return false;
    if (!process->isRunning()) {
        process.reset();
        return false;
    }
    if (takeLock)
        lock.lock();
    sendQuitCommand();
    bool finished = process->waitForFinished(5000);
    process.reset();
    if (takeLock)
        lock.unlock();
    return finished;
}

void exiftoolDaemon::askToQuit()
{
    cancelReadAhead();
    waitFromPool(&warmUpTask, warmUpTask);
    // Still held for the version read: the process has not answered its first command yet.
    if (watchdogHoldsLock || !process || quitAsked)
        return;
    QMutexLocker guard(&lock);
    if (process->isRunning())
        sendQuitCommand();
}

void exiftoolDaemon::sendQuitCommand()
{
    process->readAll();
    if (!quitAsked)
        quitAsked = process->write("-stay_open\nFalse\n-execute\n", 500);
}

QStringList exiftoolDaemon::listTempFolders()
{
    QStringList folders;
    if (settings.scratchPadPath.isEmpty())
        return folders;
    QDirIterator it(settings.scratchPadPath, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(QLatin1String("par-")))
            folders << it.filePath();
    }
    for (int i = 0; i < folders.size(); ++i) {
        logMessage("EXIFTOOL TEMP_%d: %s\n", i, folders[i].toUtf8().constData());
        folders[i] =
            folders[i].isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(folders[i]).absoluteFilePath());
    }
    return folders;
}

qint64 exiftoolDaemon::processId() const
{
    return process ? qint64(process->processId()) : 0;
}

void exiftoolDaemon::reportNotUsable()
{
    if (!errorShown) {
        errorShown = true;
        emit showError();
    }
}

bool exiftoolDaemon::execute(QStringList args, QStringList *reply, bool lockHeld, int pollLimit, bool reportNotRunning)
{
    for (const QString &a : args) {
        if (!isSafeExiftoolArg(a)) {
            logMessage("Exiftool command rejected: an argument cannot be sent as one line.\n");
            return false;
        }
    }

    // The watchdog's timer runs on this thread only between the lock attempts below, each of which
    // blocks for a quarter of a second: the first command would wait for the timer's tick although
    // ExifTool has long answered. The version is read here instead.
    if (!lockHeld && watchdogHoldsLock && QThread::currentThread() == thread())
        finishVersionRead();

    if (!lockHeld) {
        // A caller that asks for a command still queued ahead runs it itself; the queue's task
        // lets such callers have the lock first.
        const bool caller = !readingAheadHere;
        // A reply already read ahead is taken without the lock, which a long command (the
        // warm-up write) may hold for a good part of a second.
        if (caller && !args.isEmpty() && takeReadAhead(args, reply))
            return true;
        if (caller) {
            dropQueuedReadAhead(args);
            ++lockWaiters;
        }
        // The lock's holders release it without help from this thread: another thread's command
        // ends by itself, and the watchdog on this thread was ended above. So the wait pumps no
        // events, which would run other work in the middle of the caller's.
        const bool locked = lock.tryLock(lockWaitMsecs);
        if (caller)
            --lockWaiters;
        if (!locked) {
            logMessage("tryLock failed!\n");
            return false;
        }
        if (caller && !args.isEmpty() && takeReadAhead(args, reply)) {
            lock.unlock();
            return true;
        }
    }

    if (!running || !process || !process->isRunning()) {
        logMessage("Exiftool is not running!\n");
        if (!lockHeld)
            lock.unlock();
        running = false;
        if (reportNotRunning)
            reportNotUsable();
        return false;
    }

    if (!args.isEmpty()) {
        // Drop what ExifTool wrote since the last command. The end marks of replies that came too
        // late for their commands are counted, so that they cannot be taken for ours.
        process->readAvailable();
        while (process->canReadLine()) {
            if (process->readLine().startsWith("{ready}") && outstandingReplies > 0)
                --outstandingReplies;
        }
        if (outstandingReplies == 0)
            process->readAll();
        process->readAllStandardError();
        args << "-charset"
             << "filename=UTF8";
        QByteArray command;
        for (const QString &a : args) {
            const QByteArray line = exiftoolArgumentLine(a);
            logMessage("EX: %s\n", line.constData());
            command += line + '\n';
        }
        command += "-execute\n";
        process->write(command, 1000);
    }

    // ExifTool answers commands in order: the first end marks still to come close the replies of
    // earlier commands that timed out, and what came before each of them is not ours.
    int staleReplies = (!lockHeld && !args.isEmpty()) ? outstandingReplies : 0;
    const int replyStart = reply ? reply->size() : 0;
    int polls = 0;
    int lines = 0;
    bool lineSeen = false;
    bool done = false;
    bool timedOut = false;
    for (;;) {
        if (polls > (lineSeen ? 4 * pollLimit : pollLimit)) {
            timedOut = true;
            break;
        }
        // A child that closed its output is ending: give it a moment, so that its death is seen
        // now rather than taken for a slow reply.
        if (process->outputClosed() && !process->canReadLine())
            process->waitForFinished(1000);
        if (!process->isRunning()) {
            // Lines the child wrote before it ended are still read; only then is it a crash.
            process->readAvailable();
            if (!process->canReadLine()) {
                logMessage("Exiftool crashed. State = %d\n", process->exitStatus());
                break;
            }
        }
        if (!lockHeld) {
            if (!process->canReadLine())
                process->waitForReadyRead(100);
        } else {
            process->readAvailable();
        }
        while (lines < maxReplyLines && process->canReadLine()) {
            QByteArray raw = process->readLine();
            if (raw.endsWith("\r\n"))
                raw.chop(2);
            else if (raw.endsWith('\n'))
                raw.chop(1);
            logMessage("********* line='%s'\n", raw.constData());
            if (raw.startsWith("{ready}") && staleReplies > 0) {
                --staleReplies;
                --outstandingReplies;
                if (reply)
                    reply->erase(reply->begin() + replyStart, reply->end());
                lines = 0;
                polls = 0;
                continue;
            }
            if (raw.startsWith("{ready}")) {
                done = true;
                logMessage("exiftool exec command (done)\n");
                break;
            }
            if (reply)
                reply->append(QString::fromUtf8(raw));
            ++lines;
            lineSeen = true;
            polls = 0;
        }
        if (!done)
            logMessage("exiftool exec command (not ready yet: %d)\n", polls);
        if (lines >= maxReplyLines && !done)
            break;
        ++polls;
        if (done)
            break;
    }

    if (lockHeld)
        return done;
    if (!args.isEmpty()) {
        // ExifTool gives the reason of a refused write ("Error: ...") and its warnings on its error
        // stream only, which the next command drops: the log keeps them with this command.
        process->readAvailable();
        const QByteArray said = process->readAllStandardError().trimmed();
        if (!said.isEmpty())
            for (const QByteArray &line : said.split('\n'))
                logMessage("Exiftool: %s\n", line.trimmed().constData());
    }
    if (!done && !args.isEmpty())
        ++outstandingReplies; // its end mark may still come
    if (timedOut)
        logMessage("Exiftool timeout!\n");
    lock.unlock();
    return done && !timedOut;
}

void exiftoolDaemon::readAhead(const QStringList &args, bool soon)
{
    if (args.isEmpty())
        return;
    for (const QString &a : args)
        if (!isSafeExiftoolArg(a))
            return;
    const std::lock_guard<std::mutex> guard(readAheadMutex);
    if (readAheadCancelled || readAheadQueue.contains(args) || readAheadInFlight == args ||
        readAheadReplies.contains(args.join('\n')))
        return;
    if (soon)
        readAheadQueue.insert(readAheadSoon++, args);
    else
        readAheadQueue.append(args);
    if (!readAheadRunning) {
        readAheadRunning = true;
        readAheadTask = runInPool(&readAheadTask, [this] { runReadAheadQueue(); });
    }
}

void exiftoolDaemon::runReadAheadQueue()
{
    readingAheadHere = true;
    for (;;) {
        // The lock is no queue: without this pause the task would take it again before a waiting
        // caller woke up, and that caller would wait for the whole queue.
        for (int i = 0; i < 200 && lockWaiters.load() > 0; ++i)
            QThread::usleep(500);
        QStringList args;
        {
            const std::lock_guard<std::mutex> guard(readAheadMutex);
            if (readAheadCancelled || readAheadQueue.isEmpty()) {
                readAheadRunning = false;
                readingAheadHere = false;
                return;
            }
            args = readAheadQueue.takeFirst();
            readAheadSoon = std::max(0, readAheadSoon - 1);
            readAheadInFlight = args;
        }
        // Not reported from here: the step that needs the reply runs the command itself and meets
        // the failure on its own thread.
        QStringList lines;
        const bool answered = execute(args, &lines, false, 70, false);
        const std::lock_guard<std::mutex> guard(readAheadMutex);
        readAheadInFlight.clear();
        if (!answered || readAheadCancelled)
            continue;
        readAheadReply_t &kept = readAheadReplies[args.join('\n')];
        kept.lines = lines;
        kept.age.start();
    }
}

void exiftoolDaemon::dropQueuedReadAhead(const QStringList &args)
{
    if (args.isEmpty())
        return;
    const std::lock_guard<std::mutex> guard(readAheadMutex);
    const int queued = readAheadQueue.indexOf(args);
    if (queued >= 0) {
        readAheadQueue.removeAt(queued);
        if (queued < readAheadSoon)
            --readAheadSoon;
    }
}

bool exiftoolDaemon::takeReadAhead(const QStringList &args, QStringList *reply)
{
    const std::lock_guard<std::mutex> guard(readAheadMutex);
    for (auto it = readAheadReplies.begin(); it != readAheadReplies.end();) {
        if (it->age.elapsed() > readAheadFreshMsecs)
            it = readAheadReplies.erase(it);
        else
            ++it;
    }
    auto it = readAheadReplies.find(args.join('\n'));
    if (it == readAheadReplies.end())
        return false;
    logMessage("exiftool reply read ahead (%d lines)\n", int(it->lines.size()));
    if (reply)
        *reply += it->lines;
    readAheadReplies.erase(it);
    return true;
}

void exiftoolDaemon::endWatchdogIfAnswered()
{
    if (!watchdogHoldsLock || QThread::currentThread() != thread())
        return;
    if (execute({}, &versionLines, true, 1, false)) {
        watchdogTimer->stop();
        versionReadEnded();
    }
}

void exiftoolDaemon::waitForReadAhead()
{
    QFuture<void> task;
    {
        const std::lock_guard<std::mutex> guard(readAheadMutex);
        task = readAheadTask;
    }
    waitFromPool(&readAheadTask, task);
}

int exiftoolDaemon::readAheadKept()
{
    const std::lock_guard<std::mutex> guard(readAheadMutex);
    return int(readAheadReplies.size());
}

void exiftoolDaemon::cancelReadAhead()
{
    {
        const std::lock_guard<std::mutex> guard(readAheadMutex);
        readAheadCancelled = true;
        readAheadQueue.clear();
        readAheadSoon = 0;
        readAheadReplies.clear();
    }
    waitForReadAhead();
}

void exiftoolDaemon::checkExiftoolSlot()
{
    bool ready = execute({}, &versionLines, true, 1, false);
    if (ready || watchdogTicks >= watchdogMaxTicks) {
        versionReadEnded();
        return;
    }
    ++watchdogTicks;
    watchdogTimer->start();
}

void exiftoolDaemon::finishVersionRead()
{
    watchdogTimer->stop();
    const qint64 limit = qint64(watchdogMaxTicks + 1) * watchdogTimer->interval();
    while (!execute({}, &versionLines, true, 1, false)) {
        if (!process || !process->isRunning() || watchdogClock.elapsed() >= limit)
            break;
        process->waitForReadyRead(100);
    }
    versionReadEnded();
}

void exiftoolDaemon::versionReadEnded()
{
    watchdogHoldsLock = false;
    lock.unlock();
    if (!versionLines.isEmpty() && running) {
        version = versionLines.first();
        logMessage("Exiftool version: %s\n", version.toUtf8().constData());
    } else {
        version = "?";
        logMessage("Exiftool version: [couldn't get it in time...]\n");
        running = false;
        reportNotUsable();
    }
}
