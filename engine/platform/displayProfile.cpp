#include "engine/platform/displayProfile.h"
#include "engine/platform/stagedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// Real display profiles are a few kilobytes; anything beyond this is not a profile we want to copy.
constexpr long maxProfileBytes = 16L * 1024 * 1024;
// Smallest ICC profile: the 128-byte header plus the tag count.
constexpr long minProfileBytes = 132;

QByteArray rootWindowProfile()
{
    // Only the xcb platform talks to an X server; offscreen, Wayland and others have no root window.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    QByteArray profile;
    const Atom atom = XInternAtom(display, "_ICC_PROFILE", True);
    if (atom != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char *data = nullptr;
        const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, maxProfileBytes / 4, False,
                                              AnyPropertyType, &type, &format, &items, &remaining, &data);
        // 8-bit items are bytes; a property longer than the limit (remaining > 0) is refused.
        if (status == Success && data && format == 8 && remaining == 0 && items >= (unsigned long)minProfileBytes)
            profile = QByteArray(reinterpret_cast<const char *>(data), int(items));
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return profile;
}
} // namespace

QString cacheDisplayProfile(const QByteArray &profile, const QString &folder)
{
    // The file is named by its contents: a changed profile gets a new path, which the settings
    // read takes for a newly reported display profile, as a new path from the system would be.
    const QStringList stale = QDir(folder).entryList({"display-*.icc"}, QDir::Files | QDir::Hidden);
    QString keep;
    if (!profile.isEmpty() && !folder.isEmpty() && QDir().mkpath(folder)) {
        const QString name =
            "display-" +
            QString::fromLatin1(QCryptographicHash::hash(profile, QCryptographicHash::Sha256).toHex().left(16)) +
            ".icc";
        const QString path = folder + "/" + name;
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.size() == profile.size() && existing.readAll() == profile) {
            keep = name;
        } else {
            existing.close();
            // Replace in one step so that a reader never sees half a profile.
            if (stagedFile::writeWhole(path, profile))
                keep = name;
        }
    }
    // A profile that is gone or replaced leaves no file behind that could still be taken for it.
    for (const QString &name : stale)
        if (name != keep)
            QFile::remove(folder + "/" + name);
    return keep.isEmpty() ? QString() : folder + "/" + keep;
}

QString displayIccProfilePath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return cacheDisplayProfile(rootWindowProfile(), cache.isEmpty() ? QString() : cache + "/Lumetra");
}
