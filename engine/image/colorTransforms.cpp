/*
 * Builds, publishes and deletes the nine transforms as one set. create drops the old set, tries
 * the given profiles, falls back to the built-in ones if any transform fails, and raises the ready
 * flag last. Code on other threads should therefore test ready() before it reads a handle.
 */
#include "engine/image/colorTransforms.h"

#include "engine/core/debugLog.h"
#include "engine/core/sharedHelpers.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/colorManagement.h"
#include "engine/image/parallelPixels.h"

colorTransforms::~colorTransforms()
{
    deleteAll();
}

void colorTransforms::deleteAll()
{
    // Each handle is reset to null after deletion, so a second call, such as the destructor's
    // after clear, does nothing.
    for (cmsHTRANSFORM &handle : handles) {
        if (handle)
            cmsDeleteTransform(handle);
        handle = nullptr;
    }
}

void colorTransforms::clear()
{
    // The flag drops before any handle is deleted, so a later ready() does not announce a set that
    // is being taken apart.
    isReady.store(false, std::memory_order_release);
    same = false;
    bool any = false;
    for (cmsHTRANSFORM handle : handles)
        any = any || handle;
    if (!any)
        return;
    logMessage("Deleting profile transforms\n");
    deleteAll();
}

bool colorTransforms::build(cmsHPROFILE input, cmsHPROFILE display, cmsHPROFILE srgb, cmsHPROFILE adobeRgb,
                            cmsHPROFILE wideGamut, cmsHPROFILE proPhoto, cmsUInt32Number intent, cmsUInt32Number flags)
{
    // The order must match slot_t: jobs[k] fills handles[k], and the accessors read by slot name.
    // Both sides of a transform share one pixel layout.
    const struct {
        cmsHPROFILE from, to;
        cmsUInt32Number format;
    } jobs[slotCount] = {
        {input, display, TYPE_RGB_8},   {input, display, TYPE_RGBA_8},   {input, display, TYPE_RGBA_16},
        {input, display, TYPE_BGRA_8},  {display, input, TYPE_RGB_8},    {input, srgb, TYPE_RGB_16},
        {input, adobeRgb, TYPE_RGB_16}, {input, wideGamut, TYPE_RGB_16}, {input, proPhoto, TYPE_RGB_16}};
    // Little CMS spends tens of milliseconds optimising each transform, and they do not depend on
    // one another: they are made side by side (it locks its reads of a shared profile).
    parallelBands(slotCount, slotCount, [&](int, int64_t first, int64_t end) {
        // Each index writes only its own handle, so the bands need no lock among themselves.
        for (int64_t k = first; k < end; ++k)
            handles[k] = cmsCreateTransform(jobs[k].from, jobs[k].format, jobs[k].to, jobs[k].format, intent, flags);
    });
    // One missing transform discards the other eight as well, which keeps the set complete or
    // empty.
    for (cmsHTRANSFORM handle : handles)
        if (!handle) {
            deleteAll();
            return false;
        }
    return true;
}

bool colorTransforms::create(cmsHPROFILE input, cmsHPROFILE display, cmsHPROFILE srgb, cmsHPROFILE adobeRgb,
                             cmsHPROFILE wideGamut, cmsHPROFILE proPhoto, cmsUInt32Number intent, cmsUInt32Number flags)
{
    logMessage("Creating color profile transform...\n");
    clear();
    profileDescription(input, &inputInfo);
    profileDescription(display, &displayInfo);
    logMessage("- in:  %s\n", inputInfo.toUtf8().constData());
    logMessage("- out: %s\n", displayInfo.toUtf8().constData());
    const bool sameSpace = inputInfo == displayInfo;
    logMessage("  the same? %d\n", sameSpace ? 1 : 0);

    bool ok = build(input, display, srgb, adobeRgb, wideGamut, proPhoto, intent, flags);
    if (!ok) {
        const QString srgbPath = builtinProfilePath("sRGB.icm");
        // The display profile is replaced by sRGB too, and each role gets a handle of its own. The
        // stored descriptions stay those of the requested profiles.
        cmsHPROFILE fallback[6] = {loadIccProfile(srgbPath),
                                   loadIccProfile(srgbPath),
                                   loadIccProfile(srgbPath),
                                   loadIccProfile(builtinProfilePath("AdobeRGB1998.icc")),
                                   loadIccProfile(builtinProfilePath("WideGamutRGB.icc")),
                                   loadIccProfile(builtinProfilePath("ProPhotoRGB.icm"))};
        ok = true;
        for (cmsHPROFILE profile : fallback)
            ok = ok && profile;
        ok = ok && build(fallback[0], fallback[1], fallback[2], fallback[3], fallback[4], fallback[5], intent, flags);
        // The transforms do not need their profiles once made, so these are closed whether or not
        // the build succeeded.
        for (cmsHPROFILE profile : fallback)
            if (profile)
                cmsCloseProfile(profile);
    }
    if (!ok)
        return false;
    logMessage("Color profile transform generated.\n");
    same = sameSpace;
    // The release store comes last: a thread that sees ready() as true also sees the handles and
    // the same flag written before it.
    isReady.store(true, std::memory_order_release);
    return true;
}
