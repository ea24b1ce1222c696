// Fuzzes the update reply: field splitting, the version parse and the texts the dialog and the news
// box show. Whatever the server sends, showing it must never make a text document load a resource
// (an image tag naming /dev/zero would read without end) and must show every visible character of
// the text as it was received.
#include "engine/options/updateReply.h"
#include "tests/support/lsanSuppressions.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QUrl>

#include <cstdlib>

namespace
{

/// A document that traps on any resource request: the rich text the program builds from a reply
/// must never ask for one.
class resourceTrap : public QTextDocument
{
  protected:
    QVariant loadResource(int, const QUrl &) override { __builtin_trap(); }
};

/// The characters a reader sees: white space and the characters rich text turns into line or
/// object marks are left out, as rich text may fold or add them.
QString visible(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isPrint() && !c.isSpace())
            out += c;
    return out;
}

void expectShownAsReceived(const QString &html, const QString &received)
{
    resourceTrap document;
    document.setHtml(html);
    if (visible(document.toPlainText()) != visible(received))
        __builtin_trap();
}

} // namespace

// The font libraries the application object starts keep allocations until exit.
extern "C" const char *__lsan_default_suppressions()
{
    return LUMETRA_LSAN_SUPPRESSIONS;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Rich text needs the toolkit's fonts, so a (screenless) application object.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "updateReplyFuzzer";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the process: torn down among the static destructors it would outlive its
    // platform plug-in.
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    updateReply_t reply;
    if (!parseUpdateReply(body, reply))
        return 0;
    for (const QString &text : {reply.versionText, reply.releaseDate, reply.description, reply.news})
        expectShownAsReceived(replyTextAsHtml(text), text);
    return 0;
}
