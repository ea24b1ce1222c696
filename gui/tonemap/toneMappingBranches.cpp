/*
 * Paints the bracket as one antialiased path down the widget's left side, with a branch to the
 * right edge for each label. It keeps no geometry of its own: each paint reads the labels' current
 * positions, so the labels must outlive this widget and be listed from top to bottom.
 */
#include "gui/tonemap/toneMappingBranches.h"

#include "gui/core/skin.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

toneMappingBranches::toneMappingBranches(QList<QWidget *> labelsArg, bool openAtTopArg)
    : labels(std::move(labelsArg)), openAtTop(openAtTopArg)
{
    setFixedWidth(int(6 * uiScale()));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void toneMappingBranches::paintEvent(QPaintEvent *)
{
    if (labels.isEmpty())
        return;
    const double s = uiScale();
    // The colour comes from a label's palette, in the group chosen by this widget's own enabled
    // state, so disabling the widget greys the lines.
    QColor colour =
        labels.first()->palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    colour.setAlpha(100);
    const double penWidth = std::max(1.0, s);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, penWidth));

    // Scale 1 gives a pen of 1 and x = 1.5; scale 2 gives a pen of 2 and x = 2.
    const double x = penWidth / 2 + std::max(1.0, double(std::lround(s / 2)));
    const double right = width();
    // The labels are not ancestors of this widget, so both positions are mapped to the shared
    // window and subtracted.
    auto centreOf = [this](QWidget *label) {
        return double(label->mapTo(window(), QPoint(0, label->height() / 2)).y() - mapTo(window(), QPoint(0, 0)).y());
    };
    const double top = openAtTop ? 0.0 : centreOf(labels.first());
    const double bottom = centreOf(labels.last());
    // The radius shrinks when labels are close, so the two corners cannot overlap; labels at equal
    // height give 0.
    const double r = std::max(0.0, std::min({3 * s, (bottom - top) / 2, right - x}));

    QPainterPath path;
    if (openAtTop) {
        path.moveTo(x, top);
    } else {
        path.moveTo(right, top);
        path.lineTo(x + r, top);
        path.quadTo(x, top, x, top + r);
    }
    path.lineTo(x, bottom - r);
    path.quadTo(x, bottom, x + r, bottom);
    path.lineTo(right, bottom);
    // The last label, and the first when the top is closed, already have their line from the
    // corners.
    for (int i = openAtTop ? 0 : 1; i < labels.size() - 1; ++i) {
        const double y = centreOf(labels.at(i));
        path.moveTo(x, y);
        path.lineTo(right, y);
    }
    painter.drawPath(path);
}
