/*
 * Parses XML from bytes or text into a DOM tree, but only after two cheaper passes over the same
 * source have accepted it. The first pass scans the raw characters for an element with too many
 * attributes, the second streams through the tokens counting depth and parts, and the last builds
 * the tree. A refusal in either of the first two skips the passes after it and leaves the caller
 * an empty document. Both public overloads run the same template.
 */
#include "engine/core/xmlDocument.h"

#include "engine/core/debugLog.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <cstring>

namespace
{

/// Finds, in one pass over the text without parsing it, the start tag with the most attributes:
/// the "=" signs between its "<" and ">" outside quoted values. Comments, character data,
/// processing instructions, declarations and end tags are passed over. False, with the line of the
/// tag, at the first tag with more than maxXmlAttributes.
char16_t unit(char c)
{
    // Where char is signed, a byte above 0x7F would be sign-extended without the step through
    // uchar: 0xE9 would become 0xFFE9.
    return char16_t(uchar(c));
}

char16_t unit(QChar c)
{
    return c.unicode();
}

template <typename char_t> bool attributesWithinLimit(const char_t *text, qint64 size, int *tagLine)
{
    // The size test comes before the read, so a word cut off by the end of the text is simply no
    // match.
    auto at = [&](qint64 i, const char *word) {
        for (qint64 k = 0; word[k]; ++k)
            if (i + k >= size || unit(text[i + k]) != char16_t(word[k]))
                return false;
        return true;
    };
    auto skipPast = [&](qint64 i, const char *end) {
        while (i < size && !at(i, end))
            ++i;
        // When the end mark is missing this lies past size, which ends the main loop.
        return i + qint64(std::strlen(end));
    };
    int line = 1;
    for (qint64 i = 0; i < size;) {
        if (unit(text[i]) == char16_t('\n'))
            ++line;
        if (unit(text[i]) != char16_t('<')) {
            ++i;
            continue;
        }
        // The longer openings are tested before the plain "<!", whose rule would end the comment
        // "<!-- a > b -->" at its first ">".
        if (at(i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (at(i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (at(i, "<?")) {
            i = skipPast(i + 2, "?>");
        } else if (at(i, "<!") || at(i, "</")) {
            i = skipPast(i + 2, ">");
        } else {
            int attributes = 0;
            for (++i; i < size && unit(text[i]) != char16_t('>'); ++i) {
                if (unit(text[i]) == char16_t('"') || unit(text[i]) == char16_t('\'')) {
                    // A quoted value is passed over whole, so x="a=1>2" counts as one attribute
                    // and does not end the tag.
                    const char16_t quote = unit(text[i]);
                    while (++i < size && unit(text[i]) != quote) {
                    }
                } else if (unit(text[i]) == char16_t('=') && ++attributes > maxXmlAttributes) {
                    *tagLine = line;
                    return false;
                }
            }
        }
    }
    return true;
}

bool attributesWithinLimit(const QByteArray &data, int *tagLine)
{
    return attributesWithinLimit(data.constData(), data.size(), tagLine);
}

bool attributesWithinLimit(const QString &text, int *tagLine)
{
    return attributesWithinLimit(text.constData(), text.size(), tagLine);
}

/// Walks the document without building it (the stream reader keeps its open elements on the heap)
/// and stops at the first element below maxXmlDepth or at the part past maxNodes. A document that
/// does not parse is left to the document parser, whose message is the one to give.
bool shapeWithinLimits(QXmlStreamReader &xml, qint64 maxNodes, QString *error, int *line, int *column)
{
    // The root element is level 1. Empty elements also give an end token, so siblings do not add
    // up: an element holding two empty ones reaches depth 2.
    int depth = 0;
    qint64 nodes = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        QString refusal;
        if (token == QXmlStreamReader::StartElement && ++depth > maxXmlDepth) {
            logMessage("%s: elements nested deeper than %d levels (line %lld)\n", "parseXmlDocument", maxXmlDepth,
                       static_cast<long long>(xml.lineNumber()));
            refusal =
                QCoreApplication::translate("xmlDocument", "elements nested deeper than %1 levels").arg(maxXmlDepth);
        }
        // An element counts itself and its attributes, and the document's start counts too: a lone
        // element with one attribute and one text makes 1 + 2 + 1 = 4.
        if (token == QXmlStreamReader::StartElement)
            nodes += 1 + xml.attributes().size();
        else if (token != QXmlStreamReader::EndElement && token != QXmlStreamReader::EndDocument &&
                 token != QXmlStreamReader::Invalid)
            ++nodes;
        // A depth refusal from the same token keeps its own message.
        if (refusal.isEmpty() && nodes > maxNodes) {
            logMessage("%s: more than %lld elements, attributes and texts (line %lld)\n", "parseXmlDocument",
                       static_cast<long long>(maxNodes), static_cast<long long>(xml.lineNumber()));
            refusal = QCoreApplication::translate("xmlDocument", "more than %1 elements, attributes and texts: "
                                                                 "far larger than any such file")
                          .arg(maxNodes);
        }
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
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
bool parse(const source_t &source, QDomDocument &doc, QString *error, int *line, int *column, qint64 maxNodes)
{
    if (line)
        *line = 0;
    if (column)
        *column = 0;
    int tagLine = 0;
    if (!attributesWithinLimit(source, &tagLine)) {
        logMessage("%s: an element with more than %d attributes (line %d)\n", "parseXmlDocument", maxXmlAttributes,
                   tagLine);
        if (error)
            *error = QCoreApplication::translate("xmlDocument", "an element with more than %1 attributes: far larger "
                                                                "than any such file")
                         .arg(maxXmlAttributes);
        if (line)
            *line = tagLine;
        // Drops whatever tree the caller's document held before.
        doc = QDomDocument();
        return false;
    }
    QXmlStreamReader xml(source);
    if (!shapeWithinLimits(xml, maxNodes, error, line, column)) {
        doc = QDomDocument();
        return false;
    }
    // Caught locally so that *error changes only on failure and error may be null.
    QString message;
    if (doc.setContent(source, false, &message, line, column))
        return true;
    if (error)
        *error = message;
    return false;
}

} // namespace

// The bytes are passed on undecoded; both parsers work out the encoding themselves.
bool parseXmlDocument(const QByteArray &data, QDomDocument &doc, QString *error, int *line, int *column,
                      qint64 maxNodes)
{
    return parse(data, doc, error, line, column, maxNodes);
}

bool parseXmlDocument(const QString &text, QDomDocument &doc, QString *error, int *line, int *column, qint64 maxNodes)
{
    return parse(text, doc, error, line, column, maxNodes);
}
