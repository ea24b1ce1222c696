// The program as it starts, with one batch task run through its batch window as a user's click on
// "Run all" runs it: the photos on the command line make the task, tone-mapped with a settings file
// into a JPEG in the output folder. The program closes when the batch has ended.
//
// Usage: batchTaskRun OUTPUT_DIR SETTINGS_FILE PHOTO...

#include "engine/batch/taskListFile.h"
#include "gui/batch/batch.h"
#include "gui/core/startup.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/styledDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace
{
QString taskList;
int status = 1;
bool started = false;

mainWindow *programWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<mainWindow *>(widget))
            return window;
    return nullptr;
}

void startWhenAsked(batch *batchWindow)
{
    if (!batchWindow->optionsDialog->isVisible()) {
        QTimer::singleShot(50, [batchWindow] { startWhenAsked(batchWindow); });
        return;
    }
    batchWindow->startProcessingButton->click();
}

// Polls, as a user watching the window would: the window appears after the event loop starts, and
// the batch reports its end only through what its window shows.
void drive()
{
    mainWindow *window = programWindow();
    if (!window) {
        QTimer::singleShot(50, drive);
        return;
    }
    batch *batchWindow = window->batchWindowMade();
    if (!started) {
        batchWindow->loadList(taskList);
        if (batchWindow->taskItems.size() != 1) {
            std::fprintf(stderr, "batchTaskRun: the task list was not loaded\n");
            QApplication::exit(2);
            return;
        }
        started = true;
        // "Run all" asks for the run's options in a modal dialog, which the task list filled in:
        // start as they stand.
        QTimer::singleShot(50, [batchWindow] { startWhenAsked(batchWindow); });
        batchWindow->runAllButton->click();
    }
    if (batchWindow->jobRunning) {
        QTimer::singleShot(50, drive);
        return;
    }
    status = batchWindow->jobFailed ? 3 : 0;
    QApplication::exit(status);
}

void startDriving()
{
    QTimer::singleShot(0, drive);
}
Q_COREAPP_STARTUP_FUNCTION(startDriving)
} // namespace

int main(int argc, char **argv)
{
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
    taskList = QDir(outputDir).filePath("../hashes.lmtx");
    QString error;
    if (!writeTaskList(taskList, options, {task}, &error)) {
        std::fprintf(stderr, "batchTaskRun: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    char *programArgs[] = {argv[0], nullptr};
    const int ran = runLumetra(1, programArgs);
    return ran != 0 ? ran : status;
}
