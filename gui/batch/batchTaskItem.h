#pragma once

#include "engine/batch/batchTask.h"

#include <QFrame>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

class batch;
class clickableLabel;
class QAction;
class QHBoxLayout;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;

/// The tile of one task in the batch window's list: its name (renamed in place), one thumbnail per
/// photo and extra sub-image, the file names, the calibration frames and the context menu of the
/// list operations. Lives on the GUI thread; the thumbnail worker reads no tile, it works on a copy
/// of the paths made when it starts.
class batchTaskItem : public QFrame
{
    Q_OBJECT
  public:
    /// An empty name makes the default one: prefix + the stored output-name pattern expanded over
    /// the photos, or "task_<id>" when that is not a valid file name. thumbHeight in pixels.
    batchTaskItem(batch *window, int id, const QList<batchTaskItemCore_t> &cores, const QString &prefix,
                  const QString &name, int thumbHeight, QWidget *parent = nullptr);
    ~batchTaskItem() override;

    int thumbsSet = 0;
    /// Size of the last thumbnail pixmap; the size slider keeps this ratio. Square until the first
    /// thumbnail arrives, as a missing thumbnail looks.
    int lastThumbWidth = 1, lastThumbHeight = 1;
    /// Taken by a thumbnail worker; a later worker skips the tile.
    bool thumbsRequested = false;
    QList<batchTaskItemCore_t> coreList;
    batchTaskItemSettings_t settings;
    QString darkFrame, flatFrame;
    batch *window = nullptr;
    /// Some photo is RAW or FITS: only then can calibration frames be set.
    bool acceptsCalibration = false;
    int id = 0;

    QHBoxLayout *thumbRow = nullptr;
    clickableLabel *nameLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    QList<QLabel *> thumbLabels;
    QLabel *fileNamesLabel = nullptr;
    QLabel *darkFrameLabel = nullptr, *flatFrameLabel = nullptr;
    QMenu *contextMenu = nullptr;
    QAction *selectAllAction = nullptr, *renameAction = nullptr, *renameMultipleAction = nullptr,
            *duplicateAction = nullptr, *removeSelectedAction = nullptr, *clearAllAction = nullptr,
            *splitAction = nullptr, *combineAction = nullptr, *moveTopAction = nullptr, *moveBottomAction = nullptr,
            *moveUpAction = nullptr, *moveDownAction = nullptr, *darkFrameAction = nullptr, *flatFrameAction = nullptr;

    QString name() const;
    void setName(const QString &name);
    QStringList photoPaths() const;
    /// The task's expansion of a name template (renamer and default name).
    QString expandName(const QString &nameTemplate) const;
    /// Ignored (nothing kept) on a tile without RAW or FITS photos.
    void setDarkFrame(const QString &path);
    void setFlatFrame(const QString &path);
    /// Thumbnail label tid from photo iid; no image (or an empty one) gives a square empty label.
    /// size: device pixels the worker asked for; height: the slider's value in pixels.
    void setThumb(int tid, int iid, const QImage *image, int size, int height);
    /// The task record as the task-list file and the runner take it.
    batchTask_t task() const;
    bool isSelected() const;

  signals:
    void selectAllRequested();
    void itemSelected(int id);
    void duplicateItem(int id);
    void splitItem(int id);
    void removeSelectedRequested();
    void combineSelectedRequested();
    void moveRequest(int id, int mode);
    void assignDarkFrameRequested();
    void assignFlatFrameRequested();

  public slots:
    void enterRenameMode();
    void renameItem();
    void duplicateSlot();
    void splitItemSlot();
    void moveItem();

  public:
    void resizeEvent(QResizeEvent *event) override;

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void setFrame(QString &frame, QLabel *label, const QString &word, const QString &path);
    QMutex thumbMutex;
};
