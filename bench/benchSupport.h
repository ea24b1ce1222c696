#pragma once

// The few measuring helpers every benchmark needs, so that all figures take the same statistic.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

/// FNV-1a over bytes: the fingerprint the hash harnesses print to prove identical output.
struct fnvHash_t {
    uint64_t h = 1469598103934665603ULL;
    void add(const void *data, size_t bytes)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t k = 0; k < bytes; ++k)
            h = (h ^ p[k]) * 1099511628211ULL;
    }
};

/// Median of the samples (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/// Seconds since t0 on the steady clock.
inline double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// One-minute load average of the machine, printed beside each figure; -1 when unknown.
inline double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

/// Lowest and highest of the samples; {0, 0} for none.
inline std::pair<double, double> lowestHighest(const std::vector<double> &v)
{
    if (v.empty())
        return {0.0, 0.0};
    const auto range = std::minmax_element(v.begin(), v.end());
    return {*range.first, *range.second};
}

/// A value of /proc/self/status in MB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline double statusMegabytes(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(key), key) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return -1.0;
}

/// Peak memory of one call in MB: the growth of the resident size during the call over the size
/// before it. The free blocks the heap keeps from earlier calls go back to the system first
/// (malloc_trim): a call that reused them would otherwise grow nothing and read as 0 MB, however
/// much it held. Then the kernel's peak is reset, so that only this call's peak is read.
template <class Work> double peakOfOneCall(Work work)
{
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const double before = statusMegabytes("VmRSS:");
    work();
    return statusMegabytes("VmHWM:") - before;
}

/// Seconds that one call of `work` takes.
template <class Work> double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return secondsSince(start);
}

/// One run of a whole process: its wall time from start to exit and its own peak resident memory.
struct processRun_t {
    bool ok = false; ///< started and exited with status 0
    double seconds = 0.0;
    double peakMegabytes = 0.0;
};

/// Starts `argv[0]` (found on the PATH) with the argument list, no shell, standard output into
/// `output` (standard error is kept), and waits for it. The start goes through bench_measure,
/// which reads the program's own peak memory.
inline processRun_t runProcess(const std::vector<std::string> &argv, const char *output = "/dev/null")
{
    processRun_t run;
    int report[2];
    if (pipe(report) != 0)
        return run;
    std::vector<std::string> all{LUMETRA_BENCH_MEASURE, "3", output};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char *> args;
    for (const std::string &a : all)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    int status = 0;
    if (started == 0 && waitpid(pid, &status, 0) == pid) {
        run.seconds = secondsSince(start);
        char text[64] = {};
        const ssize_t n = read(report[0], text, sizeof text - 1);
        int code = -1;
        long kilobytes = 0;
        run.ok = n > 0 && std::sscanf(text, "%d %ld", &code, &kilobytes) == 2 && code == 0;
        run.peakMegabytes = kilobytes / 1024.0;
    }
    close(report[0]);
    return run;
}
