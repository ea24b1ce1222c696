#pragma once

#include <QLabel>

class QAction;
class QMenu;
class presetItem;

/// The thumbnail label of a preset tile; owns the tile's context menu. The owner is the main window:
/// its user-group selector (a combo box named "userGroupSelector") fills the group menu and its slot
/// moveToUserGroup(QString) receives the chosen group.
class presetThumbnailItem : public QLabel
{
    Q_OBJECT
  public:
    presetThumbnailItem(QWidget *parent, QWidget *owner, int id, bool builtIn);

    QMenu *menu = nullptr;
    int id = 0;
    QWidget *owner = nullptr;
    presetItem *item = nullptr;
    QAction *renameAction = nullptr;
    QAction *replaceAction = nullptr;
    QAction *removeAction = nullptr;
    QAction *moveAction = nullptr;
    QAction *defaultAction = nullptr;
    bool builtIn = false;
    QMenu *groupMenu = nullptr;

  signals:
    void removeItem(int id);
    void requestRename();
    void requestReplace();
    void defaultRegenerateNeeded(int id);

  private slots:
    void removeSlot();
    void showPresetGroups();
    void resetDefaultSlot();
    void setDefaultSlot();
};

/// Text handed to the main window's moveToUserGroup: the decimal id, U+00CD, the group name.
QString moveToGroupRequest(int id, const QString &group);
