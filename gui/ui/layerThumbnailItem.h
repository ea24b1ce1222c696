#pragma once

#include <QLabel>

class layerItem;

/// The thumbnail label of a layer tile (a child of the tile through its layout).
class layerThumbnailItem : public QLabel
{
    Q_OBJECT
  public:
    layerThumbnailItem(int id, layerItem *item) : QLabel(nullptr), id(id), item(item) {}

    int id = 0;
    layerItem *item = nullptr;
};
