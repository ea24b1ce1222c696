#pragma once

#include <QLabel>

/// A label that reports left-button releases and can underline its text while hovered.
class clickableLabel2 : public QLabel
{
    Q_OBJECT
  public:
    using QLabel::QLabel;

    bool underlineOnHover = false;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
