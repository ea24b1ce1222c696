#pragma once

#include <QLabel>

class QMouseEvent;
class QPixmap;

/// The square star in front of a history row: a click shows or hides it. Only the marker reads the
/// flag; it marks a row for the user's eye.
class favouriteMarker : public QLabel
{
    Q_OBJECT
  public:
    explicit favouriteMarker(QWidget *parent = nullptr);
    ~favouriteMarker() override;
    favouriteMarker(const favouriteMarker &) = delete;
    favouriteMarker &operator=(const favouriteMarker &) = delete;

    bool favourite = false;
    QPixmap *star = nullptr; ///< owned, made on first use

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
