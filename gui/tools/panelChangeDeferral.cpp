#include "gui/tools/panelChangeDeferral.h"

#include "engine/core/processGlobals.h"

#include <QTimer>

namespace
{
constexpr int retryMs = 20;
/// Armed deferrals; only touched on the GUI thread.
int armedDeferrals = 0;
} // namespace

int panelChangeDeferral::waitingAnywhere()
{
    return armedDeferrals;
}

panelChangeDeferral::panelChangeDeferral(QObject *ownerArg, std::function<void(QObject *)> takeArg)
    : owner(ownerArg), take(std::move(takeArg))
{
}

panelChangeDeferral::~panelChangeDeferral()
{
    // The retry dies with its owner, of which this is a part.
    if (armed)
        --armedDeferrals;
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
    ++armedDeferrals;
    QTimer::singleShot(retryMs, owner, [this] { retry(); });
}

void panelChangeDeferral::retry()
{
    if (toneMappingBusy) {
        QTimer::singleShot(retryMs, owner, [this] { retry(); });
        return;
    }
    armed = false;
    --armedDeferrals;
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
