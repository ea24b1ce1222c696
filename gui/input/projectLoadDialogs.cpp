/*
 * Keeps one holder object per project, stored as a direct child of that project, and makes the
 * load-option dialogs on demand through the installed makers. Callers that need a dialog go
 * through of() and the dialog methods, which create what is not there yet. Callers that only ask
 * what exists use find() and the made... functions, which create nothing. The two project hooks
 * use find() as well, so deleting or resetting never builds a holder first.
 */
#include "gui/input/projectLoadDialogs.h"

#include "engine/image/processingProject.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/fitsLoadOptions.h"
#include "gui/input/hdrLoadOptions.h"
#include "gui/input/rawLoadOptions.h"

loadDialogMakers_t &loadDialogMakers()
{
    static loadDialogMakers_t makers;
    return makers;
}

projectLoadDialogs::projectLoadDialogs(processingProject *owner) : QObject(owner), project(owner) {}

projectLoadDialogs::~projectLoadDialogs()
{
    // The dialogs are children of the window, not of this holder: they go with the project.
    delete fits;
    // Nulled at once, so a lookup during the deletion of the next dialog gets null and not a dead
    // pointer.
    fits = nullptr;
    delete raw;
    raw = nullptr;
    delete hdr;
    hdr = nullptr;
}

projectLoadDialogs *projectLoadDialogs::of(processingProject *project)
{
    if (!project)
        return nullptr;
    if (projectLoadDialogs *held = find(project))
        return held;
    // The constructor parents the holder to the project; that is how the next find() sees it, and
    // why the caller does not own it.
    return new projectLoadDialogs(project);
}

projectLoadDialogs *projectLoadDialogs::find(const processingProject *project)
{
    return project ? project->findChild<projectLoadDialogs *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

rawLoadOptions *projectLoadDialogs::rawDialog()
{
    // A null from the maker is not remembered: the next call asks the maker again.
    if (!raw && loadDialogMakers().raw)
        raw = loadDialogMakers().raw(project);
    return raw;
}

hdrLoadOptions *projectLoadDialogs::hdrDialog()
{
    if (!hdr && loadDialogMakers().hdr)
        hdr = loadDialogMakers().hdr();
    return hdr;
}

fitsLoadOptions *projectLoadDialogs::fitsDialog()
{
    if (!fits && loadDialogMakers().fits)
        fits = loadDialogMakers().fits(project);
    return fits;
}

rawLoadOptions *madeRawLoadOptions(const processingProject *project)
{
    const projectLoadDialogs *held = projectLoadDialogs::find(project);
    return held ? held->raw : nullptr;
}

hdrLoadOptions *madeHdrLoadOptions(const processingProject *project)
{
    const projectLoadDialogs *held = projectLoadDialogs::find(project);
    return held ? held->hdr : nullptr;
}

fitsLoadOptions *madeFitsLoadOptions(const processingProject *project)
{
    const projectLoadDialogs *held = projectLoadDialogs::find(project);
    return held ? held->fits : nullptr;
}

void installProjectLoadDialogs()
{
    projectComponents_t &components = projectComponents();
    components.deleteDialogs = [](processingProject *project) { delete projectLoadDialogs::find(project); };
    components.resetCalibrationFrames = [](processingProject *project) {
        const projectLoadDialogs *held = projectLoadDialogs::find(project);
        if (!held)
            return;
        // Generic, because the two dialogs are passed as their own classes; either may still be
        // null.
        const auto reset = [](auto *dialog) {
            if (dialog) {
                dialog->resetDarkFrame();
                dialog->resetFlatFrame();
            }
        };
        reset(held->fits);
        reset(held->raw);
    };
}
