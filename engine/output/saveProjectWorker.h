#pragma once

#include "engine/image/projectFileFormat.h"
#include "engine/platform/stagedFile.h"

#include <QObject>
#include <QString>

class processingProject;

/// The progress total of a save, set by its starter: the uncompressed bytes of the photo and HDR
/// blocks that the writer counts, 2 x (photos + 2 x saveHdr) x width x height x 3, or 1 when 0.
int64_t projectSaveProgressMaximum(int photoCount, bool saveHdr, int32_t width, int32_t height);

/// What a project file records of the steps its photos went through: alignment, lens correction,
/// defringing and the HDR image's local-contrast values.
void takeProjectSteps(projectJobOptions_t &options, const processingProject &project);

/// One metadata carrier per photo that has metadata, for the writer to embed: a tiny JPEG in the
/// project's session folder ("dummy_<i>.jpg") that receives the photo's tags and input profile
/// through ExifTool. Called on the GUI thread before the writer starts.
void makeProjectMetadataCarriers(processingProject *project);

/// Writes the current job into a ".lmpx" file on its own thread. The file is written under a
/// temporary name next to the target and moved onto it in one step only when complete, so a failed
/// or interrupted save leaves an earlier file of the same name as it was.
class saveProjectWorker : public QObject
{
    Q_OBJECT

  public:
    saveProjectWorker() = default;

    bool result = false; ///< the file was written and moved onto the target
    QString fileName;    ///< target path; after a save, where the file went
    /// Set when fileName was chosen as the first free name of a numbered series: the file never
    /// replaces another and takes the series' next free name when fileName was taken meanwhile.
    freshNames_t freeNames;
    bool saveHdr = false;
    bool embedInputs = false;
    processingProject *project = nullptr;
    /// The dialog, panel and project values of the job, taken on the GUI thread when the save starts.
    projectJobOptions_t options;

  public slots:
    /// Emits finished() at its end in every case.
    void doSaveProject();

  signals:
    void finished();

  private:
    bool writeProject(FILE *file);
};
