/*
 * Small Little CMS helpers: they read a profile's texts into Qt strings, turn the black-point
 * setting into transform flags, and supply the key and text of the forced-colour-space warning.
 * They keep no state and leave the profile open for its caller.
 */
#include "engine/image/colorManagement.h"

#include <QCoreApplication>
#include <QFile>

#include <vector>

namespace
{
QString profileText(cmsHPROFILE profile, cmsInfoType info)
{
    char text[64] = {};
    // At most 63 characters and a terminator fit, so longer texts are cut. The next line sets the
    // last byte to 0 so that fromLatin1 cannot read past the buffer.
    const cmsUInt32Number n = cmsGetProfileInfoASCII(profile, info, cmsNoLanguage, cmsNoCountry, text, sizeof text);
    text[sizeof text - 1] = 0;
    if (n == 0 || text[0] == 0)
        return QStringLiteral("-");
    return QString::fromLatin1(text);
}
} // namespace

QString profileDescription(cmsHPROFILE profile, QString *richText)
{
    const QString description = profileText(profile, cmsInfoDescription);
    if (richText)
        // The texts come from the profile file: never markup.
        *richText = "<b>" + description.toHtmlEscaped() + "</b><br>" +
                    profileText(profile, cmsInfoManufacturer).toHtmlEscaped() + "<br>" +
                    profileText(profile, cmsInfoModel).toHtmlEscaped() + "<br>" +
                    profileText(profile, cmsInfoCopyright).toHtmlEscaped();
    return description;
}

cmsUInt32Number colorTransformFlags(bool bpCompensation)
{
    return bpCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
}

const char *const forcedInputProfileId = "{4392907E-01D3-4791-8303-755278B3B191}";

QString forcedInputProfileWarning()
{
    // The photo list has always given this warning: its translation stays under the window's name.
    return QCoreApplication::translate(
        "colorManagement",
        "The photo's color space is forced. It's ok if it's intended. If not, please change the settings "
        "to use the photo's embedded color space (Settings->Color settings->Photo color space).");
}
