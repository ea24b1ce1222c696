#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

struct fitsPreviewCache_t;

/// Decodes one preview of the FITS load options on a thread of its own and counts its clipped
/// pixels. The dialog fills the fields before the thread starts and reads them after `finished`.
class fitsPreviewWorker : public QObject
{
    Q_OBJECT
  public:
    explicit fitsPreviewWorker(QObject *parent = nullptr);

    double *histograms[4] = {};
    QString path;
    bool flipHorizontal = false;
    bool flipVertical = false;
    double black = 0, white = 0, gammaExponent = 1;
    double multipliers[3] = {1, 1, 1};
    int width = 0, height = 0;
    bool oneChannel = false; ///< out
    bool success = false;    ///< out
    uint16_t *output = nullptr;
    const uint16_t *darkFrame = nullptr;
    const uint16_t *flatFrame = nullptr;
    bool onShow = false;
    fitsPreviewCache_t *cache = nullptr;
    double blackPercent = 0; ///< out
    double whitePercent = 0; ///< out

  signals:
    void finished();

  public slots:
    void doIt();
};
