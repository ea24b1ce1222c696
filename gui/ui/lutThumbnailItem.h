#pragma once

#include "engine/tonemap/lut3d.h"

#include <QLabel>

class lutItem;
class processingProject;

/// The thumbnail label of a LUT tile; caches the parsed LUT for the thumbnail worker. The worker
/// reads the file once while the tile lives (lutTried), sets both flags to the result and leaves a
/// failed tile grey on later runs.
class lutThumbnailItem : public QLabel
{
    Q_OBJECT
  public:
    lutThumbnailItem(lutItem *item, processingProject *project, QWidget *parentWidget, int id, const QString &path);
    ~lutThumbnailItem() override;

    lutData_t lut;
    bool lutTried = false;
    processingProject *project = nullptr;
    QWidget *parentWidget = nullptr;
    lutItem *item = nullptr;
    int id = 0;
    QString path;
};
