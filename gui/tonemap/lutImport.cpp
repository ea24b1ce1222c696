/*
 * Manages the .cube files under the LUT import folder from a modal dialog. The text of the
 * editable subfolder box is the central state: chosenFolder turns it into a path,
 * subfolderTextChanged sets the buttons from it, and creating, deleting, adding and removing act
 * on it. These four actions set changed and then list the folder again. On closing, changed
 * decides the dialog's result, by which the caller knows whether to read the folder anew.
 */
#include "gui/tonemap/lutImport.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/tonemap/lutLibrary.h"
#include "gui/core/skin.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/styledMessageBox.h"

#include "engine/platform/platformNames.h"
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

// Builds the widgets and connections only. The subfolder box stays empty until showEvent fills it,
// so nothing is read from disk here.
lutImport::lutImport(QWidget *parent, lutSelectTool *) : styledDialog(parent, false, false, true, true, true)
{
    const double s = ::uiScale();
    setModal(true);
    setTitle(tr("Import 3d LUT files"));
    setMinimumWidth(int(450 * s));
    // The setting is read at each call, so a change applies to the next file dialog. Without a
    // settings store Qt's default options are used.
    chooseFiles = [](const QString &caption, const QString &folder, const QString &filter) {
        const QFileDialog::Options options = settingsStore && !settingsStore->openSaveDialogs.native
                                                 ? QFileDialog::DontUseNativeDialog
                                                 : QFileDialog::Options();
        return QFileDialog::getOpenFileNames(nullptr, caption, folder, filter, nullptr, options);
    };

    auto *grid = new QGridLayout();
    grid->addWidget(new QLabel(tr("Subfolder") + ":", this), 0, 0);
    subfolderBox = new QComboBox(this);
    subfolderBox->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed text as an entry. The entries thus
    // remain the folders found on disk, which the test for an existing name in
    // subfolderTextChanged relies on.
    subfolderBox->setInsertPolicy(QComboBox::NoInsert);
    createButton = new QPushButton(tr("Create"), this);
    removeSubfolderButton = new QPushButton(tr("Remove"), this);
    grid->addWidget(subfolderBox, 1, 0);
    grid->addWidget(createButton, 1, 1);
    grid->addWidget(removeSubfolderButton, 1, 2);
    grid->addWidget(new QLabel(tr("LUT files") + ":", this), 2, 0);
    fileList = new QListWidget(this);
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    addButton = new QPushButton(tr("Add"), this);
    removeFilesButton = new QPushButton(tr("Remove"), this);
    grid->addWidget(fileList, 3, 0);
    grid->addWidget(addButton, 3, 1, Qt::AlignTop);
    grid->addWidget(removeFilesButton, 3, 2, Qt::AlignTop);

    auto *bottom = new QHBoxLayout();
    showButton = new QPushButton(tr("Show imported files in %1").arg(fileManagerName()), this);
    closeButton = new QPushButton(tr("Close"), this);
    closeButton->setStyleSheet("QWidget { font: bold; }");
    bottom->addWidget(showButton);
    bottom->addStretch();
    bottom->addWidget(closeButton);

    auto *content = new QVBoxLayout(this);
    content->addLayout(grid);
    content->addLayout(bottom);

    // The menu works on the stored list of recent paths itself, through its address, so the
    // settings store has to outlive the dialog. Without a store the button calls addFilesSlot with
    // no paths, which opens the file dialog.
    if (settingsStore) {
        addMenu = new LastPathMenu(addButton, &settingsStore->openSaveDialogs.openLutLast, false);
        addButton->setMenu(addMenu);
        connect(addMenu, &LastPathMenu::pathSelected, this, &lutImport::addFilesSlot);
    } else {
        connect(addButton, &QPushButton::clicked, this, [this] { addFilesSlot(); });
    }
    connect(subfolderBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &lutImport::subfolderSelected);
    connect(subfolderBox, &QComboBox::editTextChanged, this, &lutImport::subfolderTextChanged);
    connect(createButton, &QPushButton::clicked, this, &lutImport::createSubSlot);
    connect(removeSubfolderButton, &QPushButton::clicked, this, &lutImport::deleteSubSlot);
    connect(removeFilesButton, &QPushButton::clicked, this, &lutImport::removeFilesSlot);
    connect(fileList, &QListWidget::itemSelectionChanged, this, &lutImport::lutItemsSelected);
    connect(showButton, &QPushButton::clicked, this, &lutImport::showInExplorer);
    connect(closeButton, &QPushButton::clicked, this, &lutImport::closeDialog);
    closeButton->setFocus();
    adjustSize();
}

QString lutImport::importFolder() const
{
    return lutImportFolder();
}

// Goes by the box's text and not by its index, so a name typed but not yet created already gives
// the path that createSubSlot will make.
QString lutImport::chosenFolder() const
{
    return lutChosenFolder(importFolder(), subfolderBox->currentText());
}

void lutImport::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Resetting then would lose changed, and the caller would not learn of the files
    // already imported.
    if (!event->spontaneous()) {
        changed = false;
        refreshSub();
        subfolderTextChanged(QString());
        closeButton->setFocus();
    }
    styledDialog::showEvent(event);
}

// The message names the import folder, even when a single file or subfolder was the cause.
void lutImport::showAccessError()
{
    styledMessageBox box(this, mbError,
                         tr("Unable to access: '%1'.").arg(importFolder()) + "<br><br>" +
                             tr("Lumetra may not have the rights to access the folder. You should either grant the "
                                "rights in your Operating System's security settings or change the location of the "
                                "User Folder in the Lumetra's Options."),
                         mbOk);
    box.exec();
}

// Leaves "." as the current entry: Qt selects the first item added to an empty box. It has to stay
// at index 0, which subfolderTextChanged treats as the folder that cannot be removed.
void lutImport::refreshSub()
{
    const QStringList names = listLutSubfolders(importFolder());
    subfolderBox->clear();
    subfolderBox->addItem(".");
    subfolderBox->addItems(names);
}

void lutImport::refreshFiles()
{
    const QString folder = chosenFolder();
    // Cleared before the folder is tested, so a folder that does not exist shows an empty list and
    // not the previous one's files.
    fileList->clear();
    if (QFileInfo(folder).isDir()) {
        fileList->addItems(listLutFiles(folder));
        removeFilesButton->setEnabled(false);
    }
}

// Ignores its argument and reads the box, so other methods can call it with an empty string just
// to bring the buttons up to date.
void lutImport::subfolderTextChanged(QString)
{
    const QString text = subfolderBox->currentText();
    if (!isValidLutFolderName(text)) {
        createButton->setEnabled(false);
        removeSubfolderButton->setEnabled(false);
        addButton->setEnabled(false);
        removeFilesButton->setEnabled(false);
        fileList->setEnabled(false);
        fileList->clear();
        return;
    }
    // Compared with the box's entries, case included, and not with the disk. With entries "." and
    // "Film", the text "Film" enables Add and Remove, while a valid new name such as "Films"
    // enables only Create.
    const bool exists = subfolderBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    addButton->setEnabled(exists);
    fileList->setEnabled(exists);
    // Nothing is selected yet; lutItemsSelected enables it once a file is.
    removeFilesButton->setEnabled(false);
    createButton->setEnabled(!exists);
    // "." is the import folder itself, whichever entry is current.
    removeSubfolderButton->setEnabled(exists && subfolderBox->currentIndex() != 0 && text != QLatin1String("."));
    refreshFiles();
}

void lutImport::subfolderSelected(int)
{
    subfolderTextChanged(QString());
}

void lutImport::createSubSlot()
{
    const QString name = subfolderBox->currentText();
    if (!isValidLutFolderName(name))
        return;
    // mkpath also succeeds when the folder is already there, so the message appears only when
    // there is no such folder afterwards.
    if (!QDir().mkpath(chosenFolder()))
        showAccessError();
    // Refilling the box passes through an empty text and then ".". Blocking its signals keeps the
    // slots from listing files for those states; subfolderTextChanged is called once at the end
    // instead.
    const bool wasBlocked = subfolderBox->blockSignals(true);
    refreshSub();
    const int index = subfolderBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A folder that was created becomes the current entry. Otherwise the typed name is put back,
    // so the user can correct it or try again.
    if (index >= 0)
        subfolderBox->setCurrentIndex(index);
    else
        subfolderBox->setEditText(name);
    subfolderBox->blockSignals(wasBlocked);
    changed = true;
    subfolderTextChanged(QString());
}

void lutImport::deleteSubSlot()
{
    // Name and folder are taken before the question is asked, so what is deleted is what the
    // question showed.
    const QString name = subfolderBox->currentText();
    const QString folder = chosenFolder();
    if (!QFileInfo(folder).isDir())
        return;
    // Never the import folder itself, whatever the box shows.
    if (name == QLatin1String(".") || !isValidLutFolderName(name))
        return;
    styledMessageBox question(this, mbConfirmation,
                              tr("Do you really want to delete the <b>%1</b> along with all imported files?")
                                  .arg(QDir::fromNativeSeparators(folder)),
                              mbYes | mbNo);
    if (question.exec() != mbYes)
        return;
    if (!removeLutSubfolder(importFolder(), name))
        showAccessError();
    // Brings the box back to ".", so the list then shows the import folder's own files.
    refreshSub();
    changed = true;
    subfolderTextChanged(QString());
}

void lutImport::removeFilesSlot()
{
    styledMessageBox question(this, mbConfirmation, tr("Do you really want to delete the selected, imported files?"),
                              mbYes | mbNo);
    if (question.exec() != mbYes)
        return;
    const QString folder = chosenFolder();
    bool failed = false;
    // Failures are gathered so that many locked files give a single message. The widget's entries
    // stay untouched during the loop; refreshFiles then reads the disk, and files that could not
    // be deleted show up again.
    for (QListWidgetItem *item : fileList->selectedItems()) {
        const QString path = folder + "/" + item->text();
        if (!QFile::remove(path))
            failed = true;
    }
    if (failed)
        showAccessError();
    changed = true;
    refreshFiles();
}

void lutImport::addFilesSlot(QStringList paths)
{
    const QString filter = tr("3d LUT cube files") + " (*.cube)";
    // Files in paths are imported without asking. An empty list opens the file dialog at the
    // folder of the most recent path, and a single folder opens it there: "/luts/film" as a folder
    // is a place to start, "/luts/a.cube" is a file to copy.
    if (paths.isEmpty() || (paths.size() == 1 && QFileInfo(paths.first()).isDir())) {
        QString start;
        if (paths.size() == 1)
            start = paths.first();
        else if (settingsStore)
            start = dirOfPath(firstRecentPath(settingsStore->openSaveDialogs.openLutLast));
        paths = chooseFiles ? chooseFiles(tr("Import 3d LUT files"), start, filter) : QStringList();
    }
    if (paths.isEmpty())
        return;
    // Remembered before copying, so the next dialog starts in the same place even if the import
    // fails.
    if (settingsStore)
        addRecentPath(settingsStore->openSaveDialogs.openLutLast, paths);
    const QString target = chosenFolder();
    // One file that fails does not hide the others: each failure gets its own message with source
    // and target.
    for (const lutCopyFailure_t &failure : importLutFiles(paths, importFolder(), target)) {
        styledMessageBox box(
            this, mbError,
            tr("Could not copy file %1 to %2.")
                .arg(QDir::toNativeSeparators(failure.source), QDir::toNativeSeparators(failure.target)),
            mbOk);
        box.exec();
    }
    changed = true;
    refreshFiles();
}

void lutImport::showInExplorer()
{
    const QString folder = importFolder();
    // The folder may not exist before the first import, and the file manager needs something to
    // open.
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showAccessError();
}

void lutImport::closeDialog()
{
    // The browser refreshes only on Accepted, so closing without a change spares it building all
    // the tiles and thumbnails again.
    if (changed)
        accept();
    else
        reject();
}

void lutImport::lutItemsSelected()
{
    removeFilesButton->setEnabled(!fileList->selectedItems().isEmpty());
}
