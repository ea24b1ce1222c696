/*
 * Builds the texts of the batch log, the task tiles and their tooltips, without any state of its
 * own. batchLogHtml inserts its text as it is, so the builders that take names and paths escape
 * them beforehand. taskFileNamesText is the exception: it returns plain text and must be escaped
 * before it goes into HTML.
 */
#include "engine/batch/batchTexts.h"

#include "engine/core/filePaths.h"

#include <QCoreApplication>

namespace
{
// The context string is part of the key translations are looked up by, so changing it loses them.
QString tr(const char *text)
{
    return QCoreApplication::translate("batchTexts", text);
}

QString twoDigits(qint64 value)
{
    // The width of 2 is a minimum: 5 becomes "05" and 123 stays "123".
    return QStringLiteral("%1").arg(value, 2, 10, QChar('0'));
}

QString escapedUtf8(const char *text, size_t capacity)
{
    // The length stops at the first zero byte or at the capacity, so a completely filled array is
    // not read past its end.
    return QString::fromUtf8(text, int(qstrnlen(text, uint(capacity)))).toHtmlEscaped();
}
} // namespace

QString formatBatchTime(qint64 ms)
{
    // Each part is cut down, not rounded: 3725000 ms gives 1 hour, 62 - 60 = 2 minutes and 3725 -
    // 3720 = 5 seconds, "01:02:05".
    const qint64 hours = ms / 3600000;
    const qint64 minutes = ms / 60000 - hours * 60;
    const qint64 seconds = ms / 1000 - (ms / 60000) * 60;
    return QStringLiteral("%1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds));
}

QString diskSpaceText(double mib)
{
    const double gib = mib / 1024.0;
    // Exactly 1024 MiB still reads "1024.0 MB"; 1536 MiB reads "1.5 GB".
    if (gib > 1.0)
        return QString::number(gib, 'f', 1) + " GB";
    return QString::number(mib, 'f', 1) + " MB";
}

QString availableDiskSpaceText(double scratchpadMiB, double destinationMiB)
{
    // The comma travels inside the scratchpad argument, so the translated texts do not contain it.
    return tr("Available disk space") + " - " + tr("scratchpad: %1").arg(diskSpaceText(scratchpadMiB) + ", ") +
           tr("destination: %1").arg(diskSpaceText(destinationMiB));
}

QString batchLogHtml(int level, const QString &text)
{
    switch (level) {
    case 0:
        return "<b><font color=#9090d0>" + text + "</font></b>";
    case 2:
        return "<font color=#60a060>" + text + "</font>";
    case 3:
        return "<font color=#b0b060>" + text + "</font>";
    case 4:
        return "<font color=#b06060>" + text + "</font>";
    default:
        return "<font color=#c0c0c0>" + text + "</font>";
    }
}

QString batchLogSeparator()
{
    return QStringLiteral("- - - - - - - - - - - - - - - - - - - - - - - - -<br>");
}

QString batchTaskHeaderText(int k, int n, const QString &name)
{
    // The name goes in last, because a "%1" inside it would otherwise be taken for a placeholder
    // by a later arg call.
    return tr("New task") + QStringLiteral(" #%1/%2: %3").arg(k).arg(n).arg(name.toHtmlEscaped());
}

QString batchPathLogText(const QString &label, const QString &path)
{
    // Only the path is escaped; the label goes in as given.
    return label + ": " + nativeAbsolutePath(path).toHtmlEscaped();
}

QString taskNameHtmlList(const QStringList &names)
{
    QString html = QStringLiteral("<ul>");
    for (int i = 0; i < names.size() && i < 10; ++i)
        html += "<li>" + names.at(i).toHtmlEscaped() + "</li>";
    // Eleven names give ten entries and the dots; exactly ten give no dots.
    if (names.size() > 10)
        html += QStringLiteral("<li>...</li>");
    return html + "</ul>";
}

QString taskFileNamesText(const QList<batchTaskItemCore_t> &coreList)
{
    QString text;
    for (int i = 0; i < coreList.size(); ++i) {
        const batchTaskItemCore_t &core = coreList.at(i);
        text += fileNameOfPath(core.path);
        if (core.subImageCount >= 2)
            text += QStringLiteral(" (x%1)").arg(core.subImageCount);
        if (i + 1 < coreList.size())
            text += QStringLiteral("  |  ");
    }
    return text;
}

QString taskThumbTooltip(const batchTaskItemCore_t &core)
{
    const photoMetadata_t &m = core.metadata;
    if (m.imageWidth <= 0)
        return QString();
    // Texts are escaped one by one before joining, so the markup around them survives; the numbers
    // need no escaping.
    return "<b><font size='4'><i>" + escapedUtf8(m.fileName, sizeof m.fileName) + "</i></font></b><br>" + "<i>" +
           dirOfPath(core.path).toHtmlEscaped() + "</i><br>" + "<b>" + tr("Size") + ": </b>" +
           QStringLiteral("%1 x %2").arg(m.imageWidth).arg(m.imageHeight) + "<br>" + "<b>" + tr("Exposure time") +
           ": </b>" + escapedUtf8(m.exposureText, sizeof m.exposureText) + "<br>" + "<b>" + "ISO" + ": </b>" +
           QString::number(m.isoSpeed) + "<br>" + "<b>" + tr("F-number") + ": </b>" +
           QString::number(m.aperture, 'f', 1) + "<br>" + "<b>" + "AEB EV" + ": </b>" +
           QString::number(m.bracketValue, 'f', 2) + "<br>" + "<b>" + tr("Timestamp") + ": </b>" +
           escapedUtf8(m.dateText, sizeof m.dateText);
}
