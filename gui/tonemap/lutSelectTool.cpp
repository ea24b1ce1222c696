/*
 * Shows the imported LUTs as a strip of picture tiles and turns a click, a key or Clear into
 * itemChanged. refresh lists the folder, rebuilds the tiles through removeItems and makeItems and
 * restores the selection; a worker thread then fills the thumbnails and itemDone puts the tiles in
 * place. The worker holds pointers into the tiles, so it has to be stopped before a tile is
 * deleted. items[0] is a base tile with id -1 and no path; the LUT at index k has id k - 1.
 */
#include "gui/tonemap/lutSelectTool.h"

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/lutLibrary.h"
#include "engine/tonemap/lutThumbWorker.h"
#include "gui/core/skin.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/tonemap/lutImport.h"
#include "gui/ui/foldButton.h"
#include "gui/ui/lutItem.h"
#include "gui/ui/lutThumbnailItem.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/scrollWhenLaidOut.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace
{

/// Tiles may be shown only once they sit in the strip; until then they are children of the strip's
/// content widget without a place.
const char *placedProperty = "lutTilePlaced";

// A layer outside 0 to 9 gives an empty path and not that of layer 0, so no layer's LUT is marked
// by mistake.
QString currentLayerLutPath(processingProject *project)
{
    if (!project || project->tm.currentLayer < 0 || project->tm.currentLayer > 9)
        return QString();
    return project->tm.layerSettings[project->tm.currentLayer].lutPath;
}

} // namespace

// Builds the empty browser only; the tiles come with refresh, when the browser is opened.
lutSelectTool::lutSelectTool(processingProject *project, mainWindow *window, QWidget *parent)
    : QWidget(parent), project(project), window(window)
{
    scale = ::uiScale();
    const double s = scale;
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(int(s));

    fold = new foldButton(false);
    fold->setToolTip(tr("Minimize/maximize the 3d LUT selector"));
    connect(fold, &foldButton::clicked, this, &lutSelectTool::toggleFold);
    layout->addWidget(fold);

    body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto *row = new QHBoxLayout();
    importButton = new QPushButton(tr("Import"), body);
    connect(importButton, &QPushButton::clicked, this, &lutSelectTool::import);
    refreshButton = new QPushButton(tr("Refresh"), body);
    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(true); });
    row->addWidget(importButton);
    row->addWidget(refreshButton);
    row->addSpacing(int(20 * s));
    row->addWidget(new QLabel(tr("Filter") + ":", body));
    filterBox = new QComboBox(body);
    filterBox->setEditable(true);
    filterBox->setMinimumWidth(int(150 * s));
    filterBox->setMaxCount(maxLutSearches);
    filterBox->setMaxVisibleItems(20);
    filterBox->setInsertPolicy(QComboBox::NoInsert);
    // Filled before editTextChanged is connected: doSearch uses subfolderBox, which is created
    // further down. Entries over the limit are dropped from the end of a copy, so the stored list
    // stays as it is.
    if (settingsStore) {
        QStringList searches = settingsStore->misc.lutSearches;
        while (searches.size() > maxLutSearches)
            searches.removeLast();
        filterBox->addItems(searches);
    }
    connect(filterBox, &QComboBox::editTextChanged, this, &lutSelectTool::doSearch);
    row->addWidget(filterBox);
    subfolderBox = new QComboBox(body);
    connect(subfolderBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &lutSelectTool::subfolderSelected);
    row->addWidget(subfolderBox);
    clearFilterButton = new QPushButton(tr("Clear filter"), body);
    connect(clearFilterButton, &QPushButton::clicked, this, &lutSelectTool::clearFilter);
    row->addWidget(clearFilterButton);
    row->addSpacing(int(20 * s));
    row->addStretch();
    clearButton = new QPushButton(tr("Clear"), body);
    connect(clearButton, &QPushButton::clicked, this, &lutSelectTool::clearLut);
    hideButton = new QPushButton(tr("Hide"), body);
    connect(hideButton, &QPushButton::clicked, this, &lutSelectTool::toggleOpenLutSelector);
    row->addWidget(clearButton);
    row->addWidget(hideButton);
    bodyLayout->addLayout(row);

    scrollArea = new myScrollArea();
    scrollArea->setFixedHeight(int(120 * s));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    auto *strip = new QWidget();
    stripLayout = new QHBoxLayout(strip);
    stripLayout->setSpacing(3);
    stripLayout->setContentsMargins(0, 0, 0, 3);
    // The stretch stays last because tiles are inserted at position 0; it takes the spare width
    // and keeps a short row of tiles at the left.
    stripLayout->addStretch();
    scrollArea->setWidget(strip);
    connect(scrollArea, &myScrollArea::keyRight, this, &lutSelectTool::selectNext);
    connect(scrollArea, &myScrollArea::keyUp, this, &lutSelectTool::selectNext);
    connect(scrollArea, &myScrollArea::keyLeft, this, &lutSelectTool::selectPrevious);
    connect(scrollArea, &myScrollArea::keyDown, this, &lutSelectTool::selectPrevious);
    bodyLayout->addWidget(scrollArea);
    layout->addWidget(body);

    // Stands in for the body while the browser is folded, so the LUT's name, Clear and Hide stay
    // within reach.
    foldedBar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(foldedBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addSpacing(int(3 * s));
    auto *barCaption = new QLabel(tr("3d LUT: "), foldedBar);
    barCaption->setEnabled(false);
    barLayout->addWidget(barCaption);
    barNameLabel = new QLabel("-", foldedBar);
    barNameLabel->setEnabled(false);
    barLayout->addWidget(barNameLabel);
    barLayout->addStretch();
    barClearButton = new QPushButton(tr("Clear"), foldedBar);
    connect(barClearButton, &QPushButton::clicked, this, &lutSelectTool::clearLut);
    barHideButton = new QPushButton(tr("Hide"), foldedBar);
    connect(barHideButton, &QPushButton::clicked, this, &lutSelectTool::toggleOpenLutSelector);
    barLayout->addWidget(barClearButton);
    barLayout->addWidget(barHideButton);
    layout->addWidget(foldedBar);
    foldedBar->hide();

    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
}

// The base class deletes the tiles after this body, so the worker has to be gone by then.
// stopThumbnailsNow does not touch the window, unlike stopWorker, which may go through the
// window's job slot.
lutSelectTool::~lutSelectTool()
{
    stopThumbnailsNow();
}

// With a window the job sits in the window's slot, otherwise in this object's own. Methods ask
// here each time, so both cases share the same code.
workerSlot_t<lutThumbWorker> &lutSelectTool::thumbJob()
{
    return window ? window->lutThumbs : ownJob;
}

QStringList lutSelectTool::searchHistory() const
{
    QStringList list;
    for (int i = 0; i < filterBox->count(); ++i)
        list.append(filterBox->itemText(i));
    return list;
}

// Uses the last pyramid level, levels[4] when levelCnt is 5. Without a photo or a level it falls
// back to 148 x 111, a 4:3 shape.
QSize lutSelectTool::placeholderSize() const
{
    if (!project || project->photos.isEmpty() || project->hdr.hdrImage.levelCnt < 1)
        return QSize(148, 111);
    const pyramidLevel_t &last = project->hdr.hdrImage.levels[project->hdr.hdrImage.levelCnt - 1];
    return QSize(last.width, last.height);
}

void lutSelectTool::refresh(bool setSubfolder)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (setSubfolder)
        subfolderBox->setCurrentIndex(0);
    // Blocked while the list is rebuilt, since each change of index would otherwise filter the old
    // tiles.
    subfolderBox->blockSignals(true);
    lutPaths = listImportedLuts(lutImportFolder());
    subfolderBox->clear();
    // Index 0 is "All" and index 1 is "."; doSearch and clearFilter rely on 0 to show every
    // folder.
    subfolderBox->addItem(tr("All"));
    subfolderBox->addItem(".");
    subfolderBox->addItems(lutSubfoldersOf(lutPaths));
    subfolderBox->blockSignals(false);

    // The selection is only restored here. Without the block, itemChanged would make the panel
    // load the LUT again and ask for a render.
    const bool wasBlocked = blockSignals(true);
    removeItems();
    makeItems();
    // makeItems has set currentItem if the layer's LUT is among the files. Its id and path are
    // copied because selectLut resets the pointer. If the file is not there, the base tile becomes
    // the current one.
    if (currentItem) {
        const int id = currentItem->id;
        const QString path = currentItem->path;
        currentItem = nullptr;
        selectLut(id, path, false);
    } else {
        selectLut(-1, QString(), false);
    }
    blockSignals(wasBlocked);
    QApplication::restoreOverrideCursor();
}

void lutSelectTool::makeItems()
{
    const QSize placeholder = placeholderSize();
    // The slot holds one worker, so an earlier one has to end before it is replaced.
    if (thumbJob().worker)
        stopWorker();
    QWidget *strip = scrollArea->widget();
    const QString layerLut = currentLayerLutPath(project);
    // The base tile is never placed in the strip. It stands for "no LUT", and its picture is the
    // first image the other tiles show.
    auto *base = new lutItem(project, strip, -1, QString());
    base->hide();
    items.append(base);
    for (int i = 0; i < lutPaths.size(); ++i) {
        auto *tile = new lutItem(project, strip, i, lutPaths[i]);
        tile->hide();
        items.append(tile);
    }
    // Marks the tile of the layer's LUT before any thumbnail exists. Scrolling to it has to wait
    // until itemDone has placed it.
    for (int i = 0; i < lutPaths.size(); ++i)
        if (lutPaths[i] == layerLut) {
            selectLut(i, lutPaths[i], false);
            break;
        }

    // No thread is started in this state; the tiles just get an empty image of the placeholder's
    // size.
    if (stopBackgroundWork) {
        for (lutItem *tile : qAsConst(items))
            tile->setThumbnail(nullptr, placeholder.width(), placeholder.height());
        repaint();
        logMessage("%s done (not in thread)\n", "lutSelectTool::makeItems");
        return;
    }
    QVector<lutThumbTile_t> tiles;
    // The worker gets addresses inside the tiles and not copies. The tiles must therefore neither
    // be deleted nor have these members replaced while it runs.
    for (lutItem *tile : qAsConst(items))
        tiles.append(
            {tile->id, tile->path, &tile->thumbnailLabel->lut, &tile->thumbnailLabel->lutTried, &tile->thumbnailImage});
    workerSlot_t<lutThumbWorker> &job = thumbJob();
    job.thread = new QThread;
    job.worker =
        new lutThumbWorker(project, tiles, lutImportFolder(), settingsStore ? settingsStore->userInterface.skin : 0);
    // Once the worker lives in the new thread, the started signal runs generateThumbs there and
    // not in the GUI thread.
    job.worker->moveToThread(job.thread);
    connect(job.thread, &QThread::started, job.worker, &lutThumbWorker::generateThumbs);
    // Queued, so that itemDone runs in the GUI thread, where widgets may be changed.
    connect(job.worker, &lutThumbWorker::finishedSingle, this, &lutSelectTool::itemDone, Qt::QueuedConnection);
    startWorkerThread(job.worker, this, &lutSelectTool::allItemsDone);
    // Kept beside the job slot, which allItemsDone clears, so that stopWorker and
    // stopThumbnailsNow can still wait for a thread that is winding down.
    runningThread = job.thread;
    runningWorker = job.worker;
    logMessage("%s starting thread\n", "lutSelectTool::makeItems");
    job.thread->start(QThread::InheritPriority);
}

// index is the position in items, so 0 is the base tile. The other results only set their own
// thumbnail; the base result puts the whole strip in place.
void lutSelectTool::itemDone(int index)
{
    // A result of a worker that was stopped and replaced no longer belongs to these tiles.
    if (sender() != thumbJob().worker || index < 0 || index >= items.size())
        return;
    lutItem *item = items[index];
    item->setThumbnail(&item->thumbnailImage, 0, 0);
    if (item->id != -1)
        return;
    QWidget *strip = scrollArea->widget();
    // Painting is held back until every tile is inserted and filtered, so the strip appears in one
    // step.
    strip->setUpdatesEnabled(false);
    // Runs backwards because each tile goes in at position 0: with three LUTs, 3, 2 and 1 are
    // inserted in turn and the strip reads 1, 2, 3. Each shows the base picture until its own
    // result arrives.
    for (int k = items.size() - 1; k >= 1; --k) {
        lutItem *tile = items[k];
        tile->setThumbnail(&item->thumbnailImage, 0, 0);
        stripLayout->insertWidget(0, tile);
        tile->setProperty(placedProperty, true);
        connect(tile, &lutItem::itemSelected, this, [this](int id, QString path) { selectLut(id, path, false); });
    }
    const QString filter = filterBox->currentText();
    // Tiles were created hidden, and this is where they first appear, under the filter and folder
    // set by now.
    for (int k = 1; k < items.size(); ++k)
        items[k]->setVisible(
            lutTileVisible(items[k]->path, subfolderBox->currentIndex(), subfolderBox->currentText(), filter));
    strip->setUpdatesEnabled(true);
    // selectLut could not scroll to the tile while it had no place, so this is done now.
    if (currentItem)
        scrollArea->ensureWidgetVisible(currentItem, 50, 50);
}

// Empties the slot, so that a later makeItems finds no worker to stop.
void lutSelectTool::allItemsDone()
{
    workerSlot_t<lutThumbWorker> &job = thumbJob();
    deleteWorker(job.worker);
    job.thread = nullptr;
    logMessage("%s - thumbnails ready\n", "lutSelectTool::allItemsDone");
}

void lutSelectTool::stopWorker()
{
    // Only this job is asked to stop: other background jobs render on.
    workerSlot_t<lutThumbWorker> &job = thumbJob();
    if (job.worker)
        job.worker->requestStop();
    waitForWorkerToEnd(job.worker, job.thread, 50);
    // The slot may already be empty while the thread is still finishing, so the thread itself is
    // waited for too. A thread cannot wait for itself, hence the comparison.
    if (runningThread && runningThread != QThread::currentThread())
        runningThread->wait();
}

// Works from the remembered worker and thread alone, for use during destruction. Only this
// object's own slot is cleared; the window's is left alone.
void lutSelectTool::stopThumbnailsNow()
{
    if (!runningWorker && !runningThread)
        return;
    // The worker goes once its run has returned; its destruction ends the thread.
    if (runningWorker) {
        runningWorker->requestStop();
        runningWorker->deleteLater();
    }
    if (runningThread)
        runningThread->wait();
    ownJob.worker = nullptr;
    ownJob.thread = nullptr;
}

void lutSelectTool::removeItems()
{
    // Must come first: the worker writes through pointers into the tiles that are deleted below.
    stopWorker();
    while (!items.isEmpty()) {
        lutItem *tile = items.takeLast();
        stripLayout->removeWidget(tile);
        delete tile;
    }
    currentItem = nullptr;
}

// An id of 0 or more names a tile, -1 means no LUT, and -2 asks for a search by path. If that
// search finds nothing, id stays -2: no tile is marked, itemChanged still carries the path, and
// the result is false. key is true when the choice comes from the keyboard.
bool lutSelectTool::selectLut(int id, QString filePath, bool key)
{
    currentItem = nullptr;
    logMessage("%s: %d, %s\n", "lutSelectTool::selectLut", id, filePath.toLocal8Bit().constData());
    if (id == -2) {
        for (lutItem *tile : qAsConst(items))
            if (tile->path == filePath) {
                id = tile->id;
                break;
            }
    }
    for (lutItem *tile : qAsConst(items)) {
        const bool selected = tile->id == id;
        // Style sheets do not react to a changed dynamic property by themselves; the unpolish and
        // polish below make the new state visible.
        tile->setProperty("imageItemSelected", selected);
        if (!selected)
            tile->setStyleSheet(QString());
        tile->resizeEvent(nullptr);
        tile->style()->unpolish(tile);
        tile->style()->polish(tile);
        if (selected)
            currentItem = tile;
    }
    // A click stores the current filter text in the history. Stepping through tiles by key does
    // not, nor does clearing the LUT.
    if (id != -1 && !key)
        pushSearch();
    // A tile that is not placed yet has no useful position to scroll to.
    if (currentItem && currentItem->property(placedProperty).toBool())
        scrollArea->ensureWidgetVisible(currentItem, 50, 50);
    // Sent last, so receivers find currentItem and the tile marks already up to date.
    emit itemChanged(id, filePath);
    return id >= -1;
}

// clear() also empties the edit field, so the text is saved first and written back last. With
// signals on, this would run doSearch, which sets the folder back to "All" and filters the tiles
// again.
void lutSelectTool::pushSearch()
{
    const QString text = filterBox->currentText();
    const QStringList history = pushLutSearch(searchHistory(), text);
    const bool wasBlocked = filterBox->blockSignals(true);
    filterBox->clear();
    filterBox->addItems(history);
    filterBox->setCurrentIndex(0);
    filterBox->setEditText(text);
    filterBox->blockSignals(wasBlocked);
}

void lutSelectTool::addLastSearch()
{
    pushSearch();
}

// Needs the base tile and at least two LUTs. The loop stops one short of the end because it reads
// k + 1: with ids 0 to 2, id 0 moves to 1, while id 2 matches nothing and stays. With the base
// tile current nothing happens.
void lutSelectTool::selectNext()
{
    if (items.size() < 3 || !currentItem)
        return;
    for (int k = 1; k < items.size() - 1; ++k)
        if (items[k]->id == currentItem->id) {
            selectLut(items[k + 1]->id, items[k + 1]->path, true);
            return;
        }
}

void lutSelectTool::selectPrevious()
{
    if (items.size() < 3 || !currentItem)
        return;
    // Starts at 2, so the first LUT has no predecessor. Stepping back therefore never reaches the
    // base tile and cannot clear the LUT.
    for (int k = 2; k < items.size(); ++k)
        if (items[k]->id == currentItem->id) {
            selectLut(items[k - 1]->id, items[k - 1]->path, true);
            return;
        }
}

// Compares the file name without its folder, ignoring case: "Film/Warm.cube" answers to W. Without
// a slash lastIndexOf gives -1, so mid(0) takes the whole path. The search starts at the first
// tile each time.
void lutSelectTool::selectLetter(QChar ch)
{
    const QChar lower = ch.toLower();
    for (int k = 1; k < items.size(); ++k) {
        const QString name = items[k]->path.mid(items[k]->path.lastIndexOf('/') + 1).toLower();
        if (name.startsWith(lower)) {
            selectLut(items[k]->id, items[k]->path, true);
            return;
        }
    }
}

// Typing a filter searches all folders. The folder box is reset silently, so the tiles are
// filtered once, by the direct call.
void lutSelectTool::doSearch()
{
    const bool wasBlocked = subfolderBox->blockSignals(true);
    subfolderBox->setCurrentIndex(0);
    subfolderBox->blockSignals(wasBlocked);
    subfolderSelected();
}

// Ignores the index it is given and reads both boxes, so doSearch and clearFilter can use it too.
void lutSelectTool::subfolderSelected(int)
{
    const QString filter = filterBox->currentText();
    const int index = subfolderBox->currentIndex();
    const QString folder = subfolderBox->currentText();
    // Unplaced tiles are skipped: shown now they would lie on top of each other in the strip.
    // itemDone applies the same filter when it places them.
    for (int k = 1; k < items.size(); ++k)
        if (items[k]->property(placedProperty).toBool())
            items[k]->setVisible(lutTileVisible(items[k]->path, index, folder, filter));
    for (int k = 1; k < items.size(); ++k)
        if (items[k]->property("imageItemSelected").toBool()) {
            // Tiles just shown or hidden move only with the next layout pass, so the scrolling is
            // left until positions are right.
            if (items[k]->property(placedProperty).toBool()) {
                ensureVisibleWhenLaidOut(scrollArea, items[k], 0, 50);
            }
            break;
        }
}

void lutSelectTool::clearFilter()
{
    // Both boxes are blocked so that resetting them leads to one pass over the tiles instead of
    // several.
    const bool filterBlocked = filterBox->blockSignals(true);
    const bool subBlocked = subfolderBox->blockSignals(true);
    filterBox->setEditText(QString());
    subfolderBox->setCurrentIndex(0);
    filterBox->blockSignals(filterBlocked);
    subfolderBox->blockSignals(subBlocked);
    subfolderSelected();
}

// Closing deletes the tiles and ends their worker, but leaves the layer's LUT as it is. Opening
// has to run the tone mapping before refresh, which starts the thumbnails.
void lutSelectTool::toggleOpenLutSelector()
{
    if (browserVisible) {
        hide();
        browserVisible = false;
        const bool wasBlocked = blockSignals(true);
        removeItems();
        blockSignals(wasBlocked);
        return;
    }
    // The tiles start from the picture before the LUT stage, which the render brings up to date.
    // Only shown again, the picture still is the chosen preset's: its tile stays selected.
    if (window)
        window->doToneMapping(presetTile_t::keep);
    if (fold->folded)
        toggleFold();
    show();
    browserVisible = true;
    refresh(true);
}

// Sets a given state without asking for a render, unlike toggleOpenLutSelector. Showing an open
// browser again rebuilds its tiles.
void lutSelectTool::setBrowserVisible(bool visible)
{
    if (visible) {
        if (fold->folded)
            toggleFold();
        show();
        browserVisible = true;
        refresh(true);
        return;
    }
    hide();
    browserVisible = false;
    const bool wasBlocked = blockSignals(true);
    removeItems();
    blockSignals(wasBlocked);
}

void lutSelectTool::toggleFold()
{
    const bool wasBlocked = blockSignals(true);
    // The button is toggled first, because the two lines below read the new state to show either
    // the bar or the body.
    fold->toggle();
    foldedBar->setVisible(fold->folded);
    body->setVisible(!fold->folded);
    blockSignals(wasBlocked);
}

// Takes the same way as a chosen tile: itemChanged with -1 and an empty path empties the layer's
// lutPath in the panel and disables its controls.
void lutSelectTool::clearLut()
{
    selectLut(-1, QString(), false);
}

void lutSelectTool::import()
{
    lutImport dialog(window ? static_cast<QWidget *>(window) : this, this);
    if (dialog.exec() == QDialog::Accepted)
        refresh(true);
}

// Swaps the pictures for empty ones of the placeholder's size; the tiles, their order and the
// selection stay.
void lutSelectTool::clearThumbs()
{
    const QSize placeholder = placeholderSize();
    for (lutItem *tile : qAsConst(items))
        tile->setThumbnail(nullptr, placeholder.width(), placeholder.height());
    repaint();
}

// Tells listeners that the pointer is over the browser; leaveEvent sends the opposite. Both pass
// the event on to the base class.
void lutSelectTool::enterEvent(QEvent *event)
{
    emit mouseHover(true);
    QWidget::enterEvent(event);
}

void lutSelectTool::leaveEvent(QEvent *event)
{
    emit mouseHover(false);
    QWidget::leaveEvent(event);
}
