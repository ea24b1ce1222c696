/*
 * Runs the built program in a folder tree of its own and gathers what it leaves behind: exit
 * status, output, log and files. runProgram prepares folders, settings and environment, starts the
 * process, and reads the results only after the process has ended or been killed. runPrograms
 * spreads several such runs over threads. Setups run together need different roots, since the
 * settings file, log and output folder all lie below the root.
 */
#include "tests/support/programRun.h"

#include "tests/support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <thread>

programRun_t runProgram(const programSetup_t &setup)
{
    programRun_t outcome;
    const QString &root = setup.root;
    for (const char *sub : {"out", "cfg", "home", "user", "tmp"})
        QDir(root).mkpath(sub);
    // With ownSettingsFile set, nothing is written here and debugLog only decides whether the log
    // is read back.
    if (!setup.ownSettingsFile) {
        QFile ini(root + "/cfg/Lumetra 3.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return outcome;
        ini.write(QByteArray("[General]\nLogToFile=") + (setup.debugLog ? "2" : "1") +
                  "\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n" + setup.moreSettings);
        // Closing flushes the settings to disk before the program starts and reads them.
        ini.close();
    }

    QProcessEnvironment env = childProgramEnvironment(root);
    env.insert("TMPDIR", root + "/tmp");
    // Removals come after the defaults and additions last, so a variable named in both lists ends
    // up set.
    for (const QString &name : setup.removedVariables)
        env.remove(name);
    for (auto it = setup.addedVariables.cbegin(); it != setup.addedVariables.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(setup.workingFolder.isEmpty() ? root : setup.workingFolder);
    QElapsedTimer timer;
    timer.start();
    process.start(LUMETRA_BINARY_DIR "/lumetra",
                  (setup.noHiDpiFirst ? QStringList{"-NoHiDpi"} : QStringList()) + setup.arguments);
    // The waitFor calls of QProcess need no event loop, which lets this function run on the plain
    // threads of runPrograms. A program that does not start returns the outcome with its initial
    // values.
    if (!process.waitForStarted(30000))
        return outcome;
    outcome.ended = process.waitForFinished(setup.boundMs);
    outcome.ms = timer.elapsed();
    // The elapsed time is taken before the kill, so it does not include the wait for the killed
    // process.
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    // -1 stands for a crash or a kill, where the exit code has no meaning.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (setup.debugLog) {
        QFile log(root + "/user/Lumetra3_debug_log.txt");
        if (log.open(QIODevice::ReadOnly))
            outcome.log = QString::fromLocal8Bit(log.readAll());
    }
    const QString listed = setup.listedFolder.isEmpty() ? root + "/out" : setup.listedFolder;
    outcome.left = QDir(listed).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    outcome.sessions = QDir(root + "/tmp").entryList({"~lumetratmp*"}, QDir::Dirs | QDir::Hidden);
    return outcome;
}

std::vector<programRun_t> runPrograms(const std::vector<programSetup_t> &setups, int atOnce)
{
    // Sized before the threads start, so elements never move while runners write to them.
    std::vector<programRun_t> outcomes(setups.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < atOnce; ++t)
        runners.emplace_back([&] {
            // The atomic counter gives each index to one runner only, so the writes need no lock.
            // With 5 setups and 2 runners, whichever is free takes the next; runners beyond the
            // number of setups end at once.
            for (size_t i = next++; i < setups.size(); i = next++)
                outcomes[i] = runProgram(setups[i]);
        });
    for (std::thread &runner : runners)
        runner.join();
    return outcomes;
}

QStringList samplePaths(const QString &folder, const QStringList &names)
{
    QStringList paths;
    // Joined without a separator, so a folder must bring its own trailing slash.
    for (const QString &name : names)
        paths << samplePath(folder + name);
    return paths;
}
