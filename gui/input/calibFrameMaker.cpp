/*
 * Lets the user gather calibration frames in a table and merges them into one master frame. Two
 * background jobs do the slow work: addToList sends the combined list to a header worker and
 * headersRead fills the table from its results, then makeMasterFrame sends the table rows to a
 * merging worker and masterFrameFinished closes the dialog or leaves it open. Both jobs disable
 * the dialog and set a wait cursor, which their finishing slots have to undo. A non-null worker
 * pointer marks a job as running and blocks a second job as well as closing.
 */
#include "gui/input/calibFrameMaker.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/image/processingProject.h"
#include "engine/input/calibFrameHeaderWorker.h"
#include "engine/input/calibFrameMakerCore.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/input/imageLoader.h"
#include "gui/core/skin.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Blocks until the user confirms, so a loop that calls it for several bad frames shows the boxes
// one after another.
void errorBox(QWidget *parent, const QString &text, int type = mbError)
{
    styledMessageBox box(parent, type, text, mbOk);
    box.exec();
}

} // namespace

// The frame type picks the path history: 0 uses the dark list, 1 the flat list, and otherwise a
// merged copy of both. A source of 1 means FITS frames and selects the FITS lists and file filter.
calibFrameMaker::calibFrameMaker(QWidget *parent, processingProject *owner, int frameType, int frameSource, int width,
                                 int height)
    : styledDialog(parent, false, false, true, true, true), project(owner), type(frameType), source(frameSource),
      photoWidth(width), photoHeight(height)
{
    setModal(true);
    setTitle(tr("Make master calibration frame"));
    const double s = uiScale();
    setMinimumSize(int(920 * s), int(450 * s));
    // Without a width from the caller, the size probed by the project is used. headersRead
    // compares dark and flat frames with this size.
    if (photoWidth <= 0 && project) {
        photoWidth = project->probedWidth;
        photoHeight = project->probedHeight;
    }
    // Static, because the list pointers are kept for the life of the dialog and must not point at
    // locals that are gone after the constructor.
    static recentPathList_t noDark, noFlat;
    if (settingsStore) {
        darkList = source == 1 ? &settingsStore->openSaveDialogs.fitsDarkFrameLast
                               : &settingsStore->openSaveDialogs.rawDarkFrameLast;
        flatList = source == 1 ? &settingsStore->openSaveDialogs.fitsFlatFrameLast
                               : &settingsStore->openSaveDialogs.rawFlatFrameLast;
    } else {
        darkList = &noDark;
        flatList = &noFlat;
    }
    if (type == 0) {
        workingList = darkList;
    } else if (type == 1) {
        workingList = flatList;
    } else {
        // A private copy, so later changes to ownList do not reach the two stored lists by
        // themselves; addPathToHistory and the clear handlers below update those separately.
        ownList = *darkList;
        for (int i = flatList->size() - 1; i >= 0; --i)
            addRecentPath(ownList, flatList->at(i));
        workingList = &ownList;
    }
    fileFilter =
        source == 1
            ? QStringLiteral("FITS (*.fit *.fts *.fits);;All files (*.*)")
            : QStringLiteral(
                  "RAW (*.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf *.gpr *.dng *.pef *.arw *.dcr *.kdc "
                  "*.srf "
                  "*.sr2 *.raf *.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw);;Canon RAW (*.crw *.cr2 *.cr3);;Nikon RAW "
                  "(*.nef *.nrw);;Fuji RAW (*.raf);;Olympus RAW (*.orf);;Sony RAW (*.srf *.sr2 *.arw);;Samsung RAW "
                  "(*.srw);;Pentax RAW (*.pef);;Minolta RAW (*.mrw *.mdc);;Kodak RAW (*.dcr *.dcs *.kdc);;Leica RAW "
                  "(*.raw *.dng);;Sigma RAW (*.x3f);;Hasselblad RAW (*.3fr);;Epson RAW (*.erf);;Panasonic RAW (*.raw "
                  "*.rw2 *.rwl);;GoPro RAW(*.gpr);;Adobe Digital Negative (*.dng);;All files (*.*)");

    auto *layout = new QVBoxLayout(this);
    auto *inputGroup = new QGroupBox(tr("Input images"), this);
    auto *inputLayout = new QHBoxLayout(inputGroup);
    fileList = new QTreeWidget(inputGroup);
    fileList->setHeaderLabels({tr("File name"), tr("Exposure time"), tr("ISO"), tr("Aperture")});
    fileList->setColumnWidth(0, int(450 * s));
    for (int c = 1; c < 4; ++c)
        fileList->setColumnWidth(c, int(110 * s));
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList->setItemsExpandable(false);
    fileList->setRootIsDecorated(false);
    inputLayout->addWidget(fileList, 1);
    auto *buttons = new QVBoxLayout();
    addButton = new QPushButton(tr("Add"), inputGroup);
    addMenu = new LastPathMenu(addButton, workingList, true);
    addButton->setMenu(addMenu);
    removeButton = new QPushButton(tr("Remove"), inputGroup);
    // Remove and Ok start disabled, as there are no rows yet; headersRead and selectionChanged
    // switch them with the row count.
    removeButton->setEnabled(false);
    clearButton = new QPushButton(tr("Clear"), inputGroup);
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(clearButton);
    buttons->addStretch(1);
    inputLayout->addLayout(buttons);
    layout->addWidget(inputGroup, 1);

    auto *grid = new QGridLayout();
    grid->addWidget(new QLabel(tr("Master dark/bias (optional)") + QStringLiteral(": "), this), 0, 0);
    // No parent is passed here: the path edits become children of the dialog, and are deleted with
    // it, once their grid is added to the dialog's layout.
    masterDark = new pathEdit(false, true, pathEdit::kindTiff16, QString(), false);
    masterDark->attachLastPathMenu(darkList, false);
    masterDark->setToolTip(
        tr("Previously made dark or bias master frame to be subtracted from the set of input images."));
    grid->addWidget(masterDark, 0, 1);
    grid->addWidget(
        new QLabel(tr("Master frame file name") + QStringLiteral(" (") + tr("result") + QStringLiteral("): "), this), 1,
        0);
    resultPath = new pathEdit(false, false, pathEdit::kindTiff16, QString(), false);
    resultPath->attachLastPathMenu(workingList, false);
    resultPath->setToolTip(tr("The output master calibration frame file name."));
    grid->addWidget(resultPath, 1, 1);
    layout->addLayout(grid);

    auto *bottom = new QHBoxLayout();
    bottom->addStretch(1);
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    okButton->setEnabled(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);
    progress = new QProgressBar(this);
    progress->hide();
    layout->addWidget(progress);

    // QOverload is needed because addToList also exists without parameters, which makes the plain
    // member pointer ambiguous.
    connect(addMenu, &LastPathMenu::pathSelected, this, QOverload<QStringList>::of(&calibFrameMaker::addToList));
    connect(fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &calibFrameMaker::selectionChanged);
    connect(removeButton, &QPushButton::clicked, this, &calibFrameMaker::removeSelected);
    connect(clearButton, &QPushButton::clicked, this, &calibFrameMaker::clearList);
    connect(okButton, &QPushButton::clicked, this, &calibFrameMaker::makeMasterFrame);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Only the folder of the result goes into the history, whereas the master dark below is stored
    // with its full file path.
    connect(resultPath, &pathEdit::changed, this, [this]() { addPathToHistory(resultPath->lineEdit->text(), false); });
    if (type == 2) {
        connect(masterDark, &pathEdit::changed, this,
                [this]() { addPathToHistory(masterDark->lineEdit->text(), true); });
        // Clearing the dark history from this menu leaves only the flat entries valid, so the
        // merged list is rebuilt from them.
        connect(masterDark->findChild<LastPathMenu *>(), &LastPathMenu::listCleared, this,
                [this]() { ownList = *flatList; });
        // These menus work on the merged copy. Unless both source lists are emptied too, the next
        // dialog of this type would merge the old entries back in.
        const auto clearBoth = [this]() {
            darkList->clear();
            flatList->clear();
        };
        connect(addMenu, &LastPathMenu::listCleared, this, clearBoth);
        if (auto *menu = resultPath->findChild<LastPathMenu *>())
            connect(menu, &LastPathMenu::listCleared, this, clearBoth);
    }
}

calibFrameMaker::~calibFrameMaker() = default;

// Stores the path itself when asIs is set, otherwise its folder. An empty path, as left by a
// cleared edit, is ignored.
void calibFrameMaker::addPathToHistory(const QString &path, bool asIs)
{
    if (path.isEmpty())
        return;
    const QString entry = asIs ? path : dirOfPath(path);
    addRecentPath(*workingList, {entry});
    // For types 0 and 1 workingList already is the stored list, but for type 2 it is the private
    // copy, so the entry must also go into both stored lists to outlast the dialog.
    if (type == 2) {
        addRecentPath(*darkList, {entry});
        addRecentPath(*flatList, {entry});
    }
}

// Column 0 is the only place where the accepted paths are kept, so it must hold the full path;
// shortening the text shown there would break the job and the next rebuild.
QStringList calibFrameMaker::rowPaths() const
{
    QStringList paths;
    for (int i = 0; i < fileList->topLevelItemCount(); ++i)
        paths << fileList->topLevelItem(i)->text(0);
    return paths;
}

void calibFrameMaker::addToList()
{
    addToList(QStringList());
}

void calibFrameMaker::addToList(QStringList paths)
{
    // One rebuild at a time: the list being read is the one the next would start from.
    if (listJob.worker || masterJob.worker)
        return;
    // No path at all, or a single existing folder, opens the file dialog, in the second case
    // starting in that folder. Anything else is taken directly as the frames to add.
    if (paths.isEmpty() || (paths.size() == 1 && dirExists(paths.first()))) {
        QString start = paths.isEmpty() ? QString() : paths.first();
        if (start.isEmpty()) {
            start = firstRecentPath(*workingList);
            if (!start.isEmpty())
                start = dirOfPath(start);
        }
        const int options = settingsStore ? settingsStore->fileDialogOptions : 0;
        paths = QFileDialog::getOpenFileNames(nullptr, tr("Select calibration frames"), start, fileFilter, nullptr,
                                              QFileDialog::Options(options));
    }
    // Cancelling the file dialog returns an empty list and leaves the table untouched.
    if (paths.isEmpty())
        return;
    for (int i = paths.size() - 1; i >= 0; --i)
        addPathToHistory(paths[i], false);
    // The table is rebuilt from old and new paths together, so frames already listed are read
    // again. Duplicates collapse to one row, and the order is case-sensitive: B.fit comes before
    // a.fit.
    QStringList combined = rowPaths() + paths;
    combined.removeDuplicates();
    combined.sort(Qt::CaseSensitive);
    fileList->clear();

    progress->setMaximum(combined.size());
    progress->show();
    // Override cursors stack, so this call needs exactly one restoreOverrideCursor, made at the
    // end of headersRead.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    // The headers are read on a thread of their own: the dialog handles no input until the list is
    // rebuilt, and the finishing slot checks each frame in the list's order.
    listJob.thread = new QThread;
    listJob.worker = new calibFrameHeaderWorker;
    // The inputs are set before the thread starts, because from then on the worker uses them on
    // its own thread.
    listJob.worker->paths = combined;
    listJob.worker->source = source;
    listJob.worker->autoRotation = settingsStore ? settingsStore->optionsOnLoad.autoRotation : true;
    listJob.worker->moveToThread(listJob.thread);
    connect(listJob.thread, &QThread::started, listJob.worker, &calibFrameHeaderWorker::doIt);
    connect(listJob.worker, &calibFrameHeaderWorker::progressed, progress, &QProgressBar::setValue);
    startWorkerThread(listJob.worker, this, &calibFrameMaker::headersRead);
    listJob.thread->start(QThread::InheritPriority);
}

// Finishes the job begun by addToList. Without a worker both lists are empty, the loop is skipped
// and the dialog is still enabled again.
void calibFrameMaker::headersRead()
{
    const QStringList combined = listJob.worker ? listJob.worker->paths : QStringList();
    const std::vector<calibFrameHeader_t> headers =
        listJob.worker ? listJob.worker->headers : std::vector<calibFrameHeader_t>();
    // The paths and headers were copied above because they belong to the worker, which goes away
    // here.
    deleteWorker(listJob.worker);
    listJob.thread = nullptr;
    bool warned = false;
    // Both lengths are checked, so paths for which the worker delivered no header are left out
    // instead of reading past the end.
    for (int j = 0; j < combined.size() && size_t(j) < headers.size(); ++j) {
        const QString &path = combined[j];
        const calibFrameHeader_t &header = headers[size_t(j)];
        const int w = header.width, h = header.height;
        if (!header.read) {
            errorBox(this, tr("Failed to load: '%1'.").arg(path));
            continue;
        }
        const QString sizeMessage =
            tr("All images must be the same size: %1 x %2, but the image '%3' size is: %4 x %5.");
        // Dark and flat frames must fit the photos. Type 2 is not tied to a photo size; its frames
        // only have to match each other.
        if (type != 2 && (w != photoWidth || h != photoHeight)) {
            errorBox(this, sizeMessage.arg(photoWidth).arg(photoHeight).arg(path).arg(w).arg(h));
            continue;
        }
        // Two zeros mean that no size is set yet, and the first frame to get here sets it. After
        // 6000 x 4000, a frame of 6000 x 3999 is refused. The size outlives a rebuild and is reset
        // only by clearList or by removing the last row.
        if (frameWidth == 0 && frameHeight == 0) {
            frameWidth = w;
            frameHeight = h;
        } else if (w != frameWidth || h != frameHeight) {
            errorBox(this, sizeMessage.arg(frameWidth).arg(frameHeight).arg(path).arg(w).arg(h));
            continue;
        }
        if (source == 1 && header.channels != 1) {
            errorBox(this, tr("Only raw FITS are allowed (black & white or CFA). Wrong image file: %1.").arg(path));
            continue;
        }
        if (j == 0) {
            referenceExposure = header.exposureTime;
            referenceIso = header.iso;
            referenceFNumber = header.fNumber;
        } else if (!warned && (header.exposureTime != referenceExposure || header.iso != referenceIso ||
                               header.fNumber != referenceFNumber)) {
            // Differing exposure settings are only a warning, given once per rebuild, and the
            // frame is still added.
            warned = true;
            errorBox(this, tr("The exposure settings for all images are not the same!"), mbWarning);
        }
        auto *item = new QTreeWidgetItem(fileList);
        item->setText(0, path);
        // Six significant digits: a third of a second shows as 0.333333, and 0.0000125 as
        // 1.25e-05.
        item->setText(1, QString::number(double(header.exposureTime), 'g', 6));
        item->setText(2, QString::number(header.iso));
        item->setText(3, QString::number(double(header.fNumber), 'g', 6));
    }
    // Has to follow the loop, since the proposed name is built from the reference exposure values
    // set there.
    updateResultFileName(combined);
    const bool rows = fileList->topLevelItemCount() > 0;
    removeButton->setEnabled(rows);
    okButton->setEnabled(rows);
    progress->hide();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void calibFrameMaker::clearList()
{
    fileList->clear();
    // Called directly because clearing a table with nothing selected sends no selection change,
    // and the buttons would stay enabled.
    selectionChanged();
    // Unsets the size so that the next list may have a different one.
    frameWidth = frameHeight = 0;
    resultPath->setPath(QString(), false, false);
}

// Proposes a result file in the folder of the first path, with a name made from the type, the
// frame count and the exposure values. It replaces whatever the edit held, including a name typed
// by the user; an empty list clears the edit.
void calibFrameMaker::updateResultFileName(QStringList list)
{
    if (list.isEmpty()) {
        resultPath->setPath(QString(), false, false);
        return;
    }
    const QString folder = dirOfPath(list.first());
    resultPath->defaultFolder = folder;
    const QString name = masterFrameFileName(type, list.size(), referenceIso, referenceExposure, referenceFNumber);
    // The name is proposed, not yet chosen: an existing file is only questioned when it is written.
    resultPath->setPath(folder + QStringLiteral("/") + name, true, false);
}

void calibFrameMaker::removeSelected()
{
    // Deleting an item also takes it out of the tree, so the selection is fetched anew on each
    // pass and no pointer to a deleted item is used.
    while (!fileList->selectedItems().isEmpty())
        delete fileList->selectedItems().first();
    selectionChanged();
    if (fileList->topLevelItemCount() == 0)
        frameWidth = frameHeight = 0;
    // The frame count is part of the proposed name, so it has to be made again after a removal.
    updateResultFileName(rowPaths());
}

// Both buttons depend on whether there are rows, not on what is selected.
void calibFrameMaker::selectionChanged()
{
    const bool rows = fileList->topLevelItemCount() > 0;
    removeButton->setEnabled(rows);
    okButton->setEnabled(rows);
}

// Checks the paths, collects the job from the table and starts the worker. The outcome is handled
// in masterFrameFinished.
void calibFrameMaker::makeMasterFrame()
{
    if (listJob.worker || masterJob.worker)
        return;
    const bool valid = resultPath->setPath(resultPath->lineEdit->text(), true, false);
    const QString result = valid ? nativeAbsolutePath(resultPath->lineEdit->text()) : QString();
    if (result.isEmpty()) {
        errorBox(this, tr("Please define the output file name."));
        return;
    }
    const int n = fileList->topLevelItemCount();
    if (n < 1 || frameWidth < 1 || frameHeight < 1)
        return;
    masterFrameJob_t job;
    job.frames = rowPaths();
    job.width = frameWidth;
    job.height = frameHeight;
    job.source = source;
    job.resultPath = result;
    const QString darkText = masterDark->lineEdit->text();
    // The dark is optional: if the text is empty, names no existing file or is refused by the
    // edit, masterDarkPath stays as it was constructed and the job goes ahead.
    if (!darkText.isEmpty() && QFileInfo(nativeAbsolutePath(darkText)).isFile() &&
        masterDark->setPath(darkText, true, false))
        job.masterDarkPath = nativeAbsolutePath(masterDark->lineEdit->text());

    // One step more than there are frames: with 20 frames the bar ends at 21, so a value of 20
    // does not fill it yet. masterFrameFinished sets it to the end.
    progress->setMaximum(n + 1);
    progress->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    // Stays unassigned when there is no project or no daemon.
    masterFrameTagCopier_t tags;
    exiftoolDaemon *daemon = project ? project->exiftool : nullptr;
    if (daemon) {
        // The lambda is handed to the worker, so it captures copies and not the dialog. The daemon
        // is captured as a plain pointer and must outlive the job.
        const int src = source;
        tags = [daemon, src](const QString &output, const QString &first) {
            // For source 0 the tags are copied straight from the first frame. For FITS the values
            // are read from its header and written one by one, and if that read fails no tags are
            // written.
            if (src == 0) {
                daemon->copyTags(output, first, QStringLiteral("black=0"), false, true, 300, true, true, true);
                return;
            }
            exifInfo_t info{};
            if (imageLoader().getFITSinfo(first, nullptr, nullptr, nullptr, nullptr, nullptr, &info))
                daemon->writeTags(output, info.exposureTime, info.fNumber, info.iso, info.focalLength,
                                  QString::fromLatin1(info.dateTime), QString::fromLatin1(info.cameraMake),
                                  QString::fromLatin1(info.cameraModel), false);
        };
    }
    // The frames are read and averaged on a thread of their own; the dialog stays disabled and
    // shows the progress until the finishing slot decides.
    masterJob.thread = new QThread;
    masterJob.worker = new masterFrameWorker;
    masterJob.worker->job = job;
    masterJob.worker->tagCopier = tags;
    masterJob.worker->moveToThread(masterJob.thread);
    connect(masterJob.thread, &QThread::started, masterJob.worker, &masterFrameWorker::doIt);
    connect(masterJob.worker, &masterFrameWorker::progressed, progress, &QProgressBar::setValue);
    startWorkerThread(masterJob.worker, this, &calibFrameMaker::masterFrameFinished);
    masterJob.thread->start(QThread::InheritPriority);
}

// Ignored while a job runs, because the finishing slots still need this dialog and its disabled
// state and cursor must be undone by them.
void calibFrameMaker::reject()
{
    if (masterJob.worker || listJob.worker)
        return;
    styledDialog::reject();
}

// The outcome and the failed path are copied before the worker is deleted. Deleting it must also
// come before the final reject, which does nothing while a worker is set.
void calibFrameMaker::masterFrameFinished()
{
    const masterFrameResult_t outcome = masterJob.worker ? masterJob.worker->outcome : masterFrameNothingToDo;
    const QString failed = masterJob.worker ? masterJob.worker->failedPath : QString();
    deleteWorker(masterJob.worker);
    masterJob.thread = nullptr;
    progress->setValue(progress->maximum());
    progress->hide();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    switch (outcome) {
    case masterFrameWritten:
        accept();
        return;
    // The dialog stays open with its rows, whereas a failed load or save closes it as rejected
    // once the message is confirmed.
    case masterFrameNothingToDo:
        return;
    case masterFrameLoadFailed:
        errorBox(this, tr("Failed to load: '%1'.").arg(failed));
        break;
    case masterFrameWriteFailed:
        // Not reported as written: the frame options would otherwise load a file that is not there.
        errorBox(this, tr("Failed to save: '%1'.").arg(failed));
        break;
    default:
        break;
    }
    reject();
}
