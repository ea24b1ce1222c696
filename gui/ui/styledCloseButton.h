#pragma once

#include <QIcon>
#include <QPushButton>

/// Close button of the title bars: grey cross, white while the mouse is over it.
class styledCloseButton : public QPushButton
{
    Q_OBJECT
  public:
    styledCloseButton();

    QIcon normalIcon;
    QIcon hoverIcon;

  protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
};
