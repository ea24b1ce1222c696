#pragma once

#include <QList>
#include <QRect>

class QWidget;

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
