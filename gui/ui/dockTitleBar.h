#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

/// Title bar of the main window's docks: a grip strip and a pin (floating) or unpin (docked)
/// picture that switches the dock between docked and floating. Its parent must be the dock.
class dockTitleBar : public QWidget
{
    Q_OBJECT
  public:
    explicit dockTitleBar(QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    double uiScale = 1.0;
    QPixmap gripPixmap;
    QIcon pinIcon;
    QIcon unpinIcon;

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
