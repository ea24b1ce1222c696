/*
 * Joins a saturation/value square and a hue strip into one picker with a single changed signal.
 * Changes in the square are passed straight on, while those in the strip go through colorChanged,
 * which recolours the square first.
 */
#include "gui/tools/hsvEditor.h"

#include "gui/core/skin.h"
#include "gui/tools/hEditor.h"
#include "gui/tools/svEditor.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QPixmap>

hsvEditor::hsvEditor(QWidget *parent) : QWidget(parent)
{
    square = new svEditor(this);
    strip = new hEditor(this);
    square->setFixedSize(256, 256);
    strip->setFixedSize(23, 256);
    const bool hiDpi = storePixelRatio() > 1.0;
    QPixmap cross(hiDpi ? QStringLiteral(":/resources/cursors-new/cross-black@2x.png")
                        : QStringLiteral(":/resources/cursors-new/cross-black.png"));
    if (hiDpi)
        cross.setDevicePixelRatio(2.0);
    const QCursor cursor(cross, 15, 15);
    for (QWidget *editor : {static_cast<QWidget *>(square), static_cast<QWidget *>(strip)}) {
        // Without tracking, Qt reports moves only while a button is held, and the strip's marker
        // could not light up under the pointer.
        editor->setMouseTracking(true);
        editor->setFocusPolicy(Qt::NoFocus);
        editor->setCursor(cursor);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(square);
    row->addSpacing(4);
    row->addWidget(strip);
    connect(strip, &hEditor::changed, this, &hsvEditor::colorChanged);
    connect(square, &svEditor::changed, this, &hsvEditor::changed);
}

void hsvEditor::colorChanged()
{
    // The square gets the hue before the signal goes out, so a listener that reads both editors
    // finds them in agreement.
    square->setHue(strip->hue);
    emit changed();
}
