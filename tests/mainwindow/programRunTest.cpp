/*
 * Runs the built program as a separate process and judges it by its exit status and debug log.
 * Each test passes a scratch folder and extra settings text to runWindow, then hands the returned
 * log to inOrder with the lines that must appear in sequence. One test covers a normal start and
 * close, the other a start whose default tone mapping settings cannot be parsed.
 */
#include "tests/support/programRun.h"
#include "tests/support/testSupport.h"

#include <QFile>

#include <cstdio>

// The built program itself, unattended: LUMETRA_TEST_QUIT_MS makes every message box take its first
// button and closes the main window after the given time.
namespace
{
struct windowRun_t {
    // Stays -999 when the run did not end or its status is negative, so a comparison with 0 fails.
    int exitCode = -999;
    QString log;
};

windowRun_t runWindow(const QString &root, const QByteArray &settings)
{
    programSetup_t setup;
    setup.root = root;
    setup.debugLog = true;
    setup.moreSettings = settings;
    setup.addedVariables.insert("LUMETRA_TEST_QUIT_MS", "3500");
    const programRun_t outcome = runProgram(setup);
    const QByteArray terminal = outcome.out + outcome.err;
    // Passes the program's own output on to the test's stderr, so a failed run can be diagnosed
    // there.
    std::fwrite(terminal.constData(), 1, size_t(terminal.size()), stderr);
    EXPECT_TRUE(outcome.ended) << "the program did not end";
    windowRun_t result;
    if (outcome.ended && outcome.status >= 0)
        result.exitCode = outcome.status;
    result.log = outcome.log;
    return result;
}

// Other text may stand between the lines; an empty list gives true.
bool inOrder(const QString &log, const QStringList &lines)
{
    int at = 0;
    for (const QString &line : lines) {
        const int found = log.indexOf(line, at);
        if (found < 0)
            return false;
        // A closing newline stays available to open the next match. In "\n1\n2\n" the first mark
        // matches at 0 with size 3, so the search resumes at 2, where "\n2\n" begins.
        at = found + line.size() - (line.endsWith(QLatin1Char('\n')) ? 1 : 0);
    }
    return true;
}
} // namespace

TEST(programRun, windowIsBuiltWithEveryConstructionMark)
{
    const windowRun_t result = runWindow(scratchDir(), QByteArray());
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected = {"Creating mainWindow...\n"};
    // Marks 1 to 8 come before the library versions and 9 to 14 after them; the version lines are
    // matched by their labels alone, as the values depend on the installed libraries.
    for (int i = 1; i <= 8; ++i)
        expected << QString("\n%1\n").arg(i);
    expected << "QT version: "
             << "LCMS version: "
             << "LIBRAW version: "
             << "Lensfun DB version: ";
    for (int i = 9; i <= 14; ++i)
        expected << QString("\n%1\n").arg(i);
    expected << "Loading presets (built-in)...\n"
             << "Loading presets (user)...\n"
             << "Preset loading completed\n\n"
             << "mainWindow created\n"
             << "\nTerminated (ret=0)\n";
    EXPECT_TRUE(inOrder(result.log, expected)) << result.log.toStdString();
}

TEST(programRun, brokenDefaultSettingsEndTheProgramWithTheStartupError)
{
    const QString root = scratchDir();
    QFile broken(root + "/broken.lmsx");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text stops inside a tag, before the attribute's value, so it is not well-formed XML.
    broken.write("<Lumetrasettings SettingsFileVersion=\"4.6\"><GlobalOp Gamma=");
    broken.close();
    const windowRun_t result = runWindow(root, "Misc\\DefaultToneMappingSettings=" + broken.fileName().toUtf8() + "\n");
    // Only a nonzero status is required here; the exact -1 is checked in the log, since a platform
    // may report it differently to the parent process.
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(
        inOrder(result.log, {"mainWindow::mainWindow: Failed to load default tone mapping settings.\n",
                             "Message box answered: Error on startup: 'Failed to load default tone mapping settings - "
                             "bad installation'.",
                             "\nTerminated (ret=-1)\n"}))
        << result.log.toStdString();
    EXPECT_TRUE(QFile::exists(broken.fileName())) << "the broken file is left alone";
}
