/*
 * Opens stdio streams by passing path and mode unchanged to the platform layer.
 */
#include "core/fileSystem.h"

#include "platform/wideFile.h"

FILE *openFileW(const QString &path, const char *mode)
{
    return platformOpenFile(path, mode);
}
