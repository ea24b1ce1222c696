/*
 * Collects the version numbers of the libraries in use into one text, decoding those that come as
 * packed integers. A library without a version shows as a dash.
 */
#include "engine/options/libraryVersions.h"

#include "engine/input/openExrModule.h"

#include <jxl/decode.h>
#include <lcms2.h>
#include <libraw/libraw.h>
#include <openjpeg.h>

const QString libraryNotLinked = QString::fromUtf8("\u2013");

QString lcmsVersionText(int encoded)
{
    return QString::asprintf("%d.%d.%d", encoded / 1000, (encoded % 1000) / 10, encoded % 10);
}

QString jxlVersionText(uint32_t version)
{
    if (version == 0)
        return libraryNotLinked;
    // The two lower parts take three decimal digits each: 11002 gives 0, 11 and 2, so "0.11.2".
    return QString("%1.%2.%3").arg(version / 1000000).arg((version % 1000000) / 1000).arg(version % 1000);
}

QString libraryVersionsText(const QString &versionsTitle, const QString &exiftoolVersion,
                            const QString &lensfunDbVersion)
{
    char exr[32] = {};
    // OpenEXR is asked through its module, which fills the buffer; a failed call puts the dash in
    // the line and leaves the other versions unaffected.
    const QString exrVersion = lumetraExrLibraryVersion(exr, sizeof(exr)) ? QString::fromLatin1(exr) : libraryNotLinked;
    // The Ultra HDR library is not part of this program.
    return versionsTitle +
           QString(":\nQt: %1, LIBRAW: %2, Exiftool: %3, Lensfun DB: %4,\nLCMS: %5, OpenEXR: %6, OpenJPEG: %7\nJPEG "
                   "XL: %8, UltraHDR: %9")
               .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(libraw_version()), exiftoolVersion,
                    lensfunDbVersion, lcmsVersionText(cmsGetEncodedCMMversion()), exrVersion,
                    QString::fromLatin1(opj_version()), jxlVersionText(JxlDecoderVersion()), libraryNotLinked);
}
