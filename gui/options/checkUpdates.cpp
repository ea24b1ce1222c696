/*
 * Asks the update server over HTTPS whether a newer version exists and shows the answer. doCheck
 * builds the address, sends one request at a time and limits it in size and time; the reply's
 * signals collect its data, and finishedSlot parses it and opens the dialogs. The collected bytes
 * and the too-large mark are kept as properties of the reply, so they disappear with it. The force
 * flag decides whether a failure or an unchanged version is reported to the user or passes
 * silently.
 */
#include "gui/options/checkUpdates.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/version.h"
#include "gui/options/checkUpdatesDialog.h"
#include "gui/ui/styledMessageBox.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUrlQuery>
#include <QWidget>

namespace
{
const char *dataProperty = "updateResponseData";
const char *tooLargeProperty = "updateResponseTooLarge";
const char *timerName = "updateResponseTimer";

void errorBox(QWidget *parent, const QString &text)
{
    styledMessageBox box(parent, mbError, text, mbOk);
    box.exec();
}
} // namespace

QUrl buildUpdateUrl(const QString &host, const QString &ver, const QString &sys)
{
    // Only a bare authority is accepted: whatever else a stored host holds (a scheme, a path, user
    // information) could turn the check into a request somewhere else, or into plain HTTP.
    static const QRegularExpression authority("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$");
    // A name with a port such as ":8443" passes, while any "/" or "@" fails. The pattern checks
    // only the number of digits, so port 70000 gets through here and is turned down by QUrl below.
    if (!authority.match(host).hasMatch())
        return QUrl();
    QUrl url("https://" + host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != "https")
        return QUrl();
    url.setPath("/vercheck/index3.php");
    QUrlQuery query;
    // The endpoint expects the three items in this order; no address of the user is sent.
    query.addQueryItem("email", QLatin1String(""));
    query.addQueryItem("ver", ver);
    query.addQueryItem("sys", sys);
    QString encoded = query.query(QUrl::FullyEncoded);
    // QUrlQuery leaves a plus sign as it is, but servers commonly read it as a space in a query.
    // "a+b" is therefore sent as "a%2Bb".
    encoded.replace("+", "%2B");
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

bool readCappedReply(QNetworkReply *reply)
{
    if (reply->property(tooLargeProperty).toBool())
        return false;
    QByteArray data = reply->property(dataProperty).toByteArray();
    // What may still be read under the cap: with 100 bytes of it left, 100 waiting bytes are taken
    // and 101 end the transfer.
    const qint64 room = updateReplyMaxBytes - data.size();
    if (reply->bytesAvailable() > room) {
        // Set before abort, because abort can emit finished at once and finishedSlot reads this
        // mark.
        reply->setProperty(tooLargeProperty, true);
        reply->abort();
        return false;
    }
    data += reply->read(room);
    reply->setProperty(dataProperty, data);
    return true;
}

checkUpdates::checkUpdates(QWidget *parent) : QObject(parent), window(parent) {}

void checkUpdates::doCheck(bool forceShow)
{
    if (pending) {
        // A second call starts no new request, but a forced one makes the running check report its
        // result. An unforced call never takes that back.
        force = force || forceShow;
        return;
    }
    force = forceShow;
    const QString host = settingsStore ? settingsStore->misc.updateHost : QString();
    const QString sys = settingsStore ? settingsStore->osName : QSysInfo::prettyProductName();
    const QUrl url = buildUpdateUrl(host, LUMETRA_VERSION, sys);
    if (!url.isValid()) {
        // An empty host turns the check off; a malformed one is never asked.
        logMessage("Update check: no valid update host set\n");
        if (force && host.isEmpty()) {
            styledMessageBox box(window, mbInformation,
                                 tr("Checking for updates is turned off (no update server is set)."), mbOk);
            box.exec();
        } else if (force)
            errorBox(window, tr("Cannot check for updates due to network connection or server problem."));
        return;
    }
    // The network manager starts the toolkit's network machinery (threads, interface polling), so
    // it is made on the first check instead of with every window.
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        connect(manager, &QNetworkAccessManager::finished, this, &checkUpdates::finishedSlot);
    }
    QNetworkRequest request(url);
    // Redirects are followed, but not from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    pending = reply;
    // One byte above the cap, so that an oversized reply can show itself even when nothing has
    // been read yet; with a buffer of exactly the cap, the waiting bytes could not exceed the
    // room.
    reply->setReadBufferSize(updateReplyMaxBytes + 1);
    connect(reply, &QNetworkReply::readyRead, reply, [reply]() { readCappedReply(reply); });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply]() {
        if (reply->property(tooLargeProperty).toBool() || reply->isFinished())
            return;
        // A declared length above the cap ends the transfer before the body is read. A reply
        // without this header is still caught by the count in readCappedReply.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > updateReplyMaxBytes) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
    // The timer belongs to the reply and is deleted with it. It is not restarted when data
    // arrives, so it limits the whole transfer, and a slow but steady reply is aborted too.
    auto *timer = new QTimer(reply);
    timer->setObjectName(timerName);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(replyTimeoutMs);
}

void checkUpdates::finishedSlot(QNetworkReply *reply)
{
    // Cleared before any box opens: the boxes run their own event loop, and a check asked for
    // meanwhile would otherwise be taken as still running.
    if (reply == pending)
        pending = nullptr;
    if (auto *timer = reply->findChild<QTimer *>(timerName))
        timer->stop();
    // Deletion waits for the event loop, so the reply can still be read below, and every return
    // path is covered.
    reply->deleteLater();

    // Picks up the bytes that arrived after the last readyRead. It has to run before the next
    // test, since it may set the too-large mark itself.
    const bool ok = reply->error() == QNetworkReply::NoError && readCappedReply(reply);
    if (reply->error() != QNetworkReply::NoError || reply->property(tooLargeProperty).toBool()) {
        logMessage("Update check failed: %s\n", reply->errorString().toUtf8().constData());
        if (force)
            errorBox(window, tr("Cannot check for updates due to network connection or server problem."));
        return;
    }
    updateReply_t received;
    versionNumber_t own;
    if (!ok || !parseUpdateReply(reply->property(dataProperty).toByteArray(), received) ||
        !parseVersion(LUMETRA_VERSION, own)) {
        if (force)
            errorBox(window, tr("Unable to check for updates."));
        return;
    }
    const versionNumber_t &v = received.version;
    logMessage("VERSION      = %d.%d.%d\n", v.major, v.minor, v.patch);
    logMessage("THIS_VERSION = %d.%d.%d\n", own.major, own.minor, own.patch);

    // A newer version opens the dialog even in an unforced check; a forced one opens it for an
    // equal or older version too.
    if (v > own || force) {
        checkUpdatesDialog dialog(window, this);
        dialog.setVersionInfo(received.versionText, received.releaseDate, received.description);
        dialog.exec();
    }

    const QString &news = received.news;
    // News is independent of the version and of force: it appears once, and again only when its
    // text differs from the last one shown.
    if (!news.isEmpty() && settingsStore && news != settingsStore->misc.lastShownNews) {
        // The paragraph marks it as rich text, in which the news shows as it stands.
        styledMessageBox box(window, mbInformation, "<p>" + replyTextAsHtml(news) + "</p>", mbOk);
        box.exec();
        settingsStore->misc.lastShownNews = news;
    }
}
