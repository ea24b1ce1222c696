/*
 * Checks the debug log by storing settings, logging messages and comparing the whole content of
 * the log file. logMessage returns the mode it runs with: 2 writes to the file, 1 and 0 do not. A
 * mode other than 0 is kept for the run, so each test calls startRun to store a mode and a private
 * folder and to have them read afresh. The first message written empties the file; starting a run
 * does not.
 */
#include "engine/core/debugLog.h"
#include "engine/platform/registrySettings.h"
#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"

#include <QFile>

#include <thread>
#include <vector>

namespace
{
// Each test starts a fresh "run" of the log with the given setting and a private user folder.
class debugLogTest : public ::testing::Test
{
  protected:
    // The settings are stored and synced before resetDebugLog, so the next message starts with
    // them and not with the mode kept from an earlier test.
    void startRun(int mode)
    {
        folder = scratchDir();
        auto key = openRegistryKey();
        key->setValue("LogToFile", mode);
        key->setValue("Installer/UserFolder", folder);
        key->sync();
        resetDebugLog();
    }

    void TearDown() override
    {
        // Settings and message handler outlive the test: logging goes back to 1 and the toolkit to
        // its own handler.
        openRegistryKey()->setValue("LogToFile", 1);
        resetDebugLog();
        qInstallMessageHandler(nullptr);
    }

    QString logPath() const { return folder + "/Lumetra3_debug_log.txt"; }

    void writeLog(const QByteArray &content)
    {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readLog() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QString folder;
};
} // namespace

TEST_F(debugLogTest, offWritesNothingAndKeepsTheFile)
{
    startRun(1);
    writeLog("previous run\n");
    EXPECT_EQ(logMessage("%s: hello\n", "test"), 1);
    EXPECT_EQ(readLog(), QByteArray("previous run\n"));
}

TEST_F(debugLogTest, firstMessageEmptiesTheFileOnce)
{
    startRun(2);
    writeLog("previous run\n");
    EXPECT_EQ(logMessage("%s: one\n", "test"), 2);
    EXPECT_EQ(logMessage("two %d\n", 2), 2);
    EXPECT_EQ(readLog(), QByteArray("test: one\ntwo 2\n"));
    EXPECT_EQ(debugLogFilePath(), logPath());
}

TEST_F(debugLogTest, longMessagesAreCut)
{
    startRun(2);
    const std::string text(3000, 'x');
    logMessage("%s", text.c_str());
    // Of 3000 characters 2046 are written; the rest is dropped and no line end is added.
    EXPECT_EQ(readLog(), QByteArray(2046, 'x'));
}

TEST_F(debugLogTest, storedZeroIsReadAgain)
{
    startRun(0);
    EXPECT_EQ(logMessage("not written\n"), 0);
    openRegistryKey()->setValue("LogToFile", 2);
    EXPECT_EQ(logMessage("written\n"), 2);
    // Any other value is read once per run: switching off now changes nothing.
    openRegistryKey()->setValue("LogToFile", 1);
    EXPECT_EQ(logMessage("still written\n"), 2);
    EXPECT_EQ(readLog(), QByteArray("written\nstill written\n"));
}

TEST_F(debugLogTest, toolkitMessagesGoToTheLog)
{
    startRun(2);
    qInstallMessageHandler(messageHandler);
    qWarning("something odd %d", 7);
    qInfo("note");
    qCritical("bad");
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(readLog(), QByteArray("### Warning: something odd 7\n### Info: note\n### Critical: bad\n"));
}

TEST_F(debugLogTest, linesFromManyThreadsDoNotInterleave)
{
    startRun(2);
    // The first calls race on the one-time set-up of the logging mode.
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            // Each thread writes its own letter, so a line mixed from two threads would hold two
            // letters.
            const std::string line(100, char('a' + t));
            for (int i = 0; i < 40; ++i)
                logMessage("%s\n", line.c_str());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const QList<QByteArray> lines = readLog().split('\n');
    // split gives an empty piece after the last line break: 240 lines make 241 pieces.
    ASSERT_EQ(lines.size(), 6 * 40 + 1);
    for (int i = 0; i < 6 * 40; ++i)
        ASSERT_EQ(lines.at(i), QByteArray(100, lines.at(i).at(0))) << i;
}

TEST_F(debugLogTest, toggleLogToFile)
{
    startRun(1);
    EXPECT_EQ(logMessage("x\n"), 1);
    // With false the call switches between 1 and 2; with true it sets 2, and a repeat leaves it
    // there.
    toggleLogToFile(false);
    EXPECT_EQ(openRegistryKey()->value("LogToFile").toInt(), 2);
    toggleLogToFile(false);
    EXPECT_EQ(openRegistryKey()->value("LogToFile").toInt(), 1);
    toggleLogToFile(true);
    toggleLogToFile(true);
    EXPECT_EQ(openRegistryKey()->value("LogToFile").toInt(), 2);
    // The mode of the running program does not change.
    EXPECT_EQ(logMessage("x\n"), 1);
}

TEST_F(debugLogTest, fatalToolkitMessageAbortsAfterLogging)
{
    startRun(2);
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must share this run's settings folder
    // The statement runs in a child process, since qFatal aborts; the parent then reads the line
    // the child left in the log file.
    EXPECT_DEATH(
        {
            qInstallMessageHandler(messageHandler);
            qFatal("cannot go on");
        },
        "");
    EXPECT_EQ(readLog(), QByteArray("### Fatal: cannot go on\n"));
}
