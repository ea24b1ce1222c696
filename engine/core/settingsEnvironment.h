#pragma once

#include <QRect>
#include <QString>

#include <functional>

/// What the settings store needs to know about the screens.
struct displayFacts_t {
    int primaryScreenWidth = 0;    ///< pixels, 0 without a screen
    bool anyHighDpiScreen = false; ///< some screen has a device pixel ratio above 1
    double screenPixelRatio = 1.0; ///< of the screen under the window rectangle (else the primary one)
    double logicalDpi = 96.0;      ///< horizontal, of that screen
    double physicalDpi = 96.0;     ///< horizontal, of that screen
};

/// Screen facts for a saved main-window rectangle, from the toolkit unless a test replaced the source.
displayFacts_t settingsDisplayFacts(const QRect &windowRect);

/// Replaces the source of screen facts (tests); an empty function restores the toolkit's.
void setSettingsDisplayFactsFunction(std::function<displayFacts_t(const QRect &)> function);

/// Path of the display's ICC profile as the system reports it, or empty.
QString settingsDisplayProfilePath();

/// Replaces the display-profile query (tests); an empty function restores the system's.
void setSettingsDisplayProfileFunction(std::function<QString()> function);
