#pragma once

#include <QDoubleSpinBox>

/// A double spin box that leaves the wheel to its parent: scrolling a panel never changes the value.
class NoWheelDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
  public:
    using QDoubleSpinBox::QDoubleSpinBox;

  protected:
    void wheelEvent(QWheelEvent *event) override;
};
