#pragma once

#include <QLineEdit>

/// Read-only line edit that looks like a label and reports clicks; selections are removed at once.
class clickableLabel : public QLineEdit
{
    Q_OBJECT
  public:
    clickableLabel(const QString &text, QWidget *parent, bool clickable);

  signals:
    void clicked();

  public slots:
    void deselectMe();

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};
