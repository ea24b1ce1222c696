// One batch task run by the engine as the batch window's "Run all" runs it, without a window: the
// photos on the command line make the task, tone-mapped with a settings file into a JPEG in the
// output folder. The task goes through a task list file as the window's does, and the run's
// choices are those the batch window holds for such a list on a fresh settings folder. The log
// lines of the task go to standard error.
//
// Usage: batchTaskRun OUTPUT_DIR SETTINGS_FILE PHOTO...

#include "engine/road/batchTaskRun.h"
#include "engine/batch/batchOutputNames.h"
#include "engine/batch/batchRunOptions.h"
#include "engine/batch/presetPaths.h"
#include "engine/batch/taskListFile.h"
#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/fileSystem.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/unattendedRun.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/processingProject.h"
#include "engine/output/resultEncoders.h"
#include "engine/road/batchTaskReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace
{
/// The task's log, one line each, on standard error.
class printingReporter : public batchTaskReporter
{
  public:
    void line(int level, const QString &html) override
    {
        std::fprintf(stderr, "batch %d: %s\n", level, html.toLocal8Bit().constData());
    }
};

/// The run's choices as the batch window holds them once it loaded the list: the list's options
/// over the saving options of the settings store, as the window's panels read them.
void takeRunChoices(const taskListOptions_t &list, const programOptionsSettings &store, batchRunOptions_t &run,
                    batchResultTask_t &out)
{
    run.batchFormat = list.toneMappingFormat;
    run.batchProjectFormat = list.projectFormat;
    run.batchHdrFormat = list.hdrFormat;
    run.batchOverwrite = list.savePolicy == 0;
    const savingResultSettings_t &r = store.savingResult;
    run.batchColorSpace = r.convertTo;
    run.batchTransferExif = r.transferExif;
    run.batchKeepGeolocation = r.transferExifGps;
    run.batchKeepMakerNotes = r.transferExifMakerNotes;
    run.batchDpi = r.dpi;
    run.batchResize = false;
    run.batchUserLogo = false;
    run.batchRawWhiteBalance = list.rawWhiteBalance >= 0 && list.rawWhiteBalance < 2 ? list.rawWhiteBalance : 0;
    run.batchRawNoiseFiltering = list.rawNoiseFiltering;
    run.batchRawOther = list.rawOther;
    run.batchRawAutoBrighten = list.rawAutoBrighten;
    run.batchRawRecoverHighlights = list.rawRecoverHighlights;

    takeRunOutputChoices(run, storedEncoderOptions(r), out);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Usage: batchTaskRun OUTPUT_DIR SETTINGS_FILE PHOTO...\n");
        return 2;
    }
    const QString outputDir = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    batchTask_t task;
    task.name = "hashes";
    for (int i = 3; i < argc; ++i) {
        batchTaskItemCore_t photo;
        photo.path = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
        task.coreList.append(photo);
    }
    task.settings.UsePreset = 0;
    task.settings.SettingsFn = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    taskListOptions_t options;
    options.toneMappingFormat = 0;
    options.saveToDirectory = outputDir;
    options.hasToneMappingFormat = true;

    // The settings of the run's environment (LUMETRA_SETTINGS_DIR), as the program reads them.
    programOptionsSettings store;
    settingsStore = &store;
    projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() * 2);

    // The task goes through a list file, as the window loads it.
    const QString taskList = QDir(outputDir).filePath("../hashes.lmtx");
    QString error;
    taskListContent_t content;
    if (!writeTaskList(taskList, options, {task}, &error) ||
        readTaskList(taskList, currentPresetFolders(), content, &error) != taskListRead || content.tasks.size() != 1) {
        std::fprintf(stderr, "batchTaskRun: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    QFile::remove(taskList);
    const batchTask_t &listed = content.tasks.first();

    batchRunOptions_t run;
    batchResultTask_t output;
    takeRunChoices(content.options, store, run, output);
    run.batchTask = &listed.settings;
    run.batchOutputFolder = outputDir;
    QString checked;
    if (!batchOutputPath(outputDir, listed.name, checked)) {
        std::fprintf(stderr, "batchTaskRun: invalid batch output path\n");
        return 2;
    }
    run.batchOutputFolder = dirOfPath(checked);
    const QStringList extensions = batchOutputExtensions(run.batchFormat, run.batchProjectFormat, run.batchHdrFormat);
    const batchOutputBase_t base =
        settleBatchOutputBase(checked, extensions, listed.settings, run.batchOverwrite, content.options.skipExisting);
    run.batchOutputPath = base.base;
    output.destinationFolder = run.batchOutputFolder;
    output.basePath = base.base;

    batchRunning.store(true);
    printingReporter reporter;
    bool ok = false;
    {
        batchTaskRun taskRun(batchTaskJobOf(listed.settings, listed.photoPaths(), run, output, &store), &reporter);
        ok = taskRun.run();
    }
    batchRunning.store(false);
    settingsStore = nullptr;
    return ok ? 0 : 3;
}
