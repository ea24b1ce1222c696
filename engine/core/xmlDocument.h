#pragma once

#include <QByteArray>
#include <QString>

class QDomDocument;

/// Deepest element nesting a document the program reads may have: its own files (presets, task
/// lists, lens entries) are a few levels deep, and the Lensfun files no deeper.
constexpr int maxXmlDepth = 256;

/// Reads an XML document into doc (namespace processing off) after a streaming walk over it has
/// found its elements nested at most maxXmlDepth deep: the document parser descends one call per
/// level, so a hostile file nested tens of thousands deep would end the process on a stack
/// overflow. False when the document is too deep or does not parse; *error then says why, and
/// *line and *column say where (0 when not known).
bool parseXmlDocument(const QByteArray &data, QDomDocument &doc, QString *error = nullptr, int *line = nullptr,
                      int *column = nullptr);

/// The same for a document already decoded to text.
bool parseXmlDocument(const QString &text, QDomDocument &doc, QString *error = nullptr, int *line = nullptr,
                      int *column = nullptr);
