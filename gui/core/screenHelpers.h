#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

/// True when a screen of the toolkit's screen list has a device pixel ratio above 1.
bool anyHighDpiScreen();

/// True when one of the ratios is above 1 (the test behind anyHighDpiScreen).
bool anyHighDpiRatio(const QList<qreal> &ratios);

/// Index in the toolkit's screen list of the screen holding the widget's centre; the primary
/// screen's index when there is no widget or no screen holds it; -1 without screens.
int screenIndexOfWidget(const QWidget *widget);

/// Available geometry of the screen that screenIndexOfWidget names; 1024 x 768 at the origin
/// without screens.
QRect availableGeometryOf(const QWidget *widget);

/// A saved window rectangle brought onto the area: its size bounded by the area (and by minimum and
/// maximum), and, unless the area then holds it whole, centred in the area. Stored geometry may come
/// from another screen set-up or a damaged settings file; a window out of sight cannot be reached.
QRect rectOnScreen(const QRect &saved, const QRect &area, const QSize &minimum = QSize(0, 0),
                   const QSize &maximum = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
