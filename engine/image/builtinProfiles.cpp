/*
 * Holds the primaries and gammas of the built-in RGB spaces, makes Little CMS profiles from them,
 * and finds or creates the matching profile files on disk. A request for a path goes through
 * builtinProfilePath, which looks in the program's folder, then in the user's, and only then has
 * makeBuiltinProfile build and write the file. The two folder overrides are the only mutable
 * state, and one mutex guards both.
 */
#include "engine/image/builtinProfiles.h"

#include "engine/core/debugLog.h"
#include "engine/platform/stagedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <vector>

namespace
{

// The eight numbers follow the order of colorSpacePrimaries_t::v, since colorSpacePrimaries copies
// them across by index.
struct spaceRow_t {
    double primaries[8];
    double gamma;
};

// Row 1 repeats row 0 so that a space number can be used directly as the index, with row 0 left
// for unknown numbers.
const spaceRow_t spaceTable[8] = {
    {{0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329}, 2.2}, // 0 and unknown: sRGB
    {{0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329}, 2.2},
    {{0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329}, 2.2},
    {{0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585}, 2.2},
    {{0.734699, 0.265301, 0.159597, 0.840403, 0.036598, 0.000105, 0.345704, 0.35854}, 1.8},
    {{0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767}, 1.8},
    {{0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767}, 1.8},
    {{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329}, 2.6},
};

// File names by input-profile index 1..7; the display codes 3 and 4 have profiles of their own.
const char *const inputProfileNames[8] = {nullptr,           "sRGB.icm",       "AdobeRGB1998.icc", "WideGamutRGB.icc",
                                          "ProPhotoRGB.icm", "ACES2065-1.icc", "ACEScg.icc",       "DCI-P3.icc"};

struct extraProfile_t {
    const char *fileName;
    double primaries[8];
    double gamma;
};

// Apple RGB and ColorMatch RGB are offered only as display profiles; their published primaries.
const extraProfile_t extraProfiles[2] = {
    {"AppleRGB.icc", {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 1.8},
    {"ColorMatchRGB.icc", {0.63, 0.34, 0.295, 0.605, 0.15, 0.075, 0.3457, 0.3585}, 1.8},
};

// Held only inside the four folder getters and setters. It is not recursive, so none of them may
// call another while holding it.
QMutex profileFolderMutex;
QString profileFolderOverride;
QString userProfileFolderOverride;

// The caller owns the returned profile. Each chromaticity gets a luminance Y of 1.0, because only
// x and y are given.
cmsHPROFILE profileFromPrimaries(const double *p, double gamma)
{
    cmsCIExyY white = {p[6], p[7], 1.0};
    cmsCIExyYTRIPLE primaries = {{p[0], p[1], 1.0}, {p[2], p[3], 1.0}, {p[4], p[5], 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    if (!curve)
        return nullptr;
    // One curve serves all three channels. The profile keeps its own copy, so the curve is freed
    // here whether or not the profile was made.
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

// Takes over the profile: it is closed here on success and on failure alike, so the caller must
// not use it afterwards. A null profile simply yields false, which lets callers pass the result of
// a create function unchecked.
bool writeProfileFile(cmsHPROFILE profile, const QString &path, const char *description)
{
    if (!profile)
        return false;
    // The description is not essential: if the text object cannot be allocated, the file is still
    // written.
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    if (mlu) {
        cmsMLUsetASCII(mlu, "en", "US", description);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    // The first call, without a buffer, only reports the size; the second one fills a buffer of
    // that size.
    cmsUInt32Number bytes = 0;
    bool ok = cmsSaveProfileToMem(profile, nullptr, &bytes) && bytes > 0;
    // This buffer has to live until the write returns, because fromRawData refers to the bytes
    // without copying them.
    std::vector<char> data(ok ? bytes : 0);
    ok = ok && cmsSaveProfileToMem(profile, data.data(), &bytes);
    cmsCloseProfile(profile);
    if (!ok)
        return false;
    // Another instance may make the same file at the same time: write aside and replace in one step.
    return stagedFile::writeWhole(path, QByteArray::fromRawData(data.data(), int(bytes)));
}

bool makeBuiltinProfile(const QString &fileName, const QString &path)
{
    // The name without its last extension becomes the profile description, for example
    // "ACES2065-1" for "ACES2065-1.icc".
    const QString base = QFileInfo(fileName).completeBaseName();
    // Starts at 1 because entry 0 of the name table is null.
    for (int index = 1; index <= 7; ++index)
        if (fileName == QLatin1String(inputProfileNames[index]))
            return writeProfileFile(createRgbProfile(index, false), path, base.toLatin1().constData());
    for (const extraProfile_t &extra : extraProfiles)
        if (fileName == QLatin1String(extra.fileName))
            return writeProfileFile(profileFromPrimaries(extra.primaries, extra.gamma), path,
                                    base.toLatin1().constData());
    return false;
}

} // namespace

void colorSpacePrimaries(int space, colorSpacePrimaries_t *primaries, double *gamma)
{
    // Numbers outside 1 to 7, negative ones included, fall back to row 0 and never index past the
    // table.
    const spaceRow_t &row = spaceTable[(space >= 1 && space <= 7) ? space : 0];
    if (primaries)
        for (int i = 0; i < 8; ++i)
            primaries->v[i] = row.primaries[i];
    if (gamma)
        *gamma = row.gamma;
}

cmsHPROFILE createRgbProfile(int space, bool linear)
{
    colorSpacePrimaries_t primaries;
    double gamma = 1.0;
    colorSpacePrimaries(space, &primaries, &gamma);
    if (linear)
        gamma = 1.0;
    return profileFromPrimaries(primaries.v, gamma);
}

cmsHPROFILE createLinearRgbProfile(int space)
{
    return createRgbProfile(space, true);
}

// These codes are not input-profile indices: 3 is Apple RGB here but Wide Gamut RGB there, and
// DCI-P3 is 5 here but 7 there.
QString displayProfileFileName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("sRGB.icm");
    case 2:
        return QStringLiteral("AdobeRGB1998.icc");
    case 3:
        return QStringLiteral("AppleRGB.icc");
    case 4:
        return QStringLiteral("ColorMatchRGB.icc");
    case 5:
        return QStringLiteral("DCI-P3.icc");
    default:
        return QString();
    }
}

QString inputProfileFileName(int index)
{
    if (index < 1 || index > 7)
        return QString();
    return QLatin1String(inputProfileNames[index]);
}

QString colorProfileFolder()
{
    // The lock lasts until the return value has been copied, so a setter on another thread cannot
    // change the text midway.
    QMutexLocker lock(&profileFolderMutex);
    if (!profileFolderOverride.isEmpty())
        return profileFolderOverride;
    return QCoreApplication::applicationDirPath() + "/color profiles";
}

void setColorProfileFolder(const QString &folder)
{
    QMutexLocker lock(&profileFolderMutex);
    profileFolderOverride = folder;
}

QString userColorProfileFolder()
{
    QMutexLocker lock(&profileFolderMutex);
    if (!userProfileFolderOverride.isEmpty())
        return userProfileFolderOverride;
    // This is only a path; the folder may not exist yet, and builtinProfilePath creates it before
    // writing.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/color profiles";
}

void setUserColorProfileFolder(const QString &folder)
{
    QMutexLocker lock(&profileFolderMutex);
    userProfileFolderOverride = folder;
}

QStringList builtinProfileFileNames()
{
    QStringList names;
    for (int index = 1; index <= 7; ++index)
        names << QLatin1String(inputProfileNames[index]);
    for (const extraProfile_t &extra : extraProfiles)
        names << QLatin1String(extra.fileName);
    return names;
}

bool writeBuiltinProfile(const QString &fileName, const QString &path)
{
    return makeBuiltinProfile(fileName, path);
}

QString builtinProfilePath(const QString &fileName)
{
    // The build puts the profiles beside the program. A copy that lacks them makes them there
    // when it may, else in the user's own data folder, so that a read-only installation still
    // has colour management.
    const QString programPath = colorProfileFolder() + "/" + fileName;
    // An existing file wins, whatever its content or name, so a name outside the built-in list is
    // also found if such a file is present.
    if (QFile::exists(programPath))
        return programPath;
    // The user's copy is looked for before anything is made, so once it exists a read-only program
    // folder causes no further write attempts.
    const QString userPath = userColorProfileFolder() + "/" + fileName;
    if (QFile::exists(userPath))
        return userPath;
    // Names that cannot be made stop here, before any folder is created or a failure is logged.
    if (!builtinProfileFileNames().contains(fileName))
        return programPath;
    // mkpath also succeeds when the folder already exists. If either the folder or the file fails,
    // control moves on to the user's folder.
    if (QDir().mkpath(colorProfileFolder()) && makeBuiltinProfile(fileName, programPath))
        return programPath;
    if (QDir().mkpath(userColorProfileFolder()) && makeBuiltinProfile(fileName, userPath))
        return userPath;
    logMessage("%s: cannot make '%s' in '%s' nor in '%s'\n", "builtinProfilePath", fileName.toUtf8().constData(),
               colorProfileFolder().toUtf8().constData(), userColorProfileFolder().toUtf8().constData());
    return programPath;
}
