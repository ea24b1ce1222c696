#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// FITS files written card by card, for tests of the FITS decoder, the FITS load options and the
// master-frame maker.

/// One 80-character header card (cut or padded with spaces).
QByteArray fitsCard(const QString &text);

/// A FITS file of `bitpix` 8, 16, 32 or -32 (any other writes -32 samples): the mandatory cards,
/// `extraCards`, `padCards` comment cards, END, then the values big-endian, planes one after
/// another; header and data padded to 2880 bytes.
QByteArray fitsFile(int bitpix, int width, int height, int planes, const std::vector<double> &values,
                    const QStringList &extraCards = {}, int padCards = 0);

/// A 16-bit FITS file with the values given unsigned (stored offset by 32768 as signed samples).
QByteArray fitsFile(int width, int height, int planes, const std::vector<int> &values, const QStringList &cards = {});
