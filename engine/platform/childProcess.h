#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

/// A child program with its standard input, output and error connected to this process.
/// Stands in for the toolkit's process class where a child must be driven from whatever thread
/// holds the owner's lock: it has no event-loop affinity, every wait is a poll() on the pipes.
/// One object is not meant to be used by two threads at the same time; its owner serialises it.
/// The program is started with an argument list through fork and execve, never through a shell.
class childProcess
{
  public:
    childProcess();
    ~childProcess(); ///< kills and reaps a child that is still running

    childProcess(const childProcess &) = delete;
    childProcess &operator=(const childProcess &) = delete;

    /// The environment the child gets, as "NAME=value" entries; empty means this process's own.
    void setEnvironment(const QStringList &environment);
    /// The child is ended (SIGTERM) when its parent goes without ending it, killed or crashed: for a
    /// resident child that would otherwise wait for commands for ever. The system sends the signal
    /// when the thread that started the child ends, so start such a child from a thread that lives
    /// as long as the child should.
    void setEndWithParent(bool on) { endWithParent = on; }

    /// Starts program (an absolute or relative path, not looked up on PATH) with arguments.
    /// True when the program was executed; false when it could not be found or executed.
    bool start(const QString &program, const QStringList &arguments);

    /// True while the child has not ended (it is reaped as soon as it has).
    bool isRunning();
    /// True once the child closed its standard output (it has usually ended or is ending).
    bool outputClosed() const { return outFd < 0; }
    pid_t processId() const { return pid; }

    /// Writes all of data to the child's standard input, waiting at most msecs for room in the pipe.
    /// False when the child closed its input or the time ran out. Never raises SIGPIPE.
    bool write(const QByteArray &data, int msecs = 1000);

    /// Waits at most msecs for more output on standard output; true when some arrived.
    bool waitForReadyRead(int msecs);
    /// Takes whatever the pipes hold now without waiting.
    void readAvailable();
    bool canReadLine() const;
    /// One line of standard output including its line end, or what is left when the child ended.
    QByteArray readLine();
    /// Everything read from standard output so far and not yet taken.
    QByteArray readAll();
    /// Everything the child wrote to its standard error so far (kept apart from the reply).
    QByteArray readAllStandardError();

    /// Waits at most msecs for the child to end; true when it has ended.
    bool waitForFinished(int msecs);
    /// Ends the child at once (SIGKILL) and reaps it.
    void kill();
    /// Exit status as from waitpid once the child has ended, else -1.
    int exitStatus() const { return status; }

  private:
    void closePipes();
    void reap(bool block);
    bool readInto(int fd, QByteArray &buffer);

    pid_t pid = -1;
    int status = -1;
    int inFd = -1;  ///< our end of the child's standard input (a socket, so that writes can refuse SIGPIPE)
    int outFd = -1; ///< our end of the child's standard output
    int errFd = -1; ///< our end of the child's standard error
    QByteArray outBuffer;
    QByteArray errBuffer;
    QStringList environment;
    bool useOwnEnvironment = false;
    bool endWithParent = false;
};
