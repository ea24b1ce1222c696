/*
 * Gives the lens test program its logging setting and a scratch user folder before the tests run,
 * and helps tests write text files and run external programs, with an empty string as the sign of
 * failure.
 */
#include "tests/lens/lensTestSupport.h"

#include "engine/platform/registrySettings.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace
{

// Log lines are part of what these tests check: logging goes on for this program.
class lensLogEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        auto settings = openRegistryKey();
        settings->setValue("LogToFile", 2);
        settings->setValue("Installer/UserFolder", scratchDir());
    }
};
// Registered while globals are initialised, so it takes effect before the first test; GoogleTest
// owns the object and deletes it.
const auto *logEnvironment = ::testing::AddGlobalTestEnvironment(new lensLogEnvironment);

} // namespace

QString writeTextFile(const QString &folder, const QString &name, const QString &text)
{
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text.toUtf8());
    return path;
}

QString systemLensfunFolder()
{
    return QStringLiteral("/usr/share/lensfun/version_1");
}

QString runProgram(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(program, arguments);
    // False after 60,000 ms or when the program could not start, so a hang counts as failure.
    const bool finished = process.waitForFinished(60000);
    const bool good = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = good;
    return good ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}
