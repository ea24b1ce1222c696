#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

/// Lets a preset row's check box change only on a complete left click on the box, and keeps such
/// clicks from changing the selection.
class batchPresetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    explicit batchPresetDelegate(QAbstractItemView *view);
    ~batchPresetDelegate() override;

    QAbstractItemView *view;
    QPersistentModelIndex pressed; ///< the check box being pressed, invalid when none

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool onCheckBox(const QModelIndex &index, const QPoint &pos) const;
};
