#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

/// Busy indicator: twelve dots on a circle whose shading walks around every 100 ms.
class spinner : public QWidget
{
    Q_OBJECT
  public:
    explicit spinner(QWidget *parent);

    /// Colour of dot i for the current frame.
    QColor dotColour(int i) const;

    QTimer timer;
    int dotCount = 12;
    int dotRadius = 6;
    int currentDot = 0;
    double rotation = 0; ///< degrees

  public slots:
    void timerSlot();

  protected:
    void paintEvent(QPaintEvent *event) override;
};
