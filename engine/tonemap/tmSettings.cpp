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
        const int32_t layer = target->layer;
        static_cast<tmParameterPart_t &>(*target) = static_cast<const tmParameterPart_t &>(*source);
        target->layer = layer;
    }
    target->loadedLutPath.clear();
    target->ready = false;
}
