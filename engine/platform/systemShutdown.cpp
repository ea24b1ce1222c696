/*
 * Asks the system to power off, first through logind on the system bus and then, if that brings no
 * success, by running systemctl. A process-wide switch, read before either way is tried, turns
 * requests into a count and a log line. The switch and the counter are atomic, so threads can use
 * them without a lock.
 */
#include "engine/platform/systemShutdown.h"

#include "engine/core/debugLog.h"
#include "engine/platform/childProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<bool> &dryRunSwitch()
{
    // The environment is read once, at the first use of the switch; later changes to the variable
    // have no effect. Unset, "" and "0" give off, while "1" and even "false" give on.
    static std::atomic<bool> on{[] {
        const char *value = std::getenv("LUMETRA_SHUTDOWN_DRY_RUN");
        return value && *value && std::strcmp(value, "0") != 0;
    }()};
    return on;
}

std::atomic<int> dryRunRequests{0};

bool powerOffThroughLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false; // not interactive: no authentication dialog at the end of an unattended run
    // Waits at most 10 seconds. An error reply or a timeout is not a ReplyMessage, so both lead on
    // to systemctl.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool powerOffThroughSystemctl()
{
    childProcess process;
    if (!process.start(QStringLiteral("/usr/bin/systemctl"), {QStringLiteral("poweroff")}))
        return false;
    if (!process.waitForFinished(30000))
        return false;
    return process.exitStatus() == 0;
}
} // namespace

bool shutdownDryRun()
{
    return dryRunSwitch().load();
}

void setShutdownDryRun(bool on)
{
    dryRunSwitch().store(on);
}

int dryRunShutdownRequests()
{
    return dryRunRequests.load();
}

bool requestSystemShutdown()
{
    if (shutdownDryRun()) {
        ++dryRunRequests;
        logMessage("requestSystemShutdown: dry run, the system is left running\n");
        return true;
    }
    if (powerOffThroughLogind())
        return true;
    logMessage("requestSystemShutdown: logind refused or absent, trying systemctl\n");
    return powerOffThroughSystemctl();
}
