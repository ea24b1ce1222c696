#pragma once

#include <QLabel>

/// The thumbnail label of a photo tile; knows the id of the photo it shows.
class thumbnailItem : public QLabel
{
    Q_OBJECT
  public:
    explicit thumbnailItem(int id, QWidget *parent = nullptr) : QLabel(parent), id(id) {}

    int id = 0;
};
