#pragma once

#include <QImage>
#include <QPushButton>
#include <memory>

/// Side button of a panel header: draws a 1-pixel separator line next to the title.
class myQPushButton : public QPushButton
{
    Q_OBJECT
  public:
    myQPushButton() = default;

    std::unique_ptr<QImage> lineChecked;
    std::unique_ptr<QImage> lineDisabled;
    std::unique_ptr<QImage> lineUnchecked;
    bool hovered = false;
    bool lineAtLeft = false; ///< separator at the left edge, else at the right edge

  protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
