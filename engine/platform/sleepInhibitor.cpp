#include "engine/platform/sleepInhibitor.h"

#include "engine/core/debugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

sleepInhibitor::~sleepInhibitor()
{
    release();
}

bool sleepInhibitor::acquire(const QString &why)
{
    if (fd >= 0)
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        lastError = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Lumetra") << why << QStringLiteral("block");
    // A short limit: a bus without logind must not hold up the start of the work.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        lastError = reply.error().message();
        return false;
    }
    // The reply's descriptor is closed with the reply; the inhibitor lasts as long as our copy.
    fd = ::dup(reply.value().fileDescriptor());
    if (fd < 0)
        lastError = QStringLiteral("descriptor not kept");
    return fd >= 0;
}

void sleepInhibitor::release()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
    logMessage("sleepInhibitor: released\n");
}
