#pragma once

#include "engine/image/sessionFolder.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class processingProject;
class QTemporaryFile;
struct imageInfo_t;

/// Writes an image into a new temporary file of a photo's slot on a thread of its own while the
/// image is still being made: the maker hands over ranges of rows as they hold their final pixels,
/// in any order, and the writer copies them to the file while the next rows are made.
class tempFileStripWriter
{
  public:
    /// rows rows of rowBytes bytes each at image.
    tempFileStripWriter(processingProject *project, const char *image, int64_t rowBytes, int rows);
    /// Stops the thread; a file not committed is deleted.
    ~tempFileStripWriter();

    /// Opens the file and starts the thread: false (nothing started) when the file cannot be made.
    bool start();
    /// Rows first..end-1 hold their final pixels.
    void rowsFinal(int first, int end);
    /// Waits until every handed-over row is written, and ends the thread.
    void waitForRows();
    /// After waitForRows: true and the file in the photo's slot when all rows were handed over and
    /// written and the file commits, else false with the slot unchanged.
    bool finish(imageInfo_t *photo, int slot);

  private:
    void run();

    processingProject *project;
    const char *image;
    int64_t rowBytes;
    int rows;
    std::unique_ptr<QTemporaryFile> file;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Handed over and not yet taken: one range, grown at either end by the next adjacent range
    // (rows come from the top down or from the bottom up); a range that is not adjacent waits.
    int pendingFirst = 0, pendingEnd = 0;
    int handedOver = 0; ///< rows handed over so far
    int written = 0;    ///< rows written so far (writer thread)
    bool closing = false;
    bool failed = false;       ///< a write failed: later ranges are no longer written
    tempFileFailure_t failure; ///< why, taken on the writer's thread when it failed
};
