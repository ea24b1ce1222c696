#include "engine/platform/fileNameCodec.h"

#include <QFile>
#include <QList>
#include <QTextCodec>

namespace
{
bool continuation(uchar c, uchar low = 0x80, uchar high = 0xBF)
{
    return c >= low && c <= high;
}

/// Length of the UTF-8 sequence at p (at most left bytes), 0 when it is none: overlong forms,
/// surrogates and code points past U+10FFFF are no UTF-8 (RFC 3629).
int sequenceLength(const uchar *p, int left)
{
    const uchar b = p[0];
    if (b < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || !continuation(p[1], low, high))
        return 0;
    for (int i = 2; i < length; ++i)
        if (!continuation(p[i]))
            return 0;
    return length;
}

/// The locale's codec for names: stateless conversions (QString::fromLocal8Bit, toLocal8Bit, and so
/// QFile::decodeName and encodeName) keep every byte; conversions with a state, which streams of
/// text make, are the toolkit's UTF-8 codec's.
class fileNameCodec : public QTextCodec
{
  public:
    explicit fileNameCodec(QTextCodec *utf8) : utf8(utf8) {}
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (file names)"); }
    QList<QByteArray> aliases() const override { return {}; }
    // A mib of its own: the toolkit finds its UTF-8 codec by 106, which must stay its own.
    int mibEnum() const override { return -106; }

  protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        if (state)
            return utf8->toUnicode(in, length, state);
        return decodeFileNameBytes(QByteArray::fromRawData(in, length));
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        if (state)
            return utf8->fromUnicode(in, length, state);
        return encodeFileNameText(QString::fromRawData(in, length));
    }

  private:
    QTextCodec *utf8;
};
} // namespace

QString decodeFileNameBytes(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        const int length = sequenceLength(p + i, size - i);
        if (length == 0) {
            text += QChar(ushort(0xDC00 + p[i]));
            ++i;
            continue;
        }
        uint code = length == 1 ? p[i] : p[i] & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (p[i + k] & 0x3F);
        if (code >= 0x10000) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(ushort(code));
        }
        i += length;
    }
    return text;
}

QByteArray encodeFileNameText(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 3);
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const ushort u = text.at(i).unicode();
        uint code = u;
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        } else if (u >= fileNameByteFirst && u <= fileNameByteLast) {
            bytes += char(u - 0xDC00);
            continue;
        } else if (QChar::isSurrogate(u)) {
            // Half of a pair stands for no character; the toolkit writes it as '?' too.
            bytes += '?';
            continue;
        }
        if (code < 0x80) {
            bytes += char(code);
        } else if (code < 0x800) {
            bytes += char(0xC0 | (code >> 6));
            bytes += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += char(0xE0 | (code >> 12));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        } else {
            bytes += char(0xF0 | (code >> 18));
            bytes += char(0x80 | ((code >> 12) & 0x3F));
            bytes += char(0x80 | ((code >> 6) & 0x3F));
            bytes += char(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

void installFileNameCodec()
{
    QTextCodec *locale = QTextCodec::codecForLocale();
    if (!locale || locale->mibEnum() != 106)
        return;
    // The toolkit keeps every codec made until it ends, and deletes them itself.
    QTextCodec::setCodecForLocale(new fileNameCodec(locale));
}

bool fileNameHeldByToolkit(const QString &name)
{
    bool standIns = false;
    for (const QChar c : name)
        standIns = standIns || (c.unicode() >= fileNameByteFirst && c.unicode() <= fileNameByteLast);
    return !standIns || QFile::decodeName(QFile::encodeName(name)) == name;
}
