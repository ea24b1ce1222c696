/*
 * Gives each test a scratch home folder, a fresh settings store and a project, then lets it build
 * the batch window on top of them. SetUp replaces process-wide state (HOME, the global store
 * pointer, the project components, the message hook and the profile folder), so tests using it
 * cannot share a process in parallel. TearDown takes the window down before the project and the
 * store it works with, then puts the saved values back. The helpers add tasks with photo paths
 * that need not exist, and read or set the selection by task name.
 */
#pragma once

// The batch window tests' fixture: a real window built with the program's settings store and a
// project whose ExifTool is absent, message boxes answered Yes and kept.
#include "engine/core/programOptionsSettings.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "gui/batch/batch.h"
#include "gui/batch/batchPresetGroupItem.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/getThumbsWorker.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/batch/taskRenamer.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/myScrollArea.h"
#include "tests/ui/tileTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <memory>
#include <set>

namespace batchWindowTesting
{
// Makes one record per path, in the given order and all with the same sub-image count. The other
// fields keep their defaults.
inline QList<batchTaskItemCore_t> records(const QStringList &paths, int subImages = 1)
{
    QList<batchTaskItemCore_t> list;
    for (const QString &path : paths) {
        batchTaskItemCore_t core;
        core.path = path;
        core.subImageCount = subImages;
        list.append(core);
    }
    return list;
}

/// A small JPEG of a flat colour, made here so that the thumbnail reader has real files.
inline QString makeJpeg(const QString &path, int width = 96, int height = 64)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    // EXPECT is used because the fatal ASSERT needs a function returning void. The path is
    // returned even when saving failed.
    EXPECT_TRUE(image.save(path, "JPEG"));
    return path;
}

/// Runs the event loop until done holds or ms pass.
inline bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

// Adds up thumbsSet over the whole task list, which gives 0 for an empty one.
inline int thumbsDone(const batch *window)
{
    int n = 0;
    for (batchTaskItem *item : window->taskItems)
        n += item->thumbsSet;
    return n;
}
} // namespace batchWindowTesting

using namespace batchWindowTesting;

// Tests must call makeWindow before using the other helpers, because SetUp leaves the window null.
class batchWindowTest : public tileTest
{
  protected:
    void SetUp() override
    {
        tileTest::SetUp();
        root = scratchDir();
        QDir().mkpath(root + "/home");
        QDir().mkpath(root + "/scratch");
        // Kept before the override so that TearDown can restore it. The override comes before the
        // store and the project are made, so a lookup of HOME by them finds the scratch folder.
        savedHome = qgetenv("HOME");
        qputenv("HOME", (root + "/home").toLocal8Bit());
        savedStore = settingsStore;
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        store->scratchpad.pathCurrent = root + "/scratch";
        store->devicePixelRatio = 1.0;
        store->savingResult.defaultOutputFileName = "%C%L_Lumetra%P";
        setColorProfileFolder(root + "/profiles");
        // The copy must be taken before makeExiftool is replaced, or TearDown would restore the
        // replacement.
        savedComponents = projectComponents();
        projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
        project.reset(new processingProject());
        // Questions answered Yes, every text kept.
        setBatchMessageHook([this](const dialogMessage_t &msg, int buttons) {
            // Answers Yes where that button is offered and OK otherwise.
            messages.append(msg);
            return int(buttons & mbYes ? mbYes : mbOk);
        });
    }
    void TearDown() override
    {
        // The window was given the raw project pointer, so it has to go before the project.
        window.reset();
        batch::availableHeightHook() = nullptr;
        batch::fileDialogHook() = nullptr;
        project.reset();
        projectComponents() = savedComponents;
        setColorProfileFolder(QString());
        // The global pointer is moved back before the store is deleted, so it never points to a
        // dead object here.
        settingsStore = savedStore;
        store.reset();
        qputenv("HOME", savedHome);
        tileTest::TearDown();
    }

    batch *makeWindow()
    {
        // The new window is built before reset deletes the previous one, so two exist for a
        // moment. The fixture owns the result and callers just borrow it.
        window.reset(new batch(nullptr, project.get()));
        return window.get();
    }

    /// Tasks named by the letters, each of `photos` photos (names "<letter><n>.jpg", not on disk).
    void addTasks(const QStringList &names, int photos = 1)
    {
        for (const QString &name : names) {
            QStringList paths;
            for (int i = 0; i < photos; ++i)
                paths << root + "/" + name + QString::number(i) + ".jpg";
            batchTaskItem *item = window->insertNewTask(window->taskItems.size(), records(paths), name);
            // Leaves each new task unselected, so a test starts from a known selection.
            listContainer::setItemSelected(item, false);
        }
    }
    // Returns the names in list order and also checks that the window and its container hold the
    // same items in the same order.
    QStringList order() const
    {
        QStringList names;
        for (batchTaskItem *item : window->taskItems)
            names << item->name();
        EXPECT_EQ(window->taskItems, window->taskContainer->items) << "the two lists went apart";
        return names;
    }
    // Sets the state of each task both ways: those not named are deselected, and tasks sharing a
    // name are selected together.
    void select(const QStringList &names)
    {
        for (batchTaskItem *item : window->taskItems)
            listContainer::setItemSelected(item, names.contains(item->name()));
    }

    QString root;
    QByteArray savedHome;
    programOptionsSettings *savedStore = nullptr;
    std::unique_ptr<programOptionsSettings> store;
    projectComponents_t savedComponents;
    std::unique_ptr<processingProject> project;
    std::unique_ptr<batch> window;
};
