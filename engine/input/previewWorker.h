#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

struct rawPreviewCache_t;

/// Renders one half-size preview of the RAW load options on a thread of its own. The dialog fills
/// the fields before the thread starts and reads them after `finished`.
class previewWorker : public QObject
{
    Q_OBJECT
  public:
    explicit previewWorker(QObject *parent = nullptr);

    bool success = false;
    QString message;
    double *histograms[4] = {};
    QStringList arguments; ///< the options' list followed by the file path
    double brightness = 1.0;
    int previewWidth = 0, previewHeight = 0;
    int sensorWidth = 0, sensorHeight = 0;
    uint8_t *output = nullptr; ///< 8-bit RGB, previewWidth x previewHeight
    const uint16_t *flatFrame = nullptr;
    const uint16_t *darkFrame = nullptr;
    bool onShow = false;
    bool mirrorLeftRight = false;
    bool mirrorTopBottom = false;
    rawPreviewCache_t *cache = nullptr;

  signals:
    void finished();

  public slots:
    void doIt();
};
