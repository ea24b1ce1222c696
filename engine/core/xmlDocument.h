#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QDomDocument;

/// Deepest element nesting a document the program reads may have: its own files (presets, task
/// lists, lens entries) are a few levels deep, and the Lensfun files no deeper.
constexpr int maxXmlDepth = 256;

/// Most parts (elements, attributes, texts, comments) a document may hold unless its reader says
/// otherwise. Each costs a few hundred bytes in the tree, so this keeps any document under about
/// a quarter of a gigabyte; the Lensfun files, the largest the program reads, hold under 40,000.
constexpr qint64 maxXmlNodes = 1000000;

/// Most attributes one element may have: the program's own elements have at most some thirty,
/// and the stream reader's check for repeated names takes time growing with the square of them.
constexpr int maxXmlAttributes = 256;

/// Reads an XML document into doc (namespace processing off) after a streaming walk over it has
/// found its elements nested at most maxXmlDepth deep and at most maxNodes parts in all: the
/// document parser descends one call per level, so a hostile file nested tens of thousands deep
/// would end the process on a stack overflow, and its tree takes some hundred times the bytes of
/// a file of empty elements. Before that walk, a scan of the text finds no element with more than
/// maxXmlAttributes attributes. False when the document is too deep, too large or does not parse;
/// *error then says why, and *line and *column say where (0 when not known).
bool parseXmlDocument(const QByteArray &data, QDomDocument &doc, QString *error = nullptr, int *line = nullptr,
                      int *column = nullptr, qint64 maxNodes = maxXmlNodes);

/// The same for a document already decoded to text.
bool parseXmlDocument(const QString &text, QDomDocument &doc, QString *error = nullptr, int *line = nullptr,
                      int *column = nullptr, qint64 maxNodes = maxXmlNodes);
