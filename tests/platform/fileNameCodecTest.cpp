// File names are bytes: the codec must give back every name the system can hold, read UTF-8 as
// UTF-8, and show each other byte as the code point U+DC00 + byte.
#include "engine/platform/fileNameCodec.h"

#include <QFile>
#include <QTextCodec>
#include <QTextDecoder>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
/// The text of these code points, each as it stands (QString::fromUcs4 would drop a leading
/// byte-order mark).
QString codePoints(std::initializer_list<uint> points)
{
    QString text;
    for (const uint point : points) {
        if (QChar::requiresSurrogates(point)) {
            text += QChar(QChar::highSurrogate(point));
            text += QChar(QChar::lowSurrogate(point));
        } else {
            text += QChar(ushort(point));
        }
    }
    return text;
}
} // namespace

TEST(fileNameCodec, UnicodeIsReadAsSuchAndEveryOtherByteStandsForItself)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain", "IMG_1.jpg", "IMG_1.jpg"},
        {"two bytes that are no UTF-8",
         QByteArray("\xff\xfe"
                    "a.jpg"),
         codePoints({0xDCFF, 0xDCFE, 'a', '.', 'j', 'p', 'g'})},
        {"two-byte letter", "\xc3\xa9", codePoints({0xE9})},
        {"three-byte letter", "\xe6\x97\xa5", codePoints({0x65E5})},
        {"four-byte letter", "\xf0\x9f\x93\xb7", codePoints({0x1F4F7})},
        {"a lead byte at the end", "a\xc3", codePoints({'a', 0xDCC3})},
        {"a sequence cut short", "\xe6\x97x", codePoints({0xDCE6, 0xDC97, 'x'})},
        {"an overlong zero", QByteArray("\xc0\x80", 2), codePoints({0xDCC0, 0xDC80})},
        {"an encoded surrogate", "\xed\xa0\x80", codePoints({0xDCED, 0xDCA0, 0xDC80})},
        {"past U+10FFFF", "\xf4\x90\x80\x80", codePoints({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"a byte-order mark is part of the name",
         "\xef\xbb\xbf"
         "a",
         codePoints({0xFEFF, 'a'})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFileNameBytes(c.bytes), c.text);
        EXPECT_EQ(encodeFileNameText(c.text), c.bytes);
    }
}

TEST(fileNameCodec, AnyBytesComeBackAndUtf8ReadsAsTheToolkitReadsIt)
{
    std::mt19937 random(11);
    // Bytes drawn mostly from the ranges where UTF-8 sequences start and continue.
    const unsigned char pool[] = {'a',  '/',  '.',  0x80, 0x8f, 0x90, 0xa0, 0xbf, 0xc2, 0xc3, 0xdf, 0xe0,
                                  0xe6, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xfe, 0xff, 0x97, 0xa5, 0xb7, 0x9f};
    for (int n = 0; n < 20000; ++n) {
        QByteArray bytes;
        for (int k = int(random() % 9); k > 0; --k)
            bytes += char(pool[random() % sizeof pool]);
        const QString text = decodeFileNameBytes(bytes);
        ASSERT_EQ(encodeFileNameText(text), bytes) << bytes.toHex().constData();
        bool standIn = false;
        for (const QChar c : text)
            standIn = standIn || (c.unicode() >= fileNameByteFirst && c.unicode() <= fileNameByteLast);
        if (!standIn && !bytes.startsWith("\xef\xbb\xbf"))
            ASSERT_EQ(text, QString::fromUtf8(bytes)) << bytes.toHex().constData();
    }
}

TEST(fileNameCodec, InstalledItHoldsEveryNameWhileStreamsOfTextReadAsBefore)
{
    installFileNameCodec();
    installFileNameCodec();
    const QByteArray name("\xff\xfe"
                          "IMG_2600.jpg");
    const QString held = QFile::decodeName(name);
    EXPECT_EQ(held, decodeFileNameBytes(name));
    EXPECT_EQ(QFile::encodeName(held), name);
    EXPECT_EQ(QString::fromLocal8Bit("Müller_日本"), QString::fromUtf8("Müller_日本"));
    EXPECT_TRUE(fileNameHeldByToolkit(held));
    // A stream decodes as the toolkit's UTF-8 does: a stray byte is a replacement character.
    std::unique_ptr<QTextDecoder> decoder(QTextCodec::codecForLocale()->makeDecoder());
    EXPECT_EQ(decoder->toUnicode(QByteArray("a\xff")), codePoints({'a', 0xFFFD}));
    EXPECT_EQ(QTextCodec::codecForMib(106)->name(), QByteArray("UTF-8"));
}
