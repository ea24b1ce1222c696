#include "platform/displayProfile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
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
        const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, maxProfileBytes / 4,
                                              False, AnyPropertyType, &type, &format, &items, &remaining, &data);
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

QString displayIccProfilePath()
{
    const QByteArray profile = rootWindowProfile();
    if (profile.isEmpty())
        return {};
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return {};
    folder += "/Lumetra";
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + "/display.icc";
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == profile.size() && existing.readAll() == profile)
        return path;
    existing.close();
    // Replace in one step so that a reader never sees half a profile.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(profile) != profile.size() || !file.commit())
        return {};
    return path;
}
