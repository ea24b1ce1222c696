#pragma once
// Stories through the batch window: the window the user opened and the task list's drop.

#include "gui/batch/batch.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/mainwindow/mainWindow.h"
#include "tests/mainwindow/windowStory.h"

#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

class batchStory : public windowStory
{
  protected:
    /// The batch window once the user opened it; null before.
    batch *batchWindow() const { return window->batchWindow; }

    /// File > Batch processing with the mouse; the window shown and active.
    void openBatchWindow()
    {
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(window->mainMenuBar, window->batchAction));
        ASSERT_TRUE(waitUntil([&] { return batchWindow() && batchWindow()->isVisible(); }, 30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(batchWindow()));
        handlePostedEvents();
        batchWindow()->activateWindow();
    }

    /// The batch window drawn as the user sees it: shown, its thumbnails read, and what its last
    /// change posted (layouts, the placement of a maximised window) handled.
    bool batchWindowSettled()
    {
        handlePostedEvents();
        if (!batchWindow() || !QTest::qWaitForWindowExposed(batchWindow()) ||
            !waitUntil([&] { return !batchWindow()->thumbsWorker; }))
            return false;
        handlePostedEvents();
        return true;
    }

    /// The window as a user sees it once a task creation has ended: the progress bar and Break
    /// gone, and the task list's buttons and Close taking clicks again. The tasks show one by one
    /// before that, while every click on the locked window is lost.
    bool windowUnlocked() const
    {
        const batch *b = batchWindow();
        return b->addProgress->isHidden() && b->addBreakButton->isHidden() && b->loadButton->isEnabled() &&
               b->closeButton->isEnabled();
    }

    /// Waits, as the user watches the Log page, until a started run has ended: the Break button gone
    /// and the window's buttons taking clicks again.
    bool runHasEnded(int timeoutMs = 600000) const
    {
        return waitUntil([this] { return !batchWindow()->jobRunning && batchWindow()->runAllButton->isEnabled(); },
                         timeoutMs);
    }

    /// Drops the files on the task list and answers the task creator with the mode chosen there
    /// (tasks of three photos where the mode groups by count). Returns when the creation has ended
    /// and the window is unlocked, as the user waits before the next click.
    void dropOnTaskList(const QStringList &paths, QRadioButton *taskCreator::*mode)
    {
        taskCreator *creator = batchWindow()->creator;
        whenReady([creator] { return creator->isVisible(); },
                  [creator, mode] {
                      (creator->*mode)->setChecked(true);
                      creator->fixedCount->setValue(3);
                      QTest::mouseClick(creator->okButton, Qt::LeftButton);
                  });
        dropFiles(paths, batchWindow()->taskContainer);
        ASSERT_TRUE(waitUntil([this] { return windowUnlocked(); }, 60000))
            << "the window stayed locked after the task creation";
    }
};
