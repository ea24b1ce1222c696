#pragma once

#include <QDockWidget>

/// Dock of the main window ("Processing" = 0, "Tools" = 1) that remembers being closed.
class myDockWidget : public QDockWidget
{
    Q_OBJECT
  public:
    myDockWidget(const QString &title, int dockId, QWidget *parent = nullptr);

    int dockId = 0;
    /// Closed by a close event and not shown since; the main window clears it on a layout reset.
    bool closed = false;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
