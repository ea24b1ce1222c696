#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class batchTaskItem;
class QVBoxLayout;

/// The column of task tiles in the batch window: display order, selection by plain, Ctrl and
/// Shift clicks (the tile property "imageItemSelected" is the only record of it), the hint of an
/// empty list, and dropped files and folders.
class listContainer : public QWidget
{
    Q_OBJECT
  public:
    explicit listContainer(QWidget *parent = nullptr);

    QVBoxLayout *column = nullptr;
    QList<batchTaskItem *> items;
    int selectionAnchor = 0; ///< position in items where a Shift range starts

    /// Puts the tile at position index of the column and of items; its selection signal stays
    /// connected once however often it is inserted.
    void insertItem(int index, batchTaskItem *item);
    /// Takes the tile out of items and the column without deleting it.
    void takeItem(batchTaskItem *item);
    QList<batchTaskItem *> selectedItems() const;
    /// Sets the tile's selection mark and refreshes its look.
    static void setItemSelected(batchTaskItem *item, bool selected);
    /// True when a drag of these URLs may drop: one local folder, or only existing local files.
    static bool acceptableUrls(const QList<QUrl> &urls);

    /// The click rule of selectItem with the modifiers given: Shift alone a range from the anchor,
    /// Ctrl alone a toggle, anything else a plain click.
    void selectItemWith(int id, Qt::KeyboardModifiers modifiers);

  signals:
    void selectionChanged();
    void dropped(QStringList paths);

  public slots:
    void selectItem(int id);
    void selectAll(int startId);
    void selectAll();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
