#pragma once

#include "engine/options/updateReply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

/// Largest reply body accepted, bytes.
constexpr qint64 updateReplyMaxBytes = 16384;

/// The request URL "https://<host>/vercheck/index3.php?email=&ver=<ver>&sys=<sys>", every "+" of
/// the query sent as "%2B". host is a host name or address with an optional ":port" and nothing
/// else; an empty or malformed host gives an invalid URL (no check).
QUrl buildUpdateUrl(const QString &host, const QString &ver, const QString &sys);

/// Reads what the reply has into its "updateResponseData" property, keeping the body within
/// updateReplyMaxBytes; false (and the reply aborted, "updateResponseTooLarge" set) when it is or
/// becomes larger.
bool readCappedReply(QNetworkReply *reply);

/// Asks the maker's endpoint which release is current and tells the user: the result dialog for a
/// newer version (or, when asked from the menu, also for this one) and a news text once per text.
class checkUpdates : public QObject
{
    Q_OBJECT
  public:
    /// parent receives every dialog and message box.
    explicit checkUpdates(QWidget *parent);

    /// Milliseconds after which a pending reply is aborted.
    int replyTimeoutMs = 15000;

  public slots:
    /// Starts a check; forceShow (the menu's check) reports failures and the up-to-date state.
    /// While a reply is pending it only makes that check forced.
    void doCheck(bool forceShow = true);
    void finishedSlot(QNetworkReply *reply);

  private:
    QNetworkAccessManager *manager = nullptr;
    QPointer<QNetworkReply> pending;
    bool force = false;
    QWidget *window = nullptr;
};
