/*
 * Gives the tests their paths, scratch folders, child processes, log capture and small file
 * helpers. Scratch folders all hang below one temporary root, made on first use and shared by the
 * whole program. debugLogCapture builds on that: it points the logging settings at a scratch
 * folder and puts the earlier values back when it goes.
 */
#include "tests/support/testSupport.h"

#include "engine/core/debugLog.h"
#include "engine/platform/registrySettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <unistd.h>
#include <utility>

QString samplesDir()
{
    const QByteArray env = qgetenv("LUMETRA_SAMPLES");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir::cleanPath(QStringLiteral(LUMETRA_SOURCE_DIR) + "/../shared/samples");
}

QString samplePath(const QString &relative)
{
    return samplesDir() + "/" + relative;
}

QString testDataPath(const QString &relative)
{
    return QStringLiteral(LUMETRA_SOURCE_DIR) + "/tests/data/" + relative;
}

QString fuzzSeedPath(const QString &fuzzer, const QString &name)
{
    return QStringLiteral(LUMETRA_SOURCE_DIR) + "/fuzz/seeds/" + fuzzer + "/" + name;
}

QString scratchRoot()
{
    // Being static, the folder is made by the first call and removed with its contents when the
    // program's statics are destroyed, so paths below it must not be used after that.
    static QTemporaryDir root(QDir::tempPath() + "/lumetra-test-XXXXXX");
    return root.path();
}

QString scratchDir()
{
    const QString dir = scratchRoot() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

QProcessEnvironment childProgramEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.insert("HOME", root + "/home");
    env.insert("LUMETRA_SETTINGS_DIR", root + "/cfg");
    env.remove("LUMETRA_TEST_QUIT_MS");
    // This replaces any LSAN_OPTIONS of the caller, while ASAN_OPTIONS below is left as it is when
    // already set.
    env.insert("LSAN_OPTIONS", "print_suppressions=0:suppressions=" LUMETRA_LSAN_FILE);
    // As in support/testMain.cpp: keeps the leak checker's exit-time crash out of child programs.
    if (!env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", "intercept_tls_get_addr=0");
    return env;
}

bool runCommand(const QString &program, const QStringList &arguments, QByteArray *output, bool merged)
{
    QProcess process;
    process.setProcessChannelMode(merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
    process.start(program, arguments);
    // False here covers a program that could not be started as well as one past the bound; output
    // is then left untouched. A child still running is killed when process is destroyed.
    if (!process.waitForFinished(300000))
        return false;
    // Filled before the exit code is judged, so a failing tool's message reaches the caller,
    // including standard error when merged.
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

debugLogCapture::debugLogCapture() : folder(scratchDir())
{
    auto key = openRegistryKey();
    // The old values must be read before the lines below overwrite them.
    previousMode = key->value("LogToFile");
    previousFolder = key->value("Installer/UserFolder");
    key->setValue("LogToFile", 2);
    key->setValue("Installer/UserFolder", folder);
    key->sync();
    resetDebugLog();
}

debugLogCapture::~debugLogCapture()
{
    // Whatever logging the test program had before comes back, into its own folder.
    auto key = openRegistryKey();
    for (const auto &[name, value] : {std::pair<const char *, QVariant>{"LogToFile", previousMode},
                                      std::pair<const char *, QVariant>{"Installer/UserFolder", previousFolder}}) {
        // An invalid value means the key did not exist before, so it is removed again rather than
        // left behind holding an empty value.
        if (value.isValid())
            key->setValue(name, value);
        else
            key->remove(name);
    }
    key->sync();
    resetDebugLog();
}

QString debugLogCapture::text() const
{
    QFile file(folder + "/Lumetra3_debug_log.txt");
    // Without a log file the text is empty, the same as for an empty log.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

QList<QByteArray> programLines(const QByteArray &err)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : err.split('\n'))
        if (line.startsWith("lumetra: "))
            lines << line;
    return lines;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one give the same result; a test that must tell them apart has
    // to check existence itself.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    // QFile does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this function alone; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size()) << path.toStdString();
}
