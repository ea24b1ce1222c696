/*
 * Builds small FITS files in memory from a list of sample values. Both fitsFile overloads take
 * their header from fitsHeader, append the samples high byte first and fill the last block with
 * zeros. The number of values is not compared with the stated size, so the caller must keep the
 * two in step.
 */
#include "tests/support/fitsTestFile.h"

#include <cstdint>
#include <cstring>

QByteArray fitsCard(const QString &text)
{
    return text.leftJustified(80, ' ', true).toLatin1();
}

namespace
{

QByteArray fitsHeader(int bitpix, int width, int height, int planes, const QStringList &extraCards, int padCards)
{
    QByteArray f;
    f += fitsCard("SIMPLE  =                    T");
    f += fitsCard(QString("BITPIX  = %1").arg(bitpix, 20));
    // A single plane is written as a two-axis image, without an NAXIS3 card. Numbers are
    // right-aligned to end in column 30, like the T of SIMPLE.
    f += fitsCard(QString("NAXIS   = %1").arg(planes == 1 ? 2 : 3, 20));
    f += fitsCard(QString("NAXIS1  = %1").arg(width, 20));
    f += fitsCard(QString("NAXIS2  = %1").arg(height, 20));
    if (planes != 1)
        f += fitsCard(QString("NAXIS3  = %1").arg(planes, 20));
    for (const QString &c : extraCards)
        f += fitsCard(c);
    // Padding moves END further back: 36 cards fill a block, so three planes without extra cards
    // need 7, and a 30th padding card starts a second block.
    for (int i = 0; i < padCards; ++i)
        f += fitsCard("COMMENT padding");
    f += fitsCard("END");
    // The header is filled with spaces, while the data is filled with zero bytes.
    while (f.size() % 2880)
        f += ' ';
    return f;
}

} // namespace

QByteArray fitsFile(int bitpix, int width, int height, int planes, const std::vector<double> &values,
                    const QStringList &extraCards, int padCards)
{
    QByteArray f = fitsHeader(bitpix, width, height, planes, extraCards, padCards);
    for (double v : values) {
        uint8_t b[4];
        int n = 0;
        if (bitpix == 8) {
            b[0] = uint8_t(v);
            n = 1;
        } else if (bitpix == 16) {
            // Going through the signed type keeps negative values: -1 is stored as FF FF.
            const uint16_t u = uint16_t(int16_t(v));
            b[0] = uint8_t(u >> 8);
            b[1] = uint8_t(u);
            n = 2;
        } else {
            uint32_t u;
            if (bitpix == 32) {
                u = uint32_t(int32_t(v));
            } else {
                const float fl = float(v);
                // Takes the float's bit pattern, not its rounded value: 1.0 becomes 3F 80 00 00.
                std::memcpy(&u, &fl, 4);
            }
            b[0] = uint8_t(u >> 24);
            b[1] = uint8_t(u >> 16);
            b[2] = uint8_t(u >> 8);
            b[3] = uint8_t(u);
            n = 4;
        }
        f.append(reinterpret_cast<const char *>(b), n);
    }
    while (f.size() % 2880)
        f += char(0);
    return f;
}

QByteArray fitsFile(int width, int height, int planes, const std::vector<int> &values, const QStringList &cards)
{
    QByteArray f = fitsHeader(16, width, height, planes, cards, 0);
    for (int v : values) {
        // 0 is stored as 80 00, 32768 as 00 00 and 65535 as 7F FF. No card for this offset is
        // added here, so a caller who wants it declared passes it in `cards`.
        const uint16_t u = uint16_t(int16_t(v - 32768));
        f += char(u >> 8);
        f += char(u & 0xFF);
    }
    while (f.size() % 2880)
        f += char(0);
    return f;
}
