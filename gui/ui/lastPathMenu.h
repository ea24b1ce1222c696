#pragma once

#include "engine/core/settingsRecentPaths.h"

#include <QMenu>

#include <functional>

/// Popup menu of one recent-path list: a Browse entry, "Clear List", the last files and the last
/// folders. Rebuilt every time it opens; reports the chosen group through pathSelected.
class LastPathMenu : public QMenu
{
    Q_OBJECT
  public:
    /// The list is not owned and must outlive the menu.
    LastPathMenu(QWidget *parent, recentPathList_t *list, bool showFiles);

    /// Entries a file section shows at most, and folders the folder section shows at most.
    static constexpr int maxFileEntries = 10;
    static constexpr int maxFolderEntries = 10;

    recentPathList_t *recentList = nullptr;
    QAction *browseAction = nullptr;
    QAction *clearAction = nullptr;
    bool showFiles = true;
    QString filesTitle;
    /// Accepts or rejects a file entry's group; empty accepts all.
    std::function<bool(const QStringList &)> entryFilter;

  signals:
    /// Empty for the Browse entry, the group of a file entry, or a one-element list with a folder.
    void pathSelected(QStringList path);
    void listCleared();

  public slots:
    void populate();
    /// Empties the list without asking.
    void clearList();

  protected:
    void mousePressEvent(QMouseEvent *event) override;

  private:
    void removeEntries();
    void askClearList();
    void fileEntryTriggered(const QStringList &group);
    void showEntryMenu(QAction *entry, const QPoint &globalPos);
};
