/*
 * Creates, copies and adjusts layer settings records; nothing here rebuilds the derived tables.
 */
#include "engine/tonemap/tmSettings.h"

tmSettings_t defaultSettings()
{
    return tmSettings_t();
}

void copyToneMappingSettings(tmSettings_t *target, const tmSettings_t *source)
{
    if (!target || !source)
        return;
    if (target != source) {
        // The base assignment below overwrites layer too, so it is saved first.
        const int32_t layer = target->layer;
        static_cast<tmParameterPart_t &>(*target) = static_cast<const tmParameterPart_t &>(*source);
        target->layer = layer;
    }
    target->loadedLutPath.clear();
    target->ready = false;
}

void disableAutoClipping(tmSettings_t *s)
{
    s->autoClipping = false;
    s->blackClipPercent = 0.0;
    s->whiteClipPercent = 0.0;
    s->blackPointValue = 0.0;
    // With black at 0, levels give (v - 0) / 1 = v, leaving values unchanged.
    s->whitePointValue = 1.0;
    s->blackClipPercentActual = 0.0;
    s->whiteClipPercentActual = 0.0;
}
