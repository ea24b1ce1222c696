/*
 * Turns the choices of a save into the settings its writer follows, and collects the photo names
 * for a default description. The conversion first fills what every format shares and returns there
 * for PNG, so the fields after that point keep their defaults. Both the logo and the description
 * pattern depend on settingsStore, and both cope with it being null.
 */
#include "engine/output/resultSaveSettings.h"

#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/output/resultNaming.h"

#include <QFileInfo>

bool resultTakesSaveOptions(outputFormat_t format)
{
    return format != outputFormat_t::png;
}

resultSaveSettings_t resultSaveSettingsOf(const resultChoices_t &choices)
{
    resultSaveSettings_t result;
    result.fileName = choices.fileName;
    result.freeNames = choices.freeNames;
    result.freeNameChosen = choices.freeNames.isSet();
    result.format = choices.format;
    result.logoEnabled = choices.logo && settingsStore && !settingsStore->userLogo.path.isEmpty();
    // An out-of-range place falls back to 8: both -1 and 9 end up there.
    result.logoLocation = choices.logoLocation >= 0 && choices.logoLocation <= 8 ? choices.logoLocation : 8;
    if (!resultTakesSaveOptions(choices.format))
        return result;
    result.encoder = choices.encoder;
    result.convertTo = choices.convertTo;
    result.transferExif = choices.transferExif;
    result.transferExifGps = choices.transferExifGps;
    result.transferExifMakerNotes = choices.transferExifMakerNotes;
    result.dpi = choices.dpi;
    // The description goes into a single tag line.
    result.description = QString(choices.description).replace("\n", " ");
    return result;
}

QString defaultResultDescription(const processingProject &project)
{
    QStringList names;
    for (const imageInfo_t *photo : project.photos)
        if (photo->used)
            names << QFileInfo(photo->path).fileName();
    return resultDescriptionFromNames(names,
                                      settingsStore ? settingsStore->savingResult.defaultDescription : QString());
}
