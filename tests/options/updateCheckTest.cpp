/*
 * Tests the update check from the version text and the request address up to the dialogs a user
 * sees. The fixture makes a certificate, trusts it for this process, starts a local HTTPS server
 * and writes its address into the registry before the checker is built. A test sets the server's
 * response and calls check(), which starts the requests, closes whatever opens and returns a list
 * of what was shown. Dialogs run modally inside the handling of the reply, so a timer closes them
 * while check() waits.
 */
#include "tests/options/optionsTestSupport.h"

#include "gui/options/checkUpdates.h"
#include "gui/options/checkUpdatesDialog.h"

#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTextDocument>
#include <QUrlQuery>

#include <functional>

namespace
{
/// An HTTPS server on 127.0.0.1 with a certificate made for the test: it answers every request
/// with `response` (a whole HTTP reply), or never when it is empty.
class localHttpsServer : public QTcpServer
{
  public:
    localHttpsServer(const QSslCertificate &certificate, const QSslKey &key) : certificate(certificate), key(key)
    {
        // No port is named, so the system picks a free one; the fixture reads it from serverPort()
        // afterwards.
        listen(QHostAddress::LocalHost);
    }
    // Read when a request is complete, not when the connection opens, so a test can change it
    // between checks on the same server.
    QByteArray response;
    QStringList requestLines;

  protected:
    // Replaces the plain socket QTcpServer would make by one that can speak TLS on the same
    // descriptor. The server is its parent, so sockets still open go away with it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        // Certificate and key have to be in place before startServerEncryption(), as the handshake
        // presents them to the client.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // A request may arrive in several pieces, so they are gathered here. The buffer belongs to
        // the connection and is freed when its socket is destroyed.
        auto *received = new QByteArray;
        connect(socket, &QObject::destroyed, [received]() { delete received; });
        connect(socket, &QSslSocket::readyRead, [this, socket, received]() {
            *received += socket->readAll();
            // An empty line ends the headers, and a GET request has no body, so the request is
            // complete at this point.
            if (!received->contains("\r\n\r\n"))
                return;
            requestLines.append(QString::fromLatin1(received->left(received->indexOf("\r\n"))));
            // Emptied once the request is recorded, so that further data on this connection cannot
            // record the same line twice.
            received->clear();
            // With an empty response the socket simply stays open, which is how a silent server is
            // played.
            if (!response.isEmpty()) {
                socket->write(response);
                // Closes only after the waiting data has been written, so the reply is not cut
                // short.
                socket->disconnectFromHost();
            }
        });
        socket->startServerEncryption();
    }

  private:
    QSslCertificate certificate;
    QSslKey key;
};

// Builds a whole reply around the body. Without the length header the client cannot know the size
// in advance and learns it only as the data comes in; the closed connection marks the end.
QByteArray httpReply(const QByteArray &body, bool withLength = true)
{
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
    if (withLength)
        reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return reply + "\r\n" + body;
}

/// The text a label shows, as a reader sees it.
QString shownText(const QLabel *label)
{
    // Follows the label's own rule: plain text stands as it is, and automatic text counts as plain
    // unless it looks like markup. In plain text "&amp;" stays "&amp;"; as rich text it would read
    // "&".
    if (label->textFormat() == Qt::PlainText ||
        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

/// Pixels of a pure red, the colour of the picture a hostile reply names.
int redPixels(const QImage &image)
{
    // The limits leave room for slightly blended edges. Pure red (255, 0, 0) counts, while white
    // (255, 255, 255) fails on green and blue.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                ++count;
        }
    return count;
}

// Gives each test its own server, certificate and checker. If SetUp skips half-way, gtest still
// calls TearDown, which therefore has to cope with members that were never set.
class updateCheck : public optionsFixture
{
  protected:
    void SetUp() override
    {
        // Goes first, because it creates the scratch folder for the certificate files and switches
        // to the private registry.
        optionsFixture::SetUp();
        // QSignalSpy stores the signal's arguments as variants, so the reply pointer type of
        // finished() must be registered before a spy is made.
        qRegisterMetaType<QNetworkReply *>();
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "the toolkit has no TLS support here";
        // A self-signed certificate for 127.0.0.1, trusted by this test program only.
        const QString dir = root;
        // The client compares the host it asked for with the certificate, so the address is
        // entered as an IP alternative name. The key is written without a passphrase, so it can be
        // loaded without asking for one.
        if (!runCommand("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem",
                                    "-out", dir + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1"}))
            GTEST_SKIP() << "openssl could not make a test certificate";
        QFile certFile(dir + "/cert.pem"), keyFile(dir + "/key.pem");
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        savedConfiguration = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusted = savedConfiguration;
        // The certificate is signed by itself, so adding it to the authorities is what lets the
        // client accept the connection.
        trusted.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusted);
        server.reset(new localHttpsServer(certificate, key));
        ASSERT_TRUE(server->isListening());
        startStore({{"Misc/UpdateHost", QString("127.0.0.1:%1").arg(server->serverPort())}});
        // Fixed so that the request line is the same on every machine; the blank and the plus sign
        // also show how the name is encoded.
        store->osName = "Debian 12+";
        window.reset(new QWidget);
        checker = new checkUpdates(window.get());
    }
    void TearDown() override
    {
        // The window goes before the server and the store, both of which are still there while it
        // is destroyed.
        window.reset();
        server.reset();
        // Null means that SetUp skipped before it changed the default, so there is nothing to put
        // back.
        if (!savedConfiguration.isNull())
            QSslConfiguration::setDefaultConfiguration(savedConfiguration);
        optionsFixture::TearDown();
    }

    /// Runs checks (force flags in order, all started before any reply) and collects what was shown;
    /// onShown sees every dialog and box before it is closed.
    QStringList check(std::initializer_list<bool> forces, int timeoutMs = 120000,
                      const std::function<void(QWidget *)> &onShown = {})
    {
        QStringList seen;
        QTimer watcher;
        watcher.setInterval(20);
        // Runs in whatever event loop is active, including that of a modal dialog, so it can close
        // windows while the code that opened them is still waiting.
        QObject::connect(&watcher, &QTimer::timeout, [&seen, &onShown]() {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                // Closed windows may stay among the top-level widgets for a while; passing over
                // invisible ones keeps them from being recorded again.
                if (!w->isVisible())
                    continue;
                if (onShown && (qobject_cast<checkUpdatesDialog *>(w) || qobject_cast<styledMessageBox *>(w)))
                    onShown(w);
                if (auto *dialog = qobject_cast<checkUpdatesDialog *>(w)) {
                    QStringList lines;
                    // The labels are listed in this fixed order, so the expected texts do not
                    // depend on the layout. isVisibleTo() asks whether a label would show along
                    // with its dialog.
                    for (QLabel *l : {dialog->newVersionLabel, dialog->upToDateLabel, dialog->versionLabel,
                                      dialog->descriptionLabel, dialog->downloadLabel, dialog->historyLabel})
                        if (l->isVisibleTo(dialog))
                            lines.append(l == dialog->newVersionLabel    ? "new"
                                         : l == dialog->upToDateLabel    ? "up to date"
                                         : l == dialog->versionLabel     ? "version"
                                         : l == dialog->descriptionLabel ? "description"
                                         : l == dialog->downloadLabel    ? "download"
                                                                         : "history");
                    seen.append("dialog: " + lines.join(", "));
                    // Closing lets the waiting slot go on, possibly to a news box, which a later
                    // tick then records after the dialog.
                    dialog->closeButton->click();
                } else if (auto *box = qobject_cast<styledMessageBox *>(w)) {
                    seen.append("box: " + shownText(box->textLabel));
                    box->pbOk->click();
                }
            }
        });
        watcher.start();
        std::unique_ptr<QSignalSpy> finished;
        // No event loop runs between these calls, so a reply cannot be handled before the last
        // check has been started.
        for (bool force : forces) {
            checker->doCheck(force);
            // The network manager comes into being with the first check, so there is nothing to
            // spy on earlier. One spy is enough, as the checks of one call are expected to share a
            // request.
            if (!finished)
                finished.reset(
                    new QSignalSpy(checker->findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished));
        }
        // The finishing slot shows its dialogs modally and returns once they are answered: the spy,
        // connected after it, hears of the reply only then.
        (void)QTest::qWaitFor([&] { return !finished->isEmpty(); }, timeoutMs);
        return seen;
    }

    std::unique_ptr<localHttpsServer> server;
    std::unique_ptr<QWidget> window;
    checkUpdates *checker = nullptr;
    QSslConfiguration savedConfiguration;
};

const QString networkMessage = "box: Cannot check for updates due to network connection or server problem.";
const QString unableMessage = "box: Unable to check for updates.";
} // namespace

// Parts are compared as numbers: 3.3 is older than 3.20 because 3 < 20, although it would sort
// later as text. Two or three parts are accepted, and a letter, a sign or an empty part makes the
// text invalid.
TEST(updateVersions, partsCompareAsNumbers)
{
    const struct {
        const char *text;
        bool parses;
        bool newerThanOwn;
    } cases[] = {{"3.20", true, false},      {"3.3", true, false},    {"3.20.1", true, true}, {"3.21", true, true},
                 {"4.0", true, true},        {"3.20b", false, false}, {"3", false, false},    {"3..1", false, false},
                 {"3.20.1.1", false, false}, {"-3.20", false, false}};
    versionNumber_t own;
    ASSERT_TRUE(parseVersion("3.20", own));
    for (const auto &c : cases) {
        versionNumber_t v;
        EXPECT_EQ(parseVersion(c.text, v), c.parses) << c.text;
        // The order is checked only for texts that were parsed, as a failed parse gives no version
        // to compare.
        if (c.parses)
            EXPECT_EQ(v > own, c.newerThanOwn) << c.text;
    }
}

// The configured host may carry a port but nothing else. The plus sign in the system name must be
// sent as %2B, since a server reading form data would take a bare one for a blank.
TEST(updateUrl, httpsOnlyWithABareHost)
{
    const QUrl url = buildUpdateUrl("lumetra.app", "3.20", "Debian GNU/Linux 12 (bookworm)+x");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "lumetra.app");
    EXPECT_EQ(url.path(), "/vercheck/index3.php");
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).startsWith("email=&ver=3.20&sys="))
        << url.query(QUrl::FullyEncoded).toStdString();
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains("sys=Debian%20GNU/Linux%2012%20(bookworm)%2Bx"))
        << url.query(QUrl::FullyEncoded).toStdString();
    // A scheme, a path, a user name, a malformed port or a query in the host, as well as an empty
    // host, has to give an invalid address rather than a request to somewhere else.
    for (const char *host :
         {"", "http://lumetra.app", "lumetra.app/evil", "user@lumetra.app", "lumetra.app:99999x", "lumetra.app?x=1"})
        EXPECT_FALSE(buildUpdateUrl(host, "3.20", "x").isValid()) << host;
    EXPECT_EQ(buildUpdateUrl("127.0.0.1:8443", "3.20", "x").port(), 8443);
}

TEST_F(updateCheck, repliesAndWhatTheUserSees)
{
    // The fields are separated by "#": after the first come the version, the date and the
    // description.
    const QByteArray newer = "x#3.21#01.2027#Faster merging#";
    const QByteArray same = "x#3.20#11.2026#Nothing new#";
    // Fills the description up to the largest accepted length: the start has 15 characters, 4080
    // times "d" and the closing "#" follow, and 15 + 4080 + 1 = 4096. One more character makes the
    // 4097 that must be refused.
    QByteArray exact4096 = "x#3.21#01.2027#";
    exact4096 += QByteArray(4096 - exact4096.size() - 1, 'd') + "#";
    const QByteArray over4096 = exact4096 + "d";
    // The same reply is often tried both ways: a forced check reports the result in any case,
    // while an automatic one keeps quiet about an unchanged version or an unusable reply.
    const struct {
        const char *name;
        QByteArray response;
        bool force;
        QStringList seen;
    } cases[] = {
        {"newer, automatic", httpReply(newer), false, {"dialog: new, version, description, download, history"}},
        {"same, automatic", httpReply(same), false, {}},
        {"same, forced", httpReply(same), true, {"dialog: up to date, version"}},
        {"4096 characters", httpReply(exact4096), false, {"dialog: new, version, description, download, history"}},
        {"4097 characters", httpReply(over4096), true, {unableMessage}},
        {"4097 characters, automatic", httpReply(over4096), false, {}},
        {"too short", httpReply("x#3.21#a#b#"), true, {unableMessage}},
        {"bad version", httpReply("x#3.21b#01.2027#Faster#"), true, {unableMessage}},
        {"body above 16384 bytes", httpReply(QByteArray(20000, 'x'), false), true, {networkMessage}},
        {"server error",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         true,
         {networkMessage}},
    };
    for (const auto &c : cases) {
        server->response = c.response;
        EXPECT_EQ(check({c.force}), c.seen) << c.name;
    }
    // An empty address, the version and the system's name are sent, over the encrypted connection.
    ASSERT_FALSE(server->requestLines.isEmpty());
    // The first request is representative, since host, version and system name do not change
    // between the cases. "Debian 12+" becomes "Debian%2012%2B".
    const QString request = server->requestLines.first();
    EXPECT_EQ(request, "GET /vercheck/index3.php?email=&ver=3.20&sys=Debian%2012%2B HTTP/1.1");
}

TEST_F(updateCheck, hugeAnnouncedBodyIsAbortedAtTheHeaders)
{
    // The server announces 20 MB and sends nothing more, and the reply's own time-out lies beyond
    // the check's wait: only the header can end the request.
    server->response = "HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n";
    // 24 hours are 86,400,000 ms, far more than the 120,000 ms that check() waits, so this
    // time-out cannot be what ends the request.
    checker->replyTimeoutMs = 24 * 3600 * 1000;
    EXPECT_EQ(check({true}), QStringList{networkMessage});
    // A single request line shows that the aborted request was not tried again.
    EXPECT_EQ(server->requestLines.size(), 1);
}

TEST_F(updateCheck, silentServerTimesOut)
{
    // The reply's time-out is brought forward once the server holds the request: the check then
    // ends by the time-out alone, however long the connection took to come up.
    checker->replyTimeoutMs = 24 * 3600 * 1000;
    // An empty response makes the server take the request and then keep the connection open
    // without a word.
    server->response.clear();
    QTimer bringForward;
    QObject::connect(&bringForward, &QTimer::timeout, [&] {
        auto *timeout = checker->findChild<QTimer *>("updateResponseTimer");
        // The request must have reached the server and the time-out must be running; otherwise
        // shortening it would test a connection that never came up.
        if (server->requestLines.size() == 1 && timeout && timeout->isActive()) {
            // Zero makes the timer fire as soon as the event loop gets to it. The helper then
            // stops, so it does not restart the timer again and again.
            timeout->start(0);
            bringForward.stop();
        }
    });
    bringForward.start(20);
    EXPECT_EQ(check({true}), QStringList{networkMessage});
    EXPECT_EQ(server->requestLines.size(), 1);
}

// The second call finds a request under way and joins it, but its force flag still counts: the
// automatic check alone would have shown nothing for an unchanged version.
TEST_F(updateCheck, twoClicksSendOneRequestAndTheSecondForces)
{
    server->response = httpReply("x#3.20#11.2026#Nothing new#");
    EXPECT_EQ(check({false, true}), QStringList{"dialog: up to date, version"});
    EXPECT_EQ(server->requestLines.size(), 1);
}

TEST_F(updateCheck, newsIsShownOncePerText)
{
    // The fifth field carries the news. As "#" separates the fields, a "#" inside the text is sent
    // as %HASH% and put back before it is shown.
    server->response = httpReply("x#3.20#11.2026#Nothing new#a%HASH%b news#");
    EXPECT_EQ(check({false}), QStringList{"box: a#b news"});
    EXPECT_EQ(store->misc.lastShownNews, "a#b news");
    // The same text arrives again and matches lastShownNews, so nothing opens.
    EXPECT_EQ(check({false}), QStringList{});
}

TEST_F(updateCheck, replyTextIsShownAsItStandsAndNamesNoFile)
{
    // A picture tag in a reply would make the label read the file it names (a device such as
    // /dev/zero without end); a red picture stands in for that file here.
    const QString picture = root + "/red.png";
    QImage red(48, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    // The tag names a file that exists and can be loaded, so a label that treated the reply as
    // markup would really show red.
    const QByteArray tag = "<img src=" + picture.toUtf8() + ">";
    const struct {
        const char *name;
        QByteArray reply;
        QStringList seen;
    } cases[] = {
        {"news only, no newer version",
         "x#3.20#11.2026#Nothing#" + tag + " news &amp; more#",
         {"box: " + QString::fromUtf8(tag) + " news &amp; more"}},
        {"newer version with markup everywhere",
         "x#3.21#" + tag + "#<b>" + tag + "</b>#" + tag + "#",
         {"dialog: new, version, description, download, history", "box: " + QString::fromUtf8(tag)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as if no news had been shown, so its box cannot be held back by the
        // case before.
        store->misc.lastShownNews.clear();
        server->response = httpReply(c.reply);
        QStringList labelTexts;
        int red = 0;
        // The callback runs before each window is closed, which is the only time its pixels and
        // labels can be looked at.
        const QStringList seen = check({false}, 120000, [&](QWidget *w) {
            red += redPixels(w->grab().toImage());
            if (auto *dialog = qobject_cast<checkUpdatesDialog *>(w))
                labelTexts << shownText(dialog->versionLabel) << shownText(dialog->descriptionLabel);
        });
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(red, 0) << "the picture a reply names was shown";
        // The release date and the description, as received.
        for (const QString &text : labelTexts)
            EXPECT_TRUE(text.contains(QString::fromUtf8(tag))) << text.toStdString();
    }
}

TEST_F(updateCheck, emptyHostAsksNobody)
{
    // SetUp has already stored the server's address, so it is cleared in the running store.
    store->misc.updateHost.clear();
    server->response = httpReply("x#3.21#01.2027#Faster merging#");
    // Called directly, because check() attaches its spy to the network manager, and here none is
    // expected to exist.
    checker->doCheck(false);
    // No request was even made: the network machinery was never started.
    EXPECT_EQ(checker->findChild<QNetworkAccessManager *>(), nullptr);
    // Gives a connection that was opened after all the chance to reach the server before its list
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server->requestLines.isEmpty());
}
