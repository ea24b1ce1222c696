#pragma once

#include <QObject>
#include <QStringList>

#include <vector>

/// What the master-frame maker's list needs of one frame's header.
struct calibFrameHeader_t {
    bool read = false; ///< false: the header could not be read ("Failed to load")
    int width = 0, height = 0;
    int channels = 1;
    float exposureTime = 0;
    int iso = 0;
    float fNumber = 0;
};

/// Reads the headers of the frames offered to the master-frame maker's list on a thread of its own,
/// so that the dialog handles no input while the list is rebuilt. The dialog fills paths, source
/// and autoRotation before the thread starts and reads headers (one per path, in order) after
/// finished(); progressed() tells the headers read so far.
class calibFrameHeaderWorker : public QObject
{
    Q_OBJECT
  public:
    QStringList paths;
    int source = 0; ///< 0 RAW, 1 FITS
    bool autoRotation = true;
    std::vector<calibFrameHeader_t> headers;

  signals:
    void progressed(int done);
    void finished();

  public slots:
    void doIt();
};
