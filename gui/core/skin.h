#pragma once

#include "gui/core/tintedIcon.h"

#include <QColor>
#include <QIcon>
#include <QString>

// Skin and interface scale. The values come from the settings store, which reads them once at
// start-up ("UserInterface/Skin", "UserInterface/Scale", the logical DPI and device pixel ratio of
// the start-up screen); the store hands them over with setSkinOptions/setScreenMetrics, and a change
// in the options applies after a restart.

/// Skin numbers: bit 0 selects the bright mapping, bit 1 the high-contrast mapping.
enum { skinDark = 0, skinBright = 1, skinDarkHighContrast = 2 };

/// Sets the skin (0 dark, 1 bright, 2 dark high contrast) and scale mode (0 = by DPI, 1 = 90 %,
/// 2 = 100 %, 3 = 110 %, 4 = 120 %) in force.
void setSkinOptions(int skin, int scaleMode);

/// Sets the start-up screen's logical DPI (96 = 100 %), the store's device pixel ratio (for drawing),
/// whether the toolkit's high-DPI scaling was switched off on the command line, and the pixel ratio
/// of the screen itself, which decides the high-DPI compensation (negative: the device pixel ratio).
void setScreenMetrics(double logicalDpi, double devicePixelRatio, bool noHighDpiScaling, double screenPixelRatio = -1);

int skinInForce();
int scaleModeInForce();
double logicalDpiInForce();
/// Device pixel ratio of the start-up screen, as the settings store keeps it.
double storePixelRatio();
/// The screen's own device pixel ratio, also when the store draws at 1.0 (high DPI off).
double screenPixelRatio();
/// True in the bright skin (bit 0 of the skin number).
bool brightSkin();

/// Interface scale factor for a scale mode: 0.9, 1.0 (mode 2 and unknown modes), 1.1, 1.2, or DPI / 96.
double uiScaleFor(int scaleMode, double logicalDpi);
/// Interface scale factor in force.
double uiScale();
/// High-DPI compensation: 1 without the toolkit's own scaling or at screen pixel ratio 1, else 96 / DPI.
double highDpiCompensation();

/// Rewrites a style sheet or rich text for the skin and scale in force: font sizes 9, 11, 12, 14
/// written as "<n>px \"", the size tokens, and in the bright and high-contrast skins the colours
/// written as "#rrggbb" (and the bright skin's image names).
QString applySkin(const QString &text);
/// The same for an explicit skin, scale mode and DPI.
QString applySkin(const QString &text, int skin, int scaleMode, double logicalDpi);

/// A colour as it is to appear in the skin in force (changed only in the bright skin).
QColor adjustColorForSkin(const QColor &colour);
QColor adjustColorForSkin(const QColor &colour, int skin);

/// The program's style sheet (":/resources/style1-qt513.css") passed through applySkin.
QString skinnedStyleSheet();

/// Registers the compiled-in ":/resources/" files; the static library needs it called once.
void initSkinResources();
