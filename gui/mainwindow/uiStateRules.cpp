/*
 * Decides which commands, pages and panels are enabled, visible or checked, as pure functions of
 * one uiState_t. Named conditions at the top are shared by several rows of a table, and each row
 * ties an item name and an aspect to a condition. uiStateRules hands out the whole table, while
 * uiRuleValue looks up a single answer. Nothing here touches a widget or keeps state between
 * calls, so the same state gives the same answer each time.
 */
#include "gui/mainwindow/uiStateRules.h"

#include <cstring>

namespace
{
using A = uiAspect_t;

// Shared conditions of several rows.
bool canAdd(const uiState_t &s)
{
    // Without photos, adding is refused when newOpensFiles is set, since newCommand is then the
    // way to open the first ones. Once photos are there, that flag no longer matters and only
    // hdrInput and noPixels can refuse.
    return !(s.newOpensFiles && !s.photos()) && !s.hdrInput && !s.noPixels;
}
bool canGenerate(const uiState_t &s)
{
    // Photos can be loaded with none of them in use, so usedPhotos is tested as well.
    return s.enabled && s.photos() && s.usedPhotos >= 1 && !s.hdrInput && !s.noPixels;
}
bool resultShown(const uiState_t &s)
{
    // Tabs 1 and 2 both count, but only once a tone mapped result exists.
    return s.enabled && (s.tab == 1 || s.tab == 2) && s.photos() && s.toneMapped;
}
bool onToneMapping(const uiState_t &s)
{
    // This asks for the tab alone, not for a result; rows that need one add toneMapped themselves.
    return s.enabled && s.photos() && s.tab == 1;
}
bool onlyEnabled(const uiState_t &s)
{
    return s.enabled;
}
bool withPhotos(const uiState_t &s)
{
    return s.enabled && s.photos();
}
bool transformable(const uiState_t &s)
{
    // Crop and healing each block the transforms while they are active.
    return s.enabled && s.photos() && !s.crop && !s.healing;
}
bool settingsCommands(const uiState_t &s)
{
    return onToneMapping(s) && !s.healing;
}
bool colorMenus(const uiState_t &s)
{
    return s.enabled && s.colorManaged;
}
bool beforeView(const uiState_t &s)
{
    // Tab 2 is the only tab ruled out, and no tone mapped result is needed, unlike for splitView.
    return s.enabled && s.photos() && s.tab != 2 && !s.noPixels && !s.healing;
}
bool splitView(const uiState_t &s)
{
    return onToneMapping(s) && s.toneMapped && !s.noPixels && !s.healing;
}
bool newCommand(const uiState_t &s)
{
    // With no photos loaded this holds only if newOpensFiles is set, which is just the case where
    // canAdd refuses.
    return s.enabled && (s.newOpensFiles || s.photos());
}
bool addCommand(const uiState_t &s)
{
    // With photos loaded, the menu commands work on tab 0 only; with none, the tab does not
    // matter. The addButton row calls canAdd directly and so has no tab condition.
    return s.enabled && (s.tab == 0 || !s.photos()) && canAdd(s);
}
bool saveProject(const uiState_t &s)
{
    // Allowed on tabs 0 and 1 even before a result exists, but not for an HDR input.
    return s.enabled && s.tab != 2 && s.photos() && !s.hdrInput;
}
bool layerEditing(const uiState_t &s)
{
    // The layers must be switched on, and neither healing nor crop may be active.
    return onToneMapping(s) && s.layers && !s.healing && !s.crop;
}
bool lutBrowserShown(const uiState_t &s)
{
    // The enabled flag is left out on purpose of visibility: a disabled window keeps the browser
    // on screen, and the separate enabled row greys it.
    return s.photos() && s.tab == 1 && s.lutBrowserVisible && s.toneMapped && !s.fullScreen;
}
bool vignetteEditable(const uiState_t &s)
{
    // While layers are on, the vignette belongs to the base image only.
    return s.enabled && !(s.currentLayer != 0 && s.layers);
}

// An item has one row for each aspect it needs, so showBeforeAction appears twice, as enabled and
// as checked. A second row with the same name and aspect would never be reached by uiRuleValue,
// which stops at the first match. Visible and checked rules do not read the enabled flag, so
// clearing it hides nothing and changes no check mark. The enabled rules do read it, except for
// the two evSelection buttons. The table is filled during static initialisation, so static
// initialisers elsewhere must not rely on it.
const std::vector<uiRule_t> rules = {
    // Pages, docks and the Generate HDR page
    {"toolsTabs", A::enabled, [](const uiState_t &s) { return s.enabled && s.photos() && s.toneMapped && !s.healing; }},
    {"processingTabs", A::enabled, [](const uiState_t &s) { return s.enabled && !s.healing; }},
    {"processingDock", A::visible, [](const uiState_t &s) { return !s.fullScreen; }},
    {"toneMappingPage", A::enabled, [](const uiState_t &s) { return withPhotos(s) && s.toneMapped; }},
    {"filtersPage", A::enabled, [](const uiState_t &s) { return withPhotos(s) && s.toneMapped; }},
    {"showOptionsOnLoadAction", A::enabled, onlyEnabled},
    {"newButton", A::enabled, newCommand},
    {"addButton", A::enabled, [](const uiState_t &s) { return s.enabled && canAdd(s); }},
    {"removeButton", A::enabled, [](const uiState_t &s) { return withPhotos(s) && !s.noPixels; }},
    {"generateButton", A::enabled, canGenerate},
    {"evSelection", A::enabled, [](const uiState_t &s) { return s.enabled && s.photoRows >= 2 && !s.noPixels; }},
    {"evSelection.exifButton", A::enabled, [](const uiState_t &s) { return s.exifEvAvailable; }},
    {"evSelection.aebButton", A::enabled, [](const uiState_t &s) { return s.exifAebAvailable; }},
    // File commands
    {"newAction", A::enabled, newCommand},
    {"newFromRecentAction", A::enabled, newCommand},
    {"newFromRecentMenu", A::enabled, newCommand},
    {"addImagesAction", A::enabled, addCommand},
    {"addImagesRecentMenu", A::enabled, addCommand},
    {"removeImagesAction", A::enabled,
     [](const uiState_t &s) { return s.enabled && s.tab == 0 && s.photos() && !s.noPixels; }},
    {"closeProjectAction", A::enabled, withPhotos},
    {"generateHdrAction", A::enabled, [](const uiState_t &s) { return canGenerate(s) && s.tab == 0; }},
    {"saveAction", A::enabled, [](const uiState_t &s) { return resultShown(s) && s.hasTitlePath; }},
    {"saveAsAction", A::enabled, resultShown},
    {"saveAsRecentMenu", A::enabled, resultShown},
    {"externalEditorAction", A::enabled, resultShown},
    {"pluginQuickSaveButton", A::enabled, resultShown},
    {"savePreprocessedAction", A::enabled,
     [](const uiState_t &s) { return withPhotos(s) && !s.noPixels && s.preprocessedChanged; }},
    {"batchAction", A::enabled, onlyEnabled},
    {"exitAction", A::enabled, onlyEnabled},
    {"masterFrameMenu", A::enabled, onlyEnabled},
    {"masterFrameRawAction", A::enabled, onlyEnabled},
    {"masterFrameFitsAction", A::enabled, onlyEnabled},
    {"loadProjectAction", A::enabled, onlyEnabled},
    {"loadProjectRecentMenu", A::enabled, onlyEnabled},
    {"saveProjectAction", A::enabled, saveProject},
    {"saveProjectRecentMenu", A::enabled, saveProject},
    // View, image and preset commands
    {"workspace", A::enabled, onlyEnabled},
    {"optionsAction", A::enabled, onlyEnabled},
    {"languageMenu", A::enabled, onlyEnabled},
    {"languageGroup", A::enabled, onlyEnabled},
    {"helpAction", A::enabled, onlyEnabled},
    {"aboutAction", A::enabled, onlyEnabled},
    {"checkUpdatesAction", A::enabled, onlyEnabled},
    {"showNavigatorAction", A::enabled, onlyEnabled},
    {"actualSizeAction", A::enabled, withPhotos},
    {"fitAction", A::enabled, withPhotos},
    {"zoomInAction", A::enabled, withPhotos},
    {"zoomOutAction", A::enabled, withPhotos},
    {"beforeMenu", A::enabled, beforeView},
    {"showBeforeAction", A::enabled, beforeView},
    {"showBeforeAction", A::checked, [](const uiState_t &s) { return s.photos() && s.showSourcePhoto; }},
    {"showResultAction", A::enabled,
     [](const uiState_t &s) { return onToneMapping(s) && s.toneMapped && s.showSourcePhoto && !s.healing; }},
    {"splitViewAction", A::enabled, splitView},
    {"splitModeMenu", A::enabled, splitView},
    {"maximizeWorkspaceAction", A::enabled, onlyEnabled},
    {"fullScreenAction", A::enabled, onlyEnabled},
    {"resetLayoutAction", A::enabled, onlyEnabled},
    {"transformMenu", A::enabled, transformable},
    {"rotateLeftAction", A::enabled, transformable},
    {"rotateRightAction", A::enabled, transformable},
    {"rotate180Action", A::enabled, transformable},
    {"flipHorizontalAction", A::enabled, transformable},
    {"flipVerticalAction", A::enabled, transformable},
    {"cropModeAction", A::enabled, [](const uiState_t &s) { return withPhotos(s) && !s.healing && s.cropAllowed; }},
    {"healingModeAction", A::enabled, [](const uiState_t &s) { return onToneMapping(s) && !s.crop; }},
    {"healing", A::visible, [](const uiState_t &s) { return s.photos() && s.tab == 1 && s.healing && s.toneMapped; }},
    {"loadSettingsAction", A::enabled, settingsCommands},
    {"saveSettingsAction", A::enabled, settingsCommands},
    {"defaultSettingsAction", A::enabled, settingsCommands},
    {"addPresetAction", A::enabled, settingsCommands},
    {"userGroupsAction", A::enabled, onToneMapping},
    {"revealPresetsAction", A::enabled, onlyEnabled},
    {"colorSettingsMenu", A::enabled, onlyEnabled},
    {"colorManagementAction", A::enabled, onlyEnabled},
    {"photoSpaceMenu", A::enabled, colorMenus},
    {"monitorProfileMenu", A::enabled, colorMenus},
    {"intentMenu", A::enabled, colorMenus},
    {"photoSpaceButton", A::visible, [](const uiState_t &s) { return s.colorManaged; }},
    {"photoSpaceButton", A::enabled, onlyEnabled},
    {"monitorProfileButton", A::visible, [](const uiState_t &s) { return s.colorManaged; }},
    {"monitorProfileButton", A::enabled, onlyEnabled},
    // Status bar, layers and panels
    {"toneMappingPanel", A::enabled, withPhotos},
    {"zoomControl", A::enabled, withPhotos},
    {"dimensionsCaption", A::enabled, withPhotos},
    {"imageSizeLabel", A::enabled, withPhotos},
    {"photosCaption", A::enabled, withPhotos},
    {"photoCountLabel", A::enabled, withPhotos},
    {"sampleLabel", A::enabled, withPhotos},
    {"layers", A::visible,
     [](const uiState_t &s) { return s.photos() && s.tab == 1 && s.layers && s.toneMapped && !s.fullScreen; }},
    {"layers", A::enabled, onlyEnabled},
    {"layersModeAction", A::checked, [](const uiState_t &s) { return s.layers; }},
    {"layersModeAction", A::enabled, [](const uiState_t &s) { return onToneMapping(s) && s.toneMapped; }},
    {"layerActions", A::enabled, layerEditing},
    {"crop", A::enabled, [](const uiState_t &s) { return s.enabled && s.cropAllowed; }},
    {"lutSelector", A::visible, lutBrowserShown},
    {"lutSelector", A::enabled, onlyEnabled},
    {"lutSelector.content", A::enabled, [](const uiState_t &s) { return s.enabled && !s.healing; }},
    {"vignettePanel.content", A::enabled, vignetteEditable},
};
} // namespace

const std::vector<uiRule_t> &uiStateRules()
{
    return rules;
}

// False can mean that the rule says no or that there is no such row; found tells the two apart and
// may be null. Asking for photoSpaceButton as visible returns colorManaged with found true, while
// asking for it as checked returns false with found false.
bool uiRuleValue(const char *item, uiAspect_t aspect, const uiState_t &s, bool *found)
{
    for (const uiRule_t &r : rules) {
        // Names are compared by content, since equal literals in different places need not share
        // an address. The match is exact, including case and any part after a dot.
        if (r.aspect == aspect && std::strcmp(r.item, item) == 0) {
            if (found)
                *found = true;
            return r.rule(s);
        }
    }
    if (found)
        *found = false;
    return false;
}

int generateTextIndex(const uiState_t &s)
{
    // The comparison and the HDR test are joined before the choice is made: one used photo without
    // HDR input gives 1, while 0 or 3 used photos, or any HDR input, give 0.
    return s.usedPhotos == 1 && !s.hdrInput ? 1 : 0;
}
