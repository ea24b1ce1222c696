/*
 * Checks and takes apart the reply of the update endpoint, and prepares its texts for display. The
 * body is split into fields first, then the version field must parse before anything is stored.
 */
#include "engine/options/updateReply.h"

bool parseVersion(const QString &text, versionNumber_t &version)
{
    const QStringList parts = text.split('.');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts[i];
        // Nine digits at most keep the value within an int (999999999), so toInt() cannot
        // overflow.
        if (p.isEmpty() || p.size() > 9)
            return false;
        for (QChar c : p)
            if (c < '0' || c > '9')
                return false;
        values[i] = p.toInt();
    }
    version = {values[0], values[1], values[2]};
    return true;
}

QStringList updateReplyFields(const QString &text)
{
    if (text.size() < 16 || text.size() > 4096)
        return {};
    return text.split('#', Qt::KeepEmptyParts);
}

bool parseUpdateReply(const QByteArray &body, updateReply_t &reply)
{
    const QStringList fields = updateReplyFields(QString::fromUtf8(body));
    // Parsed into a local, so a refused reply leaves the caller's struct untouched.
    versionNumber_t version;
    if ((fields.size() != 5 && fields.size() != 6) || !parseVersion(fields[1], version))
        return false;
    reply.versionText = fields[1];
    reply.version = version;
    reply.releaseDate = fields[2];
    reply.description = fields[3];
    reply.news = fields[4];
    // "#" separates the fields, so the news can carry one only as this placeholder, replaced after
    // the split.
    reply.news.replace("%HASH%", "#");
    return true;
}

QString replyTextAsHtml(const QString &text)
{
    // Control characters show nothing, and a NUL would end the rich text early.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c.category() != QChar::Other_Control)
            shown += c;
    // Escaping comes before the line breaks are put in; the other way round the "<br>" tags would
    // be escaped too.
    QString html = shown.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return html;
}
