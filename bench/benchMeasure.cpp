// Starts a program and reports its own peak resident memory. A process keeps the peak of the
// memory it held before it replaced itself with another program, so a benchmark that holds much
// memory cannot start a reference directly and read that reference's peak: this small program
// starts it instead. Usage: bench_measure REPORT_FD OUTPUT PROGRAM [ARGUMENTS...]; the program's
// standard output goes to OUTPUT, and "exit-status peak-kilobytes" is written to REPORT_FD.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const int report = std::atoi(argv[1]);
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output < 0 || dup2(output, 1) < 0)
            _exit(127);
        close(output);
        close(report);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 2;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    dprintf(report, "%d %ld\n", code, usage.ru_maxrss);
    return 0;
}
