#pragma once

#include <QList>
#include <QWidget>

/// Bracket lines joining a group of slider rows to their parent row: a vertical line left of the
/// labels with a tick to each, rounded into the last (and, when closed at the top, the first) label.
class toneMappingBranches : public QWidget
{
    Q_OBJECT
  public:
    toneMappingBranches(QList<QWidget *> labels, bool openAtTop);

    QList<QWidget *> labels;
    bool openAtTop = false;

  protected:
    void paintEvent(QPaintEvent *event) override;
};
