/*
 * Sets the caption and picks its pixel size from the share of the button's width it takes in the
 * parent's font.
 */
#include "gui/lens/myTextSizeQPushButton.h"

#include <QFontMetrics>
#include <QStyle>

myTextSizeQPushButton::myTextSizeQPushButton(QWidget *parent) : QPushButton(parent), buttonParent(parent) {}

void myTextSizeQPushButton::fitButtonFont(const QString &text)
{
    setText(text);
    QWidget *fontSource = buttonParent ? buttonParent : this;
    fontSource->ensurePolished();
    const QFontMetrics metrics(fontSource->font());
    const int advance = metrics.horizontalAdvance(text);
    const int w = width();
    // At width 200, an advance of 150 keeps 11, 170 gives 10 and 190 gives 9.
    int size = 11;
    if (advance > 0.9 * w)
        size = 9;
    else if (advance > 0.8 * w)
        size = 10;
    setStyleSheet(QStringLiteral("QPushButton{ font: %1px \"%2\"; }").arg(size).arg(QStringLiteral("Segoe UI")));
}
