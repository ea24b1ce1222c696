#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

// The built program itself, unattended: LUMETRA_TEST_QUIT_MS makes every message box take its first
// button and closes the main window after the given time.
namespace
{
struct programRun_t {
    int exitCode = -999;
    QString log;
};

programRun_t runProgram(const QString &root, const QByteArray &settings)
{
    QDir(root).mkpath("cfg");
    QDir(root).mkpath("home");
    QDir(root).mkpath("user");
    QFile ini(root + "/cfg/Lumetra 3.ini");
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[General]\nLogToFile=2\nInstaller\\UserFolder=" + (root + "/user").toUtf8() + "\n" + settings);
    ini.close();
    QProcessEnvironment env = childProgramEnvironment(root);
    env.insert("LUMETRA_TEST_QUIT_MS", "3500");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(LUMETRA_BINARY_DIR "/lumetra", {"-NoHiDpi"});
    programRun_t result;
    if (!process.waitForStarted(30000))
        return result;
    process.waitForFinished(180000);
    const QByteArray terminal = process.readAll();
    std::fwrite(terminal.constData(), 1, size_t(terminal.size()), stderr);
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    QFile log(root + "/user/Lumetra3_debug_log.txt");
    if (log.open(QIODevice::ReadOnly))
        result.log = QString::fromLocal8Bit(log.readAll());
    return result;
}

bool inOrder(const QString &log, const QStringList &lines)
{
    int at = 0;
    for (const QString &line : lines) {
        const int found = log.indexOf(line, at);
        if (found < 0)
            return false;
        at = found + line.size() - (line.endsWith(QLatin1Char('\n')) ? 1 : 0);
    }
    return true;
}
} // namespace

TEST(programRun, windowIsBuiltWithEveryConstructionMark)
{
    const programRun_t result = runProgram(scratchDir(), QByteArray());
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected = {"Creating mainWindow...\n"};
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
    broken.write("<Lumetrasettings SettingsFileVersion=\"4.6\"><GlobalOp Gamma=");
    broken.close();
    const programRun_t result =
        runProgram(root, "Misc\\DefaultToneMappingSettings=" + broken.fileName().toUtf8() + "\n");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(
        inOrder(result.log, {"mainWindow::mainWindow: Failed to load default tone mapping settings.\n",
                             "Message box answered: Error on startup: 'Failed to load default tone mapping settings - "
                             "bad installation'.",
                             "\nTerminated (ret=-1)\n"}))
        << result.log.toStdString();
    EXPECT_TRUE(QFile::exists(broken.fileName())) << "the broken file is left alone";
}
