#include "engine/road/unattendedRoad.h"

#include "engine/core/filePaths.h"
#include "engine/core/pluginCallback.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/image/processingProject.h"
#include "engine/road/automaticRun.h"
#include "engine/road/processingRoad.h"
#include "engine/road/unattendedReporter.h"

#include <QCoreApplication>

#include <memory>

bool unattendedRoadTakes(const QStringList &inputPhotos)
{
    if (inputPhotos.isEmpty())
        return false;
    // A project file among them is loaded in their place.
    if (!automaticRun::projectInput(inputPhotos).isEmpty())
        return true;
    for (const QString &photo : inputPhotos) {
        switch (inputFileKind(photo, false)) {
        case kindJpeg:
        case kindPng:
        case kindBmp:
        case kindJpeg2000:
        case kindHeif:
        case kindAvif:
        case kindRaw:
        // The command line names no dark or flat frame: a FITS photo decodes as the dialog stands
        // when no one has shown it.
        case kindFits:
        case kindTiff:
        case kindJpegXl:
        case kindRadiance:
        case kindOpenExr:
            break;
        default:
            return false;
        }
    }
    return true;
}

int runUnattendedRoad(const unattendedRequest_t &request)
{
    unattendedReporter reporter;
    QString saved;
    if (automaticRun::settingsFileUsable(request, &reporter)) {
        // Only the lens step asks for the lens database and the photos' lenses.
        const roadSettings_t &merge = request.merge;
        auto project = std::make_unique<processingProject>(merge.autoLensCorrection || merge.defringe);
        if (project->isValid()) {
            roadCancelToken cancel;
            processingRoad road(project.get(), roadSettings_t(), &reporter, &cancel);
            automaticRun run(request, &road, project.get(), &reporter);
            run.run();
            saved = run.savedPicture();
        } else {
            reporter.failure(exitInputUnreadable, QString(),
                             QCoreApplication::translate("processingRoad", "Failed to create project"));
        }
    }
    // However the run ended, a plug-in host learns which picture to import, or that there is none;
    // a callback file that cannot be written fails the run. (A window's run answers the host as
    // its window closes.)
    if (request.plugin)
        answerPluginHost(request.pluginFolder, saved);
    return unattendedExitStatus();
}
