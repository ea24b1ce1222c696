/*
 * Runs a program with its standard input on a socket and its two outputs on pipes, which are
 * drained into memory buffers. After a successful start the calls that write or wait also read the
 * child's output, so that neither side blocks on the other. A descriptor of -1 means that stream
 * is closed, and a status of -1 means the child's end has not been collected yet; most methods
 * decide by these two marks.
 */
#include "engine/platform/childProcess.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

// Standard error is only kept for the log; a child that floods it must not make us grow without end.
constexpr int maxStandardErrorBytes = 1 << 20;

// Resetting the descriptor makes a second call harmless and keeps a number the system has since
// reused from being closed.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Time left of a limit, where -1 stands for no limit, as poll takes it, and 0 for expired. Of 500
// ms, 380 are left after 120 ms and 0 after 600 ms.
int remainingMsecs(const QElapsedTimer &timer, int msecs)
{
    if (msecs < 0)
        return -1;
    qint64 left = msecs - timer.elapsed();
    return left > 0 ? int(left) : 0;
}

} // namespace

childProcess::childProcess() = default;

childProcess::~childProcess()
{
    if (isRunning())
        kill();
    closePipes();
}

// An empty list means the child inherits this process's environment, not that it gets an empty
// one.
void childProcess::setEnvironment(const QStringList &env)
{
    environment = env;
    useOwnEnvironment = !env.isEmpty();
}

bool childProcess::start(const QString &program, const QStringList &arguments)
{
    if (pid > 0 && isRunning())
        return false;
    closePipes();
    pid = -1;
    status = -1;
    outBuffer.clear();
    errBuffer.clear();

    // Everything the child needs is built before fork: between fork and exec only
    // async-signal-safe calls are allowed, as other threads may hold allocator locks.
    std::vector<std::string> argStrings;
    argStrings.push_back(program.toLocal8Bit().toStdString());
    for (const QString &a : arguments)
        argStrings.push_back(a.toUtf8().toStdString());
    // The pointers are taken only once all strings are in place: a growing vector moves its
    // strings, and a short string keeps its characters inside the object.
    std::vector<char *> argv;
    for (std::string &s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char *> envp;
    if (useOwnEnvironment) {
        for (const QString &e : environment)
            envStrings.push_back(e.toLocal8Bit().toStdString());
        for (std::string &s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
    }
    char **childEnv = useOwnEnvironment ? envp.data() : environ;

    // Input uses a socket rather than a pipe because write() relies on send() with MSG_NOSIGNAL,
    // which reports a closed child as EPIPE instead of raising SIGPIPE. Close-on-exec keeps these
    // descriptors out of other programs started meanwhile, which could otherwise hold a pipe open
    // and delay its end of file.
    int inPair[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int execPipe[2] = {-1, -1};
    auto closeAll = [&]() {
        for (int *p : {inPair, outPipe, errPipe, execPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPair) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(execPipe, O_CLOEXEC) != 0) {
        closeAll();
        return false;
    }

    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        closeAll();
        return false;
    }
    if (child == 0) {
        // Blocked and ignored signals survive an exec, so the child would otherwise inherit this
        // thread's mask and an ignored SIGPIPE.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        // A parent that died before the request took effect is not told to the child: it ends here.
        if (endWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
            _exit(127);
        // The copies made by dup2 don't carry the close-on-exec flag, so the three standard
        // streams stay open in the new program.
        if (dup2(inPair[1], 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0) {
            int e = errno;
            (void)!::write(execPipe[1], &e, sizeof e);
            _exit(127);
        }
        execve(argv[0], argv.data(), childEnv);
        int e = errno;
        (void)!::write(execPipe[1], &e, sizeof e);
        // _exit skips the exit handlers and the flushing of stdio buffers, which belong to the
        // parent.
        _exit(127);
    }

    // The parent must drop its copies of the child's ends: while it held the report pipe's write
    // end, the read below would never see end of file.
    closeFd(inPair[1]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(execPipe[1]);
    // The report pipe closes on a successful exec; a number in it is the exec's errno.
    int execErrno = 0;
    ssize_t got;
    do {
        got = ::read(execPipe[0], &execErrno, sizeof execErrno);
    } while (got < 0 && errno == EINTR);
    closeFd(execPipe[0]);
    // The child has already given up, so it is collected here to leave no zombie, and pid stays
    // -1.
    if (got > 0) {
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        closeFd(inPair[0]);
        closeFd(outPipe[0]);
        closeFd(errPipe[0]);
        return false;
    }

    pid = child;
    inFd = inPair[0];
    outFd = outPipe[0];
    errFd = errPipe[0];
    // readInto reads until nothing is left, which on a blocking descriptor would hang.
    setNonBlocking(inFd);
    setNonBlocking(outFd);
    setNonBlocking(errFd);
    return true;
}

// Collects the child's end at most once. The stored status is the raw value from waitpid, not the
// exit code; a child that was already collected elsewhere (ECHILD) counts as ended with 0.
void childProcess::reap(bool block)
{
    if (pid <= 0 || status != -1)
        return;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid || (r < 0 && errno == ECHILD))
        status = (r == pid) ? st : 0;
}

bool childProcess::isRunning()
{
    if (pid <= 0)
        return false;
    reap(false);
    return status == -1;
}

// Drains the descriptor until it is empty or at its end, and tells whether any bytes came. At end
// of file it closes the member, as fd is only a copy of it.
bool childProcess::readInto(int fd, QByteArray &buffer)
{
    bool gotData = false;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, int(n));
            gotData = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) { // end of file: the child closed its side
            if (fd == outFd)
                closeFd(outFd);
            else if (fd == errFd)
                closeFd(errFd);
        }
        break;
    }
    // The oldest bytes go, as the last messages tell most about a failure: of 1,050,000 bytes the
    // first 1,424 are dropped.
    if (&buffer == &errBuffer && errBuffer.size() > maxStandardErrorBytes)
        errBuffer.remove(0, errBuffer.size() - maxStandardErrorBytes);
    return gotData;
}

void childProcess::readAvailable()
{
    if (outFd >= 0)
        readInto(outFd, outBuffer);
    if (errFd >= 0)
        readInto(errFd, errBuffer);
}

// The limit covers the whole block of data. On false, part of it may already have reached the
// child.
bool childProcess::write(const QByteArray &data, int msecs)
{
    if (inFd < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    const char *p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        ssize_t n = ::send(inFd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false; // the child closed its input (EPIPE) or the socket broke
        int wait = remainingMsecs(timer, msecs);
        if (wait == 0)
            return false;
        // Keep the child's output flowing while we wait, so that it cannot block on a full pipe.
        pollfd fds[3] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        // poll skips negative descriptors, so an output that is already closed needs no special
        // case here.
        int r = ::poll(fds, 3, wait);
        if (r < 0 && errno != EINTR)
            return false;
        readAvailable();
    }
    return true;
}

// Waits for new standard output; bytes already in the buffer don't count, so callers check
// canReadLine first. Standard error is drained on the way but doesn't end the wait.
bool childProcess::waitForReadyRead(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (outFd < 0)
            return false;
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        int r = ::poll(fds, errFd >= 0 ? 2 : 1, remainingMsecs(timer, msecs));
        if (r < 0 && errno != EINTR)
            return false;
        // A hang-up is read too, so that readInto closes the descriptor; left open, it would make
        // each further poll return at once.
        if (errFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)))
            readInto(errFd, errBuffer);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (readInto(outFd, outBuffer))
                return true;
        }
        if (remainingMsecs(timer, msecs) == 0)
            return false;
    }
}

// Once the output has ended, a last line without a newline counts as a line.
bool childProcess::canReadLine() const
{
    return outBuffer.contains('\n') || (outFd < 0 && !outBuffer.isEmpty());
}

// The newline stays in the returned line. An empty result means no full line is buffered yet, as
// this reads nothing from the pipe.
QByteArray childProcess::readLine()
{
    int end = outBuffer.indexOf('\n');
    QByteArray line;
    if (end >= 0) {
        line = outBuffer.left(end + 1);
        outBuffer.remove(0, end + 1);
    } else if (outFd < 0) {
        line = outBuffer;
        outBuffer.clear();
    }
    return line;
}

QByteArray childProcess::readAll()
{
    readAvailable();
    QByteArray all = outBuffer;
    outBuffer.clear();
    return all;
}

QByteArray childProcess::readAllStandardError()
{
    readAvailable();
    QByteArray all = errBuffer;
    errBuffer.clear();
    return all;
}

bool childProcess::waitForFinished(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (isRunning()) {
        int wait = remainingMsecs(timer, msecs);
        if (wait == 0)
            return false;
        // A child blocked on a full pipe would never exit, so its output is drained between
        // checks.
        readAvailable();
        ::usleep(useconds_t(qMin(wait, 5)) * 1000);
    }
    return true;
}

void childProcess::kill()
{
    // A collected child's pid may already belong to another process, so it must not be signalled.
    // The pipes stay open, and output written before the kill can still be read.
    if (pid > 0 && status == -1) {
        ::kill(pid, SIGKILL);
        reap(true);
    }
}

void childProcess::closePipes()
{
    closeFd(inFd);
    closeFd(outFd);
    closeFd(errFd);
}
