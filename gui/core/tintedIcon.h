#pragma once

#include <QColor>
#include <QCursor>
#include <QIcon>
#include <QString>

/// The skin and device pixel ratio the icons are made for; the settings store sets them at
/// start-up ("UserInterface/Skin" bit 0 = bright).
void setIconAppearance(bool brightSkin, double devicePixelRatio);

/// An icon from a grey template image (colour components all equal to a small unit value, shape
/// in the alpha channel) tinted with the colour. mode 1: window title-bar buttons, 0 elsewhere.
QIcon tintedIcon(const QString &path, const QColor &color, int mode);

/// tintedIcon with the grey (128, 128, 128) and mode 0.
QIcon grayTintedIcon(const QString &path);

/// Resource path of the fill-tool cursor image for the ratio: the @2x image above ratio 1.
QString bucketCursorImagePath(double devicePixelRatio, bool eraser);

/// Cursor of the fill tool (or its eraser form) with a cross at the hot spot (30, 30).
QCursor bucketCursor(double devicePixelRatio, bool eraser);
