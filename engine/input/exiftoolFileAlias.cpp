#include "engine/input/exiftoolFileAlias.h"

#include "engine/core/debugLog.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/platform/fileSystemOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

bool exiftoolReadsFormatCodes(const QString &path)
{
    return path.contains(QLatin1Char('%'));
}

exiftoolFileAlias::exiftoolFileAlias(const QString &path, const QStringList &folders, bool forOutput)
    : original(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath())
{
    if (original.isEmpty() || (!exiftoolReadsFormatCodes(original) && isSafeExiftoolArg(original))) {
        alias = original;
        return;
    }
    // ExifTool tells a file's kind by its extension first, and the kind of file it makes by it.
    const QString suffix = QFileInfo(original).suffix();
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString name = plainSuffix.match(suffix).hasMatch() ? "file." + suffix : QStringLiteral("file");
    for (const QString &candidate : folders) {
        if (candidate.isEmpty() || exiftoolReadsFormatCodes(QDir(candidate).absolutePath()))
            continue;
        auto made = std::make_unique<QTemporaryDir>(QDir(candidate).absoluteFilePath("~exiftool-XXXXXX"));
        if (!made->isValid())
            continue;
        const QString link = made->filePath(name);
        if (!forOutput && !platformLinkFile(original, link))
            continue;
        folder = std::move(made);
        alias = link;
        return;
    }
    logMessage("%s: no folder for an alias of '%s'\n", "exiftoolFileAlias", original.toUtf8().constData());
}

exiftoolFileAlias::~exiftoolFileAlias()
{
    // The link goes as a link: the file it names is never touched.
    if (folder && !alias.isEmpty())
        QFile::remove(alias);
}

bool exiftoolFileAlias::commit()
{
    if (alias.isEmpty())
        return false;
    if (!folder)
        return QFileInfo::exists(original);
    if (!QFileInfo::exists(alias))
        return false;
    if (platformReplaceFile(alias, original))
        return true;
    // Another volume: copied, and the alias removed with its folder.
    QFile::remove(original);
    return QFile::copy(alias, original);
}
