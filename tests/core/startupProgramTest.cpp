#include "tests/core/qStringPrinter.h"
#include "tests/support/programRun.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdio>

// These tests run the built program itself, unattended: LUMETRA_TEST_QUIT_MS makes every message box
// take its first button and closes the main window after the given time.
namespace
{
struct startupRun_t {
    int exitCode = -999;
    QString log;
    QByteArray terminal; ///< what the program wrote to standard output, then to standard error
};

class startupProgramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        root = scratchDir();
        QDir(root).mkpath("cfg");
        iniPath = root + "/cfg/Lumetra 3.ini";
    }

    void writeSettings(const QByteArray &text)
    {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    /// closeAfter: the main window is closed this long after the loop started; an automatic run
    /// (closeAfter false) closes it itself once the result is written. The arguments are the whole
    /// command line after the program's path; the settings file is the test's own.
    startupRun_t run(const QStringList &arguments, bool closeAfter = true)
    {
        programSetup_t setup;
        setup.root = root;
        setup.arguments = arguments;
        setup.noHiDpiFirst = false;
        setup.ownSettingsFile = true;
        setup.debugLog = true;
        if (closeAfter)
            setup.addedVariables.insert("LUMETRA_TEST_QUIT_MS", "3500");
        const programRun_t outcome = runProgram(setup);
        startupRun_t result;
        result.terminal = outcome.out + outcome.err;
        // Shown again, so that a sanitizer's report reaches the test's output.
        std::fwrite(result.terminal.constData(), 1, size_t(result.terminal.size()), stderr);
        EXPECT_TRUE(outcome.ended) << "the program did not end";
        if (outcome.ended && outcome.status >= 0)
            result.exitCode = outcome.status;
        result.log = outcome.log;
        return result;
    }

    QString root;
    QString iniPath;
};
} // namespace

TEST_F(startupProgramTest, startsShowsTheWindowAndEndsWithZeroLoggingEveryStep)
{
    // An automatic run needs a photo: without one it ends before any window (autoRunStderrTest).
    const QString photo = samplePath("brackets/frobisher_window_canon_5d2/IMG_2601.jpg");
    if (!QFile::exists(photo))
        GTEST_SKIP() << "sample file not present: " << photo.toStdString();
    writeSettings("[General]\nLogToFile=2\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n");
    QDir(root).mkpath("out");
    const startupRun_t result = run({"-NoHiDpi", "--auto", "--output_dir=" + root + "/out", photo}, false);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(QDir(root + "/out").entryList(QDir::Files).size(), 1);
    const QStringList expected = {
        "Checking OpenGL...\n",
        "OpenGL context could not be made, continuing without desktop OpenGL\n",
        "QT_PLUGIN_PATH",
        "Starting: Lumetra 3.20, Build: 11.2026 (Nov 12 2026, 17:05:23)\n",
        "Log timestamp: ",
        "OS: ",
        "CPU core count: ",
        "ARG_0 = ",
        "ARG_1 = -nohidpi\n",
        "ARG_2 = --auto\n",
        // An unattended run answers the logging question itself, ahead of the test switch.
        "Unattended run, message not shown: Logging to: ",
        "Creating mainWindow...\n",
        "mainWindow created\n",
        "Geometry - maximized\n",
        "Restoring window state\n",
        "Setup docks\n",
        "argv[1] = -NoHiDpi\n",
        "PARAMS: inputPhoto='" + photo + "'\n",
        "PARAMS: no_tonemapping=0\n",
        "PARAMS: autoProcess=1\n",
        "PARAMS: outputFormat=0 (bit depth: 1)\n",
        "maxThreadCount=",
        "splashFinished 1\n",
        "splashFinished 2\n",
        "Splashscreen destroyed\n",
        "QUIT\n",
        "\nTerminated (ret=0)\n",
    };
    int at = 0;
    for (const QString &line : expected) {
        const int found = result.log.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString();
        if (found >= 0)
            at = found + line.size();
    }
    EXPECT_TRUE(QFileInfo(root + "/user/presets").isDir());
    EXPECT_EQ(QSettings(iniPath, QSettings::IniFormat).value("LogToFile").toInt(), 2);
}

TEST_F(startupProgramTest, pluginDiagnosticsReachTheLogOnlyWhenLoggingIsOn)
{
    // The toolkit's plug-in loader reports every library it inspects ("QFactoryLoader::...").
    writeSettings("[General]\nLogToFile=1\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n");
    startupRun_t result = run({"-NoHiDpi"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.terminal.contains("QFactoryLoader")) << result.terminal.left(400).toStdString();
    EXPECT_FALSE(result.terminal.contains("QLibraryPrivate"));
    EXPECT_TRUE(result.log.isEmpty());

    writeSettings("[General]\nLogToFile=2\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n");
    result = run({"-NoHiDpi"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.log.contains("### Debug: QFactoryLoader::QFactoryLoader() checking directory path"));
    // The log's lines also go to standard output, but never the toolkit's bare messages.
    for (const QByteArray &line : result.terminal.split('\n'))
        if (line.contains("QFactoryLoader"))
            EXPECT_TRUE(line.startsWith("### Debug: ")) << line.toStdString();
}

TEST_F(startupProgramTest, nonsenseSettingsFileStartsWithDefaults)
{
    writeSettings(QByteArray("\x00\xff[[[General\nWindowGeometry=@Rect(a b\nScreen=99\n=\n\x01\x02", 40) +
                  QByteArray(5000, '\x7f'));
    const startupRun_t result = run({"-noopengl"});
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(startupProgramTest, unreadableSettingsFileStartsWithDefaults)
{
    // A folder where the settings file should be: unreadable even for root.
    ASSERT_TRUE(QDir().mkpath(iniPath));
    const startupRun_t result = run({"-noopengl", "-scale", "1.5"});
    EXPECT_EQ(result.exitCode, 0);
}
