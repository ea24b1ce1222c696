#pragma once

#include "tonemap/lut3d.h"

#include <QLabel>

class lutItem;
class processingProject;

/// The thumbnail label of a LUT tile; caches the parsed LUT for the thumbnail worker. The worker
/// loads the file while lut.lutCurrent (tried) is false and sets both flags to the load result, so
/// a failed load is tried again on the next run.
class lutThumbnailItem : public QLabel
{
    Q_OBJECT
  public:
    lutThumbnailItem(lutItem *item, processingProject *project, QWidget *parentWidget, int id, const QString &path);
    ~lutThumbnailItem() override;

    lutData_t lut;
    processingProject *project = nullptr;
    QWidget *parentWidget = nullptr;
    lutItem *item = nullptr;
    int id = 0;
    QString path;
};
