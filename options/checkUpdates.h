#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

/// A version number major.minor[.patch]; a missing patch counts as 0.
struct versionNumber_t {
    int major = 0, minor = 0, patch = 0;
    bool operator>(const versionNumber_t &o) const
    {
        if (major != o.major)
            return major > o.major;
        if (minor != o.minor)
            return minor > o.minor;
        return patch > o.patch;
    }
};

/// Largest reply body accepted, bytes.
constexpr qint64 updateReplyMaxBytes = 16384;

/// The request URL "https://<host>/vercheck/index3.php?ver=<ver>&sys=<sys>", every "+" of the query
/// sent as "%2B". host is a host name or address with an optional ":port" and nothing else; an
/// empty or malformed host gives an invalid URL (no check).
QUrl buildUpdateUrl(const QString &host, const QString &ver, const QString &sys);

/// Reads what the reply has into its "updateResponseData" property, keeping the body within
/// updateReplyMaxBytes; false (and the reply aborted, "updateResponseTooLarge" set) when it is or
/// becomes larger.
bool readCappedReply(QNetworkReply *reply);

/// Parses "major.minor" or "major.minor.patch" made of decimal digits only; false otherwise.
bool parseVersion(const QString &text, versionNumber_t &version);

/// The fields of a reply text of 16..4096 characters split at "#" (empty parts kept), or an empty
/// list for any other length.
QStringList updateReplyFields(const QString &text);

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
