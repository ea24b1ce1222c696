/*
 * Sets up a thin label that shows one of two arrow pictures and emits clicked() when any mouse
 * button is released. A click does not change the folded state by itself; that takes a separate
 * call of toggle().
 */
#include "gui/ui/foldButton.h"

#include "gui/core/skin.h"

#include <QVariant>

foldButton::foldButton(bool invertedArg) : inverted(invertedArg)
{
    initSkinResources();
    uiScale = ::uiScale();
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setFixedHeight(int(7 * uiScale));
    const double ratio = storePixelRatio();
    const bool hi = ratio > 1;
    pixmap1 = QPixmap(hi ? QStringLiteral(":/resources/fold1@2x.png") : QStringLiteral(":/resources/fold1.png"));
    pixmap2 = QPixmap(hi ? QStringLiteral(":/resources/fold2@2x.png") : QStringLiteral(":/resources/fold2.png"));
    pixmap1.setDevicePixelRatio(ratio);
    pixmap2.setDevicePixelRatio(ratio);
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
    setProperty("fold", true);
    // Agrees with the rule in toggle() for the unfolded start: folded equals inverted only when
    // inverted is false, which gives pixmap1.
    setPixmap(inverted ? pixmap2 : pixmap1);
}

void foldButton::mouseReleaseEvent(QMouseEvent *)
{
    emit clicked();
}
