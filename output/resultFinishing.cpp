/*
 * Finishes a result image while it still sits in its temporary file: tags are copied in, then a
 * colour profile is embedded, and last the file is moved onto its target. The outcome keeps
 * metadata trouble apart from the save itself, so a picture whose tags failed can still be saved.
 */
#include "output/resultFinishing.h"

#include "core/debugLog.h"
#include "core/filePaths.h"
#include "image/builtinProfiles.h"
#include "input/exiftoolDaemon.h"
#include "platform/stagedFile.h"

#include <QFileInfo>

QString resultProfilePath(int convertTo, const QString &inputProfilePath)
{
    switch (convertTo) {
    case 1:
        return colorProfileFolder() + "/sRGB.icm";
    case 2:
        return colorProfileFolder() + "/AdobeRGB1998.icc";
    case 3:
        return colorProfileFolder() + "/WideGamutRGB.icc";
    case 4:
        return colorProfileFolder() + "/ProPhotoRGB.icm";
    default:
        return inputProfilePath;
    }
}

resultFinishOutcome_t finishResultFile(exiftoolDaemon *daemon, const resultFinishRequest_t &request)
{
    resultFinishOutcome_t outcome;
    if (!request.staged || request.staged->temporaryPath().isEmpty()) {
        outcome.cause = QStringLiteral("nothing was written");
        return outcome;
    }
    const QString temporary = request.staged->temporaryPath();
    logMessage("Exiftool...\n");
    if (request.transferExif) {
        outcome.metadataOk = daemon && daemon->copyTags(temporary, splitSubImagePath(request.metadataSource),
                                                        request.description, request.severalPhotos, false, request.dpi,
                                                        request.transferExifGps, request.transferExifMakerNotes, false);
        if (request.colorManagement) {
            const QString profile = resultProfilePath(request.convertTo, request.inputProfilePath);
            const QFileInfo info(profile);
            const bool usable = info.isFile() && info.isReadable() && info.size() > 0;
            // A HEIC result without a usable profile is left as it is; the other formats report it.
            const bool skip = request.format == 5 && !usable;
            // Without a usable profile, format 5 keeps metadataOk as the tag copy left it, while
            // format 2 turns it false. A failed tag copy also rules out embedding.
            if (!skip && outcome.metadataOk)
                outcome.metadataOk = usable && daemon->embedICC(temporary, profile);
        }
    }
    // Runs even when metadataOk is false. It must come last, because it moves the file away from
    // the temporary path used above.
    outcome.saved = request.staged->commit();
    if (!outcome.saved)
        outcome.cause = request.staged->failureText();
    return outcome;
}
