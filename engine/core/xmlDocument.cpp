#include "engine/core/xmlDocument.h"

#include "engine/core/debugLog.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

namespace
{

/// Walks the document without building it (the stream reader keeps its open elements on the heap)
/// and stops at the first element below maxXmlDepth. A document that does not parse is left to the
/// document parser, whose message is the one to give.
bool nestingWithinLimit(QXmlStreamReader &xml, QString *error, int *line, int *column)
{
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxXmlDepth) {
            logMessage("%s: elements nested deeper than %d levels (line %lld)\n", "parseXmlDocument", maxXmlDepth,
                       static_cast<long long>(xml.lineNumber()));
            if (error)
                *error = QCoreApplication::translate("xmlDocument", "elements nested deeper than %1 levels")
                             .arg(maxXmlDepth);
            if (line)
                *line = int(xml.lineNumber());
            if (column)
                *column = int(xml.columnNumber());
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

template <typename source_t>
bool parse(const source_t &source, QDomDocument &doc, QString *error, int *line, int *column)
{
    if (line)
        *line = 0;
    if (column)
        *column = 0;
    QXmlStreamReader xml(source);
    if (!nestingWithinLimit(xml, error, line, column)) {
        doc = QDomDocument();
        return false;
    }
    QString message;
    if (doc.setContent(source, false, &message, line, column))
        return true;
    if (error)
        *error = message;
    return false;
}

} // namespace

bool parseXmlDocument(const QByteArray &data, QDomDocument &doc, QString *error, int *line, int *column)
{
    return parse(data, doc, error, line, column);
}

bool parseXmlDocument(const QString &text, QDomDocument &doc, QString *error, int *line, int *column)
{
    return parse(text, doc, error, line, column);
}
