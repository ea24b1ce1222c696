/*
 * Shortens texts with an ellipsis to fit their widget and does so again when the room changes. The
 * elider keeps the full text and filters the widget's events; a resize, font or style change leads
 * to apply(), which measures the room and writes a shortened copy. Plain text is cut by
 * QFontMetrics, rich text by elidedRichText(), which lays the document out repeatedly to find the
 * cut. The widget may hold only the shortened copy, so new texts must come in through setText().
 */
#include "gui/ui/textElider.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace
{
const QChar ellipsis(0x2026);

/// Width of `html` laid out on one line as a label lays out rich text (no document margin).
double richTextWidth(QTextDocument &document, const QString &html, const QFont &font, int keep)
{
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setHtml(html);
    // A negative keep measures the whole text. Positions count laid-out characters, not markup:
    // keep 3 turns "<b>Hello</b>" into a bold "Hel…".
    if (keep >= 0) {
        QTextCursor cursor(&document);
        cursor.setPosition(keep);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(QString(ellipsis));
    }
    return std::ceil(document.idealWidth());
}

bool showsRichText(const QLabel *label, const QString &text)
{
    return label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
}
} // namespace

QString elidedRichText(const QString &html, const QFont &font, int width)
{
    QTextDocument whole;
    if (richTextWidth(whole, html, font, -1) <= width)
        return html;
    // Keep as many characters of the laid-out text as fit with the ellipsis after them.
    int fits = 0, tooLong = whole.characterCount() - 1;
    // Halves the span between a length taken to fit and one known not to. With 10 characters of
    // which 6 fit, it tries 5, 7 and 6. If not even one character fits, fits stays 0 and only the
    // ellipsis remains.
    while (tooLong - fits > 1) {
        const int keep = (fits + tooLong) / 2;
        QTextDocument cut;
        if (richTextWidth(cut, html, font, keep) <= width)
            fits = keep;
        else
            tooLong = keep;
    }
    // Built anew, because the last length tried may have been one that was too long.
    QTextDocument cut;
    richTextWidth(cut, html, font, fits);
    return cut.toHtml();
}

textElider::textElider(QWidget *widget, const QString &text) : QObject(widget), widget(widget), fullText(text)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(text);
    widget->installEventFilter(this);
}

void textElider::setText(const QString &text)
{
    fullText = text;
    if (widget->isVisible()) {
        apply();
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        button->setText(text);
    }
}

bool textElider::eventFilter(QObject *watched, QEvent *event)
{
    // Setting the text in apply() can make a layout resize the widget; the flag keeps that event
    // from starting apply() again.
    if (watched == widget && !applying) {
        // A hidden widget gets its pending resize when it is shown; only then is its width real.
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize ||
            ((type == QEvent::FontChange || type == QEvent::StyleChange) && widget->isVisible()))
            apply();
    }
    return QObject::eventFilter(watched, event);
}

void textElider::apply()
{
    applying = true;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        const int width = std::max(0, label->contentsRect().width() - 2 * label->margin());
        // Tests the full text, since the label may currently hold a shortened one.
        if (showsRichText(label, fullText))
            label->setText(elidedRichText(fullText, label->font(), width));
        else
            label->setText(label->fontMetrics().elidedText(fullText, Qt::ElideRight, width));
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        // The text's room is what the style leaves beside the check indicator.
        QStyleOptionButton option;
        option.initFrom(button);
        // The style measures with the full text, not with the cut one on the button.
        option.text = fullText;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const int width = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
        button->setText(button->fontMetrics().elidedText(fullText, Qt::ElideRight, std::max(0, width)));
    }
    applying = false;
}
