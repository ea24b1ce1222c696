#pragma once
// Stories through the batch window: the window the user opened and the task list's drop.

#include "gui/batch/batch.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/mainwindow/mainWindow.h"
#include "tests/mainwindow/windowStory.h"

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
        ASSERT_TRUE(waitUntil([&] { return batchWindow() && batchWindow()->isVisible(); }, 10000));
        idle(300);
        batchWindow()->activateWindow();
    }

    /// Drops the files on the task list and answers the task creator with the mode chosen there
    /// (tasks of three photos where the mode groups by count).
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
    }
};
