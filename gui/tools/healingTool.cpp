/*
 * Offers the brush settings of healing mode and keeps a file-backed undo list for its strokes. A
 * changed control sends the full set of brush settings to the view. addUndoStep saves one
 * rectangle of seven buffers to temporary files; undoStep checks the saved files, replays the
 * records that remain valid and drops the undone ones. Record 0 serves as the starting state and
 * is not counted as a stroke, so undo needs at least two records. refreshAfterUndo then rebuilds
 * the smaller levels, redraws the view and updates the buttons.
 */
#include "gui/tools/healingTool.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"
#include "gui/core/skin.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <algorithm>

void healedBuffers(processingProject *project, pyramid *buffers[7])
{
    // The position in this array is also the index into a record's files, so writing and reading
    // back must both use this order.
    buffers[0] = &project->hdr.hdrImage;
    buffers[1] = &project->images.detailLayer;
    for (int k = 0; k < 5; ++k)
        buffers[2 + k] = &project->images.tmPlanes[k];
}

namespace
{
int64_t rectBytes(const pyramid &buffer, const healingUndoRecord_t &record)
{
    // The exact file size a record must have for this buffer. x2 and y2 are exclusive: a 100 x 50
    // rectangle with 3 channels of 4 bytes needs 60000 bytes. The first factor is widened so that
    // the whole product is computed in 64 bits.
    return int64_t(record.x2 - record.x1) * (record.y2 - record.y1) * buffer.channels * buffer.bytesPerSample;
}
} // namespace

healingTool::healingTool(processingProject *project, QWidget *parent) : QWidget(parent), project(project)
{
    const double s = uiScale();
    const auto px = [s](int v) { return int(v * s); };
    const QString sourceHint = tr("Hold %1 key to set the source").arg("Ctrl/Alt");

    brushBox = new QComboBox(this);
    brushBox->addItems({tr("Clone brush"), tr("Healing brush")});
    brushBox->setToolTip(sourceHint);
    sourceBox = new QComboBox(this);
    sourceBox->addItems({tr("Not aligned"), tr("Aligned"), tr("Fixed")});
    sourceBox->setToolTip(sourceHint);
    sizeSlider = new slider(this, QString(), 6, 0, 10, 100, 30, 0, 1, QString(), 1);
    smoothnessSlider = new slider(this, QString(), 6, 0, 0.1, 1.0, 0.8, 2, 0.01, QString(), 1);
    opacitySlider = new slider(this, QString(), 6, 0, 0.1, 1.0, 1.0, 2, 0.01, QString(), 1);
    // Stored values are applied before the signals are connected, so loading them does not call
    // setBrush. The two indices are clamped to the entries that the boxes have.
    if (settingsStore) {
        brushBox->setCurrentIndex(std::clamp(settingsStore->misc.healingMode, 0, 1));
        sourceBox->setCurrentIndex(std::clamp(settingsStore->misc.healingAlignment, 0, 2));
        sizeSlider->setValue(settingsStore->misc.healingSize);
        smoothnessSlider->setValue(settingsStore->misc.healingSmoothness);
        opacitySlider->setValue(settingsStore->misc.healingOpacity);
    }

    applyButton = new QPushButton(tr("Apply"), this);
    applyButton->setStyleSheet("QWidget { font: bold; }");
    undoButton = new QPushButton(this);
    undoButton->setIcon(grayTintedIcon(":/resources/undo.png"));
    undoButton->setToolTip(tr("Undo"));
    undoButton->setFixedWidth(px(24));
    undoButton->setFixedHeight(applyButton->sizeHint().height());
    resetButton = new QPushButton(tr("Reset"), this);
    cancelButton = new QPushButton(tr("Cancel"), this);
    // With no stroke recorded there is nothing to apply, undo or reset; Cancel stays usable.
    for (QPushButton *button : {applyButton, undoButton, resetButton})
        button->setEnabled(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(px(3));
    auto *row = new QHBoxLayout;
    row->addSpacing(px(3));
    row->addWidget(brushBox);
    row->addWidget(sourceBox);
    row->addSpacing(px(12));
    row->addWidget(new QLabel(tr("Size"), this));
    row->addWidget(sizeSlider);
    row->addSpacing(px(12));
    row->addWidget(new QLabel(tr("Smoothness"), this));
    row->addWidget(smoothnessSlider);
    row->addSpacing(px(12));
    row->addWidget(new QLabel(tr("Opacity"), this));
    row->addWidget(opacitySlider);
    row->addStretch();
    row->addWidget(undoButton);
    row->addWidget(resetButton);
    row->addWidget(cancelButton);
    row->addSpacing(px(10));
    row->addWidget(applyButton);
    column->addLayout(row);
    column->addSpacing(px(3));
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    connect(brushBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &healingTool::setBrush);
    connect(sourceBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &healingTool::setBrush);
    for (slider *control : {sizeSlider, smoothnessSlider, opacitySlider})
        connect(control, &slider::valueChanged, this, &healingTool::setBrush);
    connect(undoButton, &QPushButton::clicked, this, &healingTool::undo);
    connect(resetButton, &QPushButton::clicked, this, &healingTool::undoAll);
    connect(cancelButton, &QPushButton::clicked, this, &healingTool::cancelHealing);
    connect(applyButton, &QPushButton::clicked, this, &healingTool::applyHealing);
}

healingTool::~healingTool()
{
    // The records hold plain pointers to files without a parent, so destroying the list alone
    // would leave the files behind.
    clearUndo();
}

void healingTool::setBrush()
{
    // The controls can change before the main window has set the view.
    if (!view)
        return;
    view->setHealingBrush(brushBox->currentIndex(), sourceBox->currentIndex(), int(sizeSlider->value()),
                          smoothnessSlider->value(), opacitySlider->value());
}

QTemporaryFile *healingTool::storeForUndo(pyramid *buffer, int x1, int y1, int x2, int y2)
{
    if (!project || !buffer)
        return nullptr;
    // Qt replaces the X characters with a unique name. On success the caller owns the file; each
    // failure path below deletes it and returns null.
    auto *file = new QTemporaryFile(project->sessionPath + "XXXXXX");
    {
        QMutexLocker lock(&tempFileMutex);
        if (!file->open()) {
            logMessage("%s: open() failed (%s)\n", "healingTool::storeForUndo", qUtf8Printable(project->sessionPath));
            delete file;
            return nullptr;
        }
    }
    // The whole-buffer form is used only if the rectangle covers the project and the buffer's
    // level 0 has the same size; otherwise just the rectangle is written.
    const bool whole = x1 == 0 && y1 == 0 && x2 == project->width && y2 == project->height &&
                       buffer->levels[0].width == x2 && buffer->levels[0].height == y2;
    const bool written = whole ? buffer->writeToTempFile(file) : buffer->writeToTempFile(file, x1, y1, x2, y2);
    // Flushing here makes a late write error, such as a full disk, fail this step instead of a
    // later undo.
    if (!written || !file->flush()) {
        logMessage("%s: writeToTempFile() failed\n", "healingTool::storeForUndo");
        delete file;
        return nullptr;
    }
    return file;
}

void healingTool::addUndoStep(QRect rect)
{
    if (!project)
        return;
    healingUndoRecord_t record;
    // A stroke that changed nothing reports an empty box: there is nothing to keep, and the
    // records already taken stay valid.
    const QRect inside = rect.intersected(QRect(0, 0, project->width, project->height));
    if (inside.isEmpty()) {
        logMessage("%s: empty rectangle (%d, %d, %d x %d) skipped\n", "healingTool::addUndoStep", rect.x(), rect.y(),
                   rect.width(), rect.height());
        return;
    }
    record.x1 = inside.x();
    record.y1 = inside.y();
    // QRect::right() is the last column inside, while records use exclusive ends: x = 10 with
    // width 5 has right() 14 and gives x2 = 15.
    record.x2 = inside.right() + 1;
    record.y2 = inside.bottom() + 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pyramid *buffers[7];
    healedBuffers(project, buffers);
    bool complete = true;
    // Stops at the first file that fails. The remaining entries stay null, which deleteRecord
    // accepts.
    for (int k = 0; k < 7 && complete; ++k) {
        record.files[k] = storeForUndo(buffers[k], record.x1, record.y1, record.x2, record.y2);
        complete = record.files[k] != nullptr;
    }
    if (complete) {
        undoList.append(record);
    } else {
        // Without this step the later ones would replay onto a wrong picture: none can be undone.
        deleteRecord(record);
        clearUndo();
    }
    QApplication::restoreOverrideCursor();
}

bool healingTool::undoStep(bool all)
{
    const int n = undoList.size();
    // A list with only the starting record, or none, has no stroke to take back. That counts as
    // success, so the caller still refreshes.
    if (n < 2 || !project)
        return true;
    pyramid *buffers[7];
    healedBuffers(project, buffers);
    // The last record to replay. With four records, undoing one stroke replays 0, 1 and 2 and
    // drops 3, while undoing all replays only 0. Record 0 must therefore cover whatever area the
    // later strokes changed.
    const int last = all ? 0 : n - 2;
    // Every file is checked before a pixel changes, so a lost or cut file leaves the picture and
    // the list as they were instead of a mix of states.
    for (int i = 0; i <= last; ++i) {
        const healingUndoRecord_t &record = undoList[i];
        if (!record.files[0]) {
            logMessage("%s: assertion\n", "healingTool::undoStep");
            return false;
        }
        for (int k = 0; k < 7; ++k) {
            if (!record.files[k] || record.files[k]->size() != rectBytes(*buffers[k], record)) {
                logMessage("%s: record %d, buffer %d cannot be read back (size=%lld/%lld)\n", "healingTool::undoStep",
                           i, k, static_cast<long long>(record.files[k] ? record.files[k]->size() : -1),
                           static_cast<long long>(rectBytes(*buffers[k], record)));
                return false;
            }
        }
    }
    // Oldest first: where rectangles overlap, the newer record has to be written last to win.
    for (int i = 0; i <= last; ++i) {
        const healingUndoRecord_t &record = undoList[i];
        const bool whole =
            record.x1 == 0 && record.y1 == 0 && record.x2 == project->width && record.y2 == project->height;
        for (int k = 0; k < 7; ++k) {
            const bool read =
                whole && buffers[k]->levels[0].width == record.x2
                    ? buffers[k]->readFromTempFile(record.files[k])
                    : buffers[k]->readFromTempFile(record.files[k], record.x1, record.y1, record.x2, record.y2);
            if (!read) {
                logMessage("%s: record %d, buffer %d failed; undo stopped\n", "healingTool::undoStep", i, k);
                return false;
            }
        }
    }
    if (all) {
        // Record 0 stays, since the next strokes need it as their starting state.
        while (undoList.size() > 1) {
            deleteRecord(undoList.last());
            undoList.removeLast();
        }
    } else {
        deleteRecord(undoList.last());
        undoList.removeLast();
    }
    return true;
}

void healingTool::refreshAfterUndo(bool all)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool restored = undoStep(all);
    if (project && restored) {
        // undoStep restores level 0 only, so the smaller levels of each buffer are rebuilt from it
        // before the view renders.
        pyramid *buffers[7];
        healedBuffers(project, buffers);
        for (pyramid *buffer : buffers)
            buffer->updateLevels(0, false, -1, QRect(0, 0, -1, -1));
    }
    if (view) {
        {
            // The lock covers the rendering only and is released before the repaint is requested.
            QMutexLocker lock(&displayMutex);
            view->render(false, true, -1, false);
        }
        view->update();
    }
    emit refreshToneMapping();
    QApplication::restoreOverrideCursor();
    // When only the starting record is left, no stroke remains to undo or apply. After a failed
    // undo the buttons keep their state, as the records are still listed.
    if (restored && (all || undoList.size() <= 1)) {
        for (QPushButton *button : {undoButton, resetButton, applyButton})
            button->setEnabled(false);
        emit undoStateChanged();
    }
    // Emitted last, after the wait cursor is gone, so a listener can open a message box with the
    // normal cursor.
    if (!restored)
        emit undoFailed(tr("The healing strokes could not be undone: their saved copy could not be read."));
}

void healingTool::undoAndRefresh()
{
    refreshAfterUndo(false);
}

void healingTool::undoAllAndRefresh()
{
    refreshAfterUndo(true);
}

void healingTool::undo()
{
    undoAndRefresh();
}

void healingTool::undoAll()
{
    undoAllAndRefresh();
}

void healingTool::deleteRecord(healingUndoRecord_t &record)
{
    // Iterates by reference so that the record's own pointers become null and a second call does
    // no harm. Deleting a QTemporaryFile also removes it from disk.
    for (QTemporaryFile *&file : record.files) {
        delete file;
        file = nullptr;
    }
}

void healingTool::clearUndo()
{
    while (!undoList.isEmpty()) {
        deleteRecord(undoList.last());
        undoList.removeLast();
    }
}
