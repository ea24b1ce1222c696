#pragma once

#include "gui/ui/styledDialog.h"

#include <QStringList>

#include <functional>

class QComboBox;
class QListWidget;
class QPushButton;
class LastPathMenu;
class lutSelectTool;

/// The modal dialog behind the LUT browser's Import button: shows the import folder's sub-folders,
/// creates and deletes them, copies ".cube" files into the chosen one (never over an existing file),
/// deletes imported files and opens the folder in the system's file browser. exec() is accepted
/// when anything on disk changed.
class lutImport : public styledDialog
{
    Q_OBJECT

  public:
    lutImport(QWidget *parent, lutSelectTool *tool);

    bool changed = false;
    QComboBox *subfolderBox = nullptr;
    QPushButton *createButton = nullptr;
    QPushButton *removeSubfolderButton = nullptr;
    QListWidget *fileList = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeFilesButton = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *closeButton = nullptr;
    LastPathMenu *addMenu = nullptr;

    /// Asks the user for files (caption, start folder, filter); the system's dialog unless replaced.
    std::function<QStringList(const QString &caption, const QString &folder, const QString &filter)> chooseFiles;

    /// The import folder and the folder the box's text stands for.
    QString importFolder() const;
    QString chosenFolder() const;

  public slots:
    void addFilesSlot(QStringList path = QStringList());
    void removeFilesSlot();
    void createSubSlot();
    void deleteSubSlot();
    void subfolderSelected(int idx);
    void subfolderTextChanged(QString text);
    void showInExplorer();
    void closeDialog();
    void refreshFiles();
    void refreshSub();
    void lutItemsSelected();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void showAccessError();
};
