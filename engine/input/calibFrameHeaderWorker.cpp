/*
 * Reads size and shooting values from a list of files one after another, reporting a running count
 * and then completion.
 */
#include "engine/input/calibFrameHeaderWorker.h"

#include "engine/input/exifInfo.h"
#include "engine/input/imageLoader.h"

void calibFrameHeaderWorker::doIt()
{
    // Sized up front, so a file that fails still has its entry and later results keep the index of
    // their path.
    headers.assign(size_t(paths.size()), calibFrameHeader_t());
    imageLoader loader;
    for (int j = 0; j < paths.size(); ++j) {
        calibFrameHeader_t &header = headers[size_t(j)];
        // Made anew per file, so one frame's values cannot carry over to the next.
        exifInfo_t info{};
        header.read = source == 1 ? loader.getFITSinfo(paths[j], &header.width, &header.height, nullptr,
                                                       &header.channels, nullptr, &info)
                                  : loader.getRAWinfo_LIBRAW(paths[j], &header.width, &header.height, nullptr, nullptr,
                                                             &info, nullptr, nullptr, false, autoRotation, nullptr, 0);
        header.exposureTime = info.exposureTime;
        header.iso = info.iso;
        header.fNumber = info.fNumber;
        emit progressed(j + 1);
    }
    emit finished();
}
