#include "gui/tools/panelChangeDeferral.h"

#include "engine/core/processGlobals.h"

#include <QTimer>

namespace
{
constexpr int retryMs = 20;
}

panelChangeDeferral::panelChangeDeferral(QObject *ownerArg, std::function<void(QObject *)> takeArg)
    : owner(ownerArg), take(std::move(takeArg))
{
}

void panelChangeDeferral::defer(QObject *from)
{
    if (!from)
        withoutSender = true;
    else if (!waiting.contains(from))
        waiting.append(from);
    if (armed)
        return;
    armed = true;
    QTimer::singleShot(retryMs, owner, [this] { retry(); });
}

void panelChangeDeferral::retry()
{
    armed = false;
    if (toneMappingBusy) {
        armed = true;
        QTimer::singleShot(retryMs, owner, [this] { retry(); });
        return;
    }
    const QList<QPointer<QObject>> controls = waiting;
    const bool none = withoutSender;
    waiting.clear();
    withoutSender = false;
    // Each change starts its own pass; the ones after the first wait for it here again.
    for (const QPointer<QObject> &control : controls)
        if (control)
            take(control.data());
    if (none)
        take(nullptr);
}
