#include "tests/support/testSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <unistd.h>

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

QString scratchDir()
{
    static QTemporaryDir root(QDir::tempPath() + "/lumetra-test-XXXXXX");
    const QString dir = root.path() + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    return dir;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}
