#pragma once

#include <QLabel>
#include <QPixmap>

/// The small badge of a user preset: one pixmap while enabled, another while disabled.
class userIcon : public QLabel
{
    Q_OBJECT
  public:
    using QLabel::QLabel;

    QPixmap enabledPixmap;
    QPixmap disabledPixmap;

  protected:
    void paintEvent(QPaintEvent *event) override;
};
