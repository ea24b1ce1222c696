#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

/// Holds the control changes that reach a colour panel while a tone-mapping pass runs (the pass
/// reads the layer records, so they cannot be written then) and hands each control back to the
/// panel, once, when no pass runs any more. A dropped change would leave the picture on a value
/// that the panel no longer shows.
class panelChangeDeferral
{
  public:
    /// take is called on the GUI thread with each waiting control, in the order of their first change.
    panelChangeDeferral(QObject *owner, std::function<void(QObject *)> take);
    ~panelChangeDeferral();
    panelChangeDeferral(const panelChangeDeferral &) = delete;
    panelChangeDeferral &operator=(const panelChangeDeferral &) = delete;

    /// Remembers from (a control of the panel, or none) and looks again shortly.
    void defer(QObject *from);

    /// Deferrals of every panel that still hold a change back; one who waits for the picture to
    /// settle (a test) waits for none to remain.
    static int waitingAnywhere();

  private:
    void retry();

    QObject *owner;
    std::function<void(QObject *)> take;
    QList<QPointer<QObject>> waiting;
    bool withoutSender = false;
    bool armed = false;
};
