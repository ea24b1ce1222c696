#pragma once

#include "gui/ui/styledDialog.h"

class QLineEdit;
class QListView;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class mainWindow;

/// "Setup user preset groups": creates, deletes and renames the group folders of the user preset
/// folder and keeps the main window's preset tiles in step.
class setupUserGroups : public styledDialog
{
    Q_OBJECT
  public:
    explicit setupUserGroups(mainWindow *owner);

    QLineEdit *nameEdit = nullptr;
    QListView *groupList = nullptr;
    mainWindow *owner = nullptr;
    QPushButton *createButton = nullptr;
    QPushButton *removeButton = nullptr;
    double scale = 1.0;
    QStandardItemModel *groupModel = nullptr;

  private slots:
    void addGroup();
    void removeGroup();
    void renameGroup(QStandardItem *item);

  private:
    void appendRow(const QString &name);
};
