/*
 * Turns a Qt path into encoded file-name bytes for fopen, refusing empty input.
 */
#include "engine/platform/wideFile.h"

#include <QFile>

FILE *platformOpenFile(const QString &path, const char *mode)
{
    if (path.isEmpty() || !mode)
        return nullptr;
    const QByteArray name = QFile::encodeName(path);
    return std::fopen(name.constData(), mode);
}
