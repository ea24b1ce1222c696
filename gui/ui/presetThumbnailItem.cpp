/*
 * Builds a tile's context menu and turns its entries into signals for the tile or a call on the
 * main window. What the menu holds depends on whether the preset is built in and on its id.
 * Choosing or resetting the default first writes a path to the shared settings store and then
 * signals that the default needs regenerating.
 */
#include "gui/ui/presetThumbnailItem.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKeys.h"
#include "gui/ui/presetItem.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

// An empty group, meaning no group, leaves the text ending in the separator.
QString moveToGroupRequest(int id, const QString &group)
{
    return QString::number(id) + QChar(0x00CD) + group;
}

presetThumbnailItem::presetThumbnailItem(QWidget *parent, QWidget *owner, int id, bool builtIn)
    : QLabel(parent), id(id), owner(owner), item(qobject_cast<presetItem *>(parent)), builtIn(builtIn)
{
    menu = new QMenu(this);
    menu->setProperty("popup", "true");
    if (!builtIn) {
        renameAction = menu->addAction(tr("Rename"), this, &presetThumbnailItem::requestRename);
        replaceAction = menu->addAction(tr("Replace"), this, &presetThumbnailItem::requestReplace);
        menu->addSeparator();
        removeAction = menu->addAction(tr("Remove"), this, &presetThumbnailItem::removeSlot);
        menu->addSeparator();
        groupMenu = new QMenu(this);
        groupMenu->setProperty("popup", "true");
        moveAction = menu->addAction(tr("Move to group") + "...");
        moveAction->setMenu(groupMenu);
        connect(groupMenu, &QMenu::aboutToShow, this, &presetThumbnailItem::showPresetGroups);
        menu->addSeparator();
        defaultAction = menu->addAction(tr("Set as default"), this, &presetThumbnailItem::setDefaultSlot);
        if (item)
            setToolTip(item->group);
    } else if (id == defaultPresetId) {
        defaultAction = menu->addAction(tr("Reset default"), this, &presetThumbnailItem::resetDefaultSlot);
        if (item)
            setToolTip(item->path);
    } else {
        defaultAction = menu->addAction(tr("Set as default"), this, &presetThumbnailItem::setDefaultSlot);
        defaultAction->setEnabled(id != lastUsedPresetId);
    }
}

void presetThumbnailItem::removeSlot()
{
    emit removeItem(id);
}

// Refilled on each opening, so the entries follow the selector's present contents. Without a
// selector the menu stays empty.
void presetThumbnailItem::showPresetGroups()
{
    groupMenu->clear();
    auto *selector = owner ? owner->findChild<QComboBox *>("userGroupSelector") : nullptr;
    if (!selector)
        return;
    const QString current = item ? item->group : QString();
    for (int i = 0; i < selector->count(); ++i) {
        // Entry 0 of the selector stands for no group and travels as an empty string, whatever its
        // shown text.
        const QString group = i == 0 ? QString() : selector->itemText(i);
        QAction *action = groupMenu->addAction(selector->itemText(i));
        action->setEnabled(group != current);
        const QString request = moveToGroupRequest(item ? item->id : id, group);
        QWidget *target = owner;
        connect(action, &QAction::triggered, this, [target, request]() {
            // The slot is called by name, so this class needs no header of the owner's type; the
            // name and the QString argument must match the slot.
            QMetaObject::invokeMethod(target, "moveToUserGroup", Qt::DirectConnection, Q_ARG(QString, request));
        });
        if (i == 0)
            groupMenu->addSeparator();
    }
}

void presetThumbnailItem::resetDefaultSlot()
{
    if (settingsStore)
        settingsStore->misc.defaultToneMappingSettings = builtInDefaultSettingsFile();
    // Sent even without a settings store; -1 stands where setDefaultSlot sends the tile's id.
    emit defaultRegenerateNeeded(-1);
}

void presetThumbnailItem::setDefaultSlot()
{
    if (settingsStore && item)
        settingsStore->misc.defaultToneMappingSettings = item->path;
    emit defaultRegenerateNeeded(id);
}
