#pragma once

#include <QColor>
#include <QFrame>

/// A swatch split in two halves (left and right colour) that reports clicks.
class colorSample : public QFrame
{
    Q_OBJECT
  public:
    explicit colorSample(QWidget *parent = nullptr, const QColor &left = QColor(128, 128, 128),
                         const QColor &right = QColor(128, 128, 128));

    void setColors(const QColor &left, const QColor &right);

    QColor leftColor;
    QColor rightColor;

  signals:
    /// Connected by the sample/target balance panel, which is not written yet.
    void clicked();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
