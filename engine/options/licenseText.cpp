/*
 * Loads a text resource in one go, with line ends converted to "\n".
 */
#include "engine/options/licenseText.h"

#include <QFile>

QString readLicenseText(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}
