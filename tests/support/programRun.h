#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// The built program started as a child of a test, with folders of its own, as a user or a script
// starts it; what it said and left behind comes back for the test to judge.

/// One start of the program.
struct programSetup_t {
    QString root;                          ///< the run's own folder: cfg, home, user, tmp and out below it
    QStringList arguments;                 ///< after "-NoHiDpi", when it is given
    bool noHiDpiFirst = true;              ///< "-NoHiDpi" goes before the arguments
    QString workingFolder;                 ///< where it starts; root when empty
    QString listedFolder;                  ///< whose files come back as left; root/out when empty
    QStringList removedVariables;          ///< taken out of the environment
    QMap<QString, QString> addedVariables; ///< set after those are taken out
    bool ownSettingsFile = false;          ///< the test made cfg/Lumetra 3.ini itself: it is not written
    bool debugLog = false;                 ///< logging on, into root/user (off as a new user has it); read back
    QByteArray moreSettings;               ///< further lines of the settings file
    /// The wait before the run is killed: a sanitized build takes seconds alone but over a minute on a
    /// loaded machine; only a run that waits for ever comes near it.
    int boundMs = 240000;
};

/// What one start came to.
struct programRun_t {
    bool ended = false;   ///< ended on its own within the bound
    int status = -1;      ///< exit code, -1 for a crash or a kill
    qint64 ms = 0;        ///< from start to end
    QByteArray out;       ///< all of standard output
    QByteArray err;       ///< all of standard error
    QString log;          ///< the debug log, when it was on
    QStringList left;     ///< files and folders in the listed folder
    QStringList sessions; ///< session folders still in the run's temporary folder
};

/// Starts the program as `setup` says and waits for its end, killing it after the bound.
programRun_t runProgram(const programSetup_t &setup);

/// Runs the starts a few at a time, each in a thread of its own; the outcomes in their order.
std::vector<programRun_t> runPrograms(const std::vector<programSetup_t> &setups, int atOnce = 4);

/// Full paths of sample files in one folder of the samples.
QStringList samplePaths(const QString &folder, const QStringList &names);

/// Skips the current test with a clear message when any of the files (full paths) is missing.
#define REQUIRE_SAMPLE_FILES(paths)                                                                                    \
    do {                                                                                                               \
        for (const QString &path_ : (paths))                                                                           \
            if (!QFile::exists(path_))                                                                                 \
                GTEST_SKIP() << "sample file not present: " << path_.toStdString();                                    \
    } while (0)
