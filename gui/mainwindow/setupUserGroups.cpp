/*
 * Builds a modal dialog that lists the preset groups and passes each change on to the preset
 * library. The rows are filled from the main window's group combo box, not by reading the folder.
 * Creating and removing change the folder first and touch the list model only on success. A rename
 * runs the other way round: the user has already edited the row, so a failure puts the old text
 * back. Each row keeps its folder name in whatsThis beside the editable text, and a difference
 * between the two marks a rename.
 */
#include "gui/mainwindow/setupUserGroups.h"

#include "engine/tonemap/presetLibrary.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/styledMessageBox.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace
{
void errorBox(QWidget *parent, const QString &text)
{
    styledMessageBox box(parent, mbError, text, mbOk);
    box.exec();
}
} // namespace

// All sizes follow the owner's uiScale, or 1.0 without an owner: at 1.5 the dialog may be 450 to
// 750 wide and high.
setupUserGroups::setupUserGroups(mainWindow *owner)
    : styledDialog(owner, false, false, true, true, true), owner(owner), scale(owner ? owner->uiScale : 1.0)
{
    setTitle(tr("Setup user preset groups"));
    setModal(true);
    setMinimumSize(int(300 * scale), int(300 * scale));
    setMaximumSize(int(500 * scale), int(500 * scale));
    auto *layout = new QVBoxLayout(this);
    auto *box = new QGroupBox(this);
    auto *grid = new QGridLayout(box);
    nameEdit = new QLineEdit(box);
    nameEdit->setMaxLength(32);
    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(nameEdit);
    grid->addLayout(nameRow, 0, 0);
    createButton = new QPushButton(tr("Create"), box);
    grid->addWidget(createButton, 0, 1);
    groupList = new QListView(box);
    grid->addWidget(groupList, 1, 0);
    removeButton = new QPushButton(tr("Remove"), box);
    grid->addWidget(removeButton, 1, 1, Qt::AlignTop);
    layout->addWidget(box);
    auto *bottom = new QHBoxLayout();
    bottom->addStretch();
    auto *closeButton = new QPushButton(tr("Close"), this);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);
    closeButton->setFocus();

    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(createButton, &QPushButton::clicked, this, &setupUserGroups::addGroup);
    connect(removeButton, &QPushButton::clicked, this, &setupUserGroups::removeGroup);

    groupModel = new QStandardItemModel(this);
    // Entry 0 of the combo box is left out, so a box with 4 entries gives the rows 1 to 3. Without
    // an owner or its combo box the list starts empty and Remove is disabled.
    if (owner && owner->presetGroupCombo)
        for (int i = 1; i < owner->presetGroupCombo->count(); ++i)
            appendRow(owner->presetGroupCombo->itemText(i));
    groupModel->sort(0, Qt::AscendingOrder);
    groupList->setModel(groupModel);
    // Editing a row changes its item's text, and this signal is the only way such an edit reaches
    // renameGroup.
    connect(groupModel, &QStandardItemModel::itemChanged, this, &setupUserGroups::renameGroup);
    removeButton->setEnabled(groupModel->rowCount() > 0);
}

void setupUserGroups::appendRow(const QString &name)
{
    auto *item = new QStandardItem(name);
    // The text can be edited in the list, so the folder name is kept here as well; renameGroup
    // needs it to know which folder to rename.
    item->setWhatsThis(name);
    item->setSizeHint(QSize(item->sizeHint().width(), int(20 * scale)));
    groupModel->appendRow(item);
}

void setupUserGroups::addGroup()
{
    const QString name = nameEdit->text();
    switch (createPresetGroup(userPresetFolder(), name)) {
    case presetFileDone:
        break;
    case presetFileBadName:
        errorBox(this, tr("Bad group name."));
        return;
    default:
        errorBox(this, tr("Operation failed."));
        return;
    }
    // The list view follows the model's own signals: a new row must reach it unblocked.
    appendRow(name);
    groupModel->sort(0, Qt::AscendingOrder);
    removeButton->setEnabled(true);
    nameEdit->clear();
}

void setupUserGroups::removeGroup()
{
    const QModelIndexList rows =
        groupList->selectionModel() ? groupList->selectionModel()->selectedRows() : QModelIndexList();
    // Without a selected row there is nothing to remove.
    if (rows.size() != 1)
        return;
    const int row = rows.first().row();
    const QString name = groupModel->item(row)->text();
    const QString folder = userPresetFolder() + "/" + name;
    bool keep = true;
    // Only a folder with matching files leads to the question; otherwise keep stays true and the
    // removal goes ahead unasked.
    if (!QDir(folder).entryList(QStringList{"*.*"}, QDir::Files).isEmpty()) {
        styledMessageBox box(this, mbConfirmation, tr("Do you want to delete presets belonging to the group?"),
                             mbYes | mbNo | mbCancel);
        const int answer = box.exec();
        if (answer != mbYes && answer != mbNo)
            return;
        // Yes deletes the presets and No keeps them, but both remove the group; Cancel has already
        // returned with nothing changed.
        keep = answer == mbNo;
    }
    // The name is captured by value, so the pointer handed to the main window refers to the
    // callback's own copy.
    auto change = [this, name](const QString &file, const QString &group, const QString &path) {
        if (owner)
            owner->presetGroupChanged(file, group, path, &name);
    };
    if (removePresetGroup(userPresetFolder(), name, keep, change) != presetFileDone) {
        errorBox(this, tr("Operation failed."));
        return;
    }
    // The row goes last, because a failed removal must leave the group in the list.
    groupModel->removeRow(row);
    removeButton->setEnabled(groupModel->rowCount() > 0);
}

void setupUserGroups::renameGroup(QStandardItem *item)
{
    const QString oldName = item->whatsThis(), newName = item->text();
    if (oldName == newName)
        return;
    auto change = [this, oldName](const QString &file, const QString &group, const QString &path) {
        if (owner)
            owner->presetGroupChanged(file, group, path, &oldName);
    };
    const presetFileResult_t result = renamePresetGroup(userPresetFolder(), oldName, newName, change);
    // The item's own changes below come back here with its text equal to its folder name and end
    // at the first test; they are not blocked, so the list view shows them.
    if (result != presetFileDone) {
        errorBox(this, result == presetFileBadName ? tr("Bad group name.") : tr("Renaming failed."));
        item->setText(oldName);
        return;
    }
    // The folder already has its new name here, so the user tiles of the old group follow;
    // built-in tiles are skipped even when their group has the same name.
    if (owner)
        for (presetItem *tile : owner->presetItems)
            if (!tile->builtIn && tile->group == oldName)
                tile->setUserGroup(newName);
    // The next edit of this row starts from this name; with the old one left in place it would ask
    // to rename a folder that is gone.
    item->setWhatsThis(newName);
    groupModel->sort(0, Qt::AscendingOrder);
}
