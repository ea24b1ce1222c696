#pragma once

#include <QByteArray>
#include <QString>

// File names on this system are bytes, not text: a name copied from a camera card or another
// machine may hold bytes that are no UTF-8. The toolkit turns such bytes into U+FFFD when it
// decodes a name, so the file can no longer be found under the name it shows. The file-name codec
// keeps each such byte as one of the code points U+DC80..U+DCFF (as Python's "surrogateescape"
// does) and turns it back into the same byte, so every name the system gives can be opened again.

/// First and last code point that stands for a byte that is no UTF-8 (U+DC80 for 0x80).
constexpr ushort fileNameByteFirst = 0xDC80;
constexpr ushort fileNameByteLast = 0xDCFF;

/// The bytes as text: UTF-8 where they are UTF-8, each other byte b as U+DC00 + b.
QString decodeFileNameBytes(const QByteArray &bytes);

/// The inverse of decodeFileNameBytes: UTF-8, each lone U+DC80..U+DCFF as its byte.
QByteArray encodeFileNameText(const QString &text);

/// Makes the file-name codec the toolkit's codec for the locale when that one is UTF-8 (on Linux the
/// toolkit takes UTF-8 for the C locale too), so that QFile::decodeName, QFile::encodeName and the
/// decoding of the command line keep every byte. Streams of text (QTextStream, QTextDecoder) convert
/// exactly as before. Call before the first file name or argument is decoded; later calls do nothing.
void installFileNameCodec();

/// True when the toolkit can open a file of this name: it holds no stand-in for a byte, or the
/// locale's codec gives each such byte back.
bool fileNameHeldByToolkit(const QString &name);
