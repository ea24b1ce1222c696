/*
 * Answers the settings store's questions about the screens and the display's ICC profile. A
 * question goes first to a replaceable function kept in a function-local static; while that is
 * empty, the answer comes from Qt's screen objects or the platform layer.
 */
#include "engine/core/settingsEnvironment.h"

#include "engine/platform/displayProfile.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryFile>

namespace
{
std::function<displayFacts_t(const QRect &)> &displayFactsFunction()
{
    // Created on first use, so a setter that runs during static initialisation still finds a
    // constructed object.
    static std::function<displayFacts_t(const QRect &)> function;
    return function;
}

std::function<QString()> &displayProfileFunction()
{
    static std::function<QString()> function;
    return function;
}

displayFacts_t toolkitDisplayFacts(const QRect &windowRect)
{
    displayFacts_t facts;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        if (screen->devicePixelRatio() > 1.0) {
            facts.anyHighDpiScreen = true;
            break;
        }
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        facts.primaryScreenWidth = primary->geometry().width();
    // A rectangle centred off every screen falls back to the primary one; with no screen at all
    // the struct's defaults stand, ratio 1 and 96 dpi.
    const QScreen *screen = QGuiApplication::screenAt(windowRect.center());
    if (!screen)
        screen = primary;
    if (screen) {
        facts.screenPixelRatio = screen->devicePixelRatio();
        facts.logicalDpi = screen->logicalDotsPerInchX();
        facts.physicalDpi = screen->physicalDotsPerInchX();
    }
    return facts;
}
} // namespace

displayFacts_t settingsDisplayFacts(const QRect &windowRect)
{
    const auto &function = displayFactsFunction();
    return function ? function(windowRect) : toolkitDisplayFacts(windowRect);
}

void setSettingsDisplayFactsFunction(std::function<displayFacts_t(const QRect &)> function)
{
    displayFactsFunction() = std::move(function);
}

QString settingsDisplayProfilePath()
{
    const auto &function = displayProfileFunction();
    return function ? function() : displayIccProfilePath();
}

void setSettingsDisplayProfileFunction(std::function<QString()> function)
{
    displayProfileFunction() = std::move(function);
}
