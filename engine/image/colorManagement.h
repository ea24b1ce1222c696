#pragma once

#include <QString>
#include <lcms2.h>

// Little CMS helpers of the project's colour management.

/// The profile's description; with richText also "<b>description</b><br>manufacturer<br>model<br>copyright",
/// each text at most 63 characters, "-" when missing.
QString profileDescription(cmsHPROFILE profile, QString *richText);

/// Transform flags of the colour settings: black-point compensation or none.
cmsUInt32Number colorTransformFlags(bool bpCompensation);

/// The "Don't show again" key and the text of the warning that the settings force the photos'
/// colour space instead of taking their embedded one.
extern const char *const forcedInputProfileId;
QString forcedInputProfileWarning();
