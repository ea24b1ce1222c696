/*
 * Supplies platform wording: a fixed system name and a translatable label.
 */
#include "engine/platform/platformNames.h"

#include <QCoreApplication>

QString platformName()
{
    return QStringLiteral("Linux");
}

QString fileManagerName()
{
    return QCoreApplication::translate("platform", "file manager");
}
