/*
 * Words volume sizes and the low-space warning for display; both functions take MiB and only build
 * text.
 */
#include "engine/options/diskSpaceTexts.h"

#include <QCoreApplication>

QString diskSizeText(double mib)
{
    if (mib >= 1024.0)
        return QString::number(mib / 1024.0, 'f', 1) + " GB";
    // The cast cuts the fraction off instead of rounding, so 1023.9 shows as "1023 MB" and never
    // as "1024 MB".
    return QString::number(qint64(mib)) + " MB";
}

QString lowScratchpadSpaceWarning(const QString &folder, double freeMB)
{
    if (freeMB >= scratchpadMinimumFreeMB)
        return QString();
    return QCoreApplication::translate("diskSpaceTexts",
                                       "There is little free disk space for temporary data ('%1': %2 MB). Please "
                                       "consider selecting a different location.")
        .arg(folder)
        .arg(freeMB, 0, 'f', 1);
}
