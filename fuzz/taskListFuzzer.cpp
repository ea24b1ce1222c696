// Fuzzes the task-list reader: XML parsing, the version and name checks, options, settings, preset
// names (which must never leave the presets folders) and photo lookup beside the list.
#include "engine/batch/taskListFile.h"
#include "fuzzInput.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "lmtx");
    const QString folder = QFileInfo(input.path).absolutePath();
    // Preset folders that hold nothing: every preset a list names resolves to the missing default.
    const presetFolders_t folders{folder + "/user", folder + "/app"};
    taskListContent_t content;
    QString error;
    int calls = 0;
    if (readTaskList(input.path, folders, content, &error, [&calls](int, int) { ++calls; }) != taskListRead)
        return 0;
    missingPresetsMessage(content.missingPresets);
    notLoadedTasksMessage(content.notLoaded, content.taskCount);
    int tm = 0, project = 0, hdr = 0;
    taskListOutputFormats(content.options, {21, 0, 6, 5, 3, 1}, {0, 1, 2}, {-1, 0, 1, 2}, tm, project, hdr);
    for (const batchTask_t &task : content.tasks)
        for (const QString &preset : task.settings.PresetSeries)
            if (!isSafePresetName(preset))
                __builtin_trap(); // a series keeps only presets whose own file exists
    return 0;
}
