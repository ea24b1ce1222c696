#pragma once

#include <vector>

// What the user may do at any moment is a pure function of a few facts about the job. The facts are
// gathered into uiState_t and every command, menu, page and panel gets its enabled, visible or
// checked state from one rule of the table below. A new command needs one new row.

/// The facts the interface state is computed from.
struct uiState_t {
    bool enabled = true;              ///< no long job runs
    int photoRows = 0;                ///< rows of the photo list
    int usedPhotos = 0;               ///< rows whose photo takes part
    int tab = 0;                      ///< 0 Generate HDR, 1 Tone mapping, 2 Postprocessing
    bool toneMapped = false;          ///< a tone-mapped result exists
    bool layers = false;              ///< layers are switched on
    int currentLayer = 0;             ///< 0 the base image
    bool healing = false;             ///< healing mode
    bool crop = false;                ///< crop mode
    bool hdrInput = false;            ///< the first photo is an HDR image
    bool noPixels = false;            ///< a project was loaded without its photos
    bool newOpensFiles = true;        ///< "New" asks for the photos of the new project
    bool cropAllowed = true;          ///< cropping may start or go on
    bool fullScreen = false;          ///< "Full screen" is checked
    bool maximizedWorkspace = false;  ///< "Maximize workspace" is checked
    bool colorManaged = false;        ///< "Color management" is checked
    bool hasTitlePath = false;        ///< the result has a file to save to
    bool preprocessedChanged = false; ///< the photos were transformed, aligned by hand or lens-corrected
    bool showSourcePhoto = false;     ///< the view shows a source photo
    bool pluginMode = false;
    bool exifEvAvailable = false;
    bool exifAebAvailable = false;
    bool lutBrowserVisible = false; ///< the LUT browser's own visibility choice
    bool toolsDockClosed = false;   ///< the user closed the Tools dock

    bool photos() const { return photoRows > 0; }
};

/// Which state of an item a rule sets.
enum class uiAspect_t { enabled, visible, checked };

/// One row of the table: the item (the main window's member name), the state it sets and the rule.
struct uiRule_t {
    const char *item;
    uiAspect_t aspect;
    bool (*rule)(const uiState_t &s);
};

/// Every rule, in the order the items are set.
const std::vector<uiRule_t> &uiStateRules();

/// The value the table gives the item's aspect; false for an item the table does not name (found
/// set when given).
bool uiRuleValue(const char *item, uiAspect_t aspect, const uiState_t &s, bool *found = nullptr);

/// The "Generate HDR" button's text index: 1 "LDR enhancement" for one photo in use that is not an
/// HDR image, else 0 "Generate HDR".
int generateTextIndex(const uiState_t &s);
