/*
 * Works out how many photos decode at once and with how many threads, hands each loader its pixel
 * buffer, and carries a finished loader's rotation into the project. The two sizing functions are
 * plain arithmetic on their arguments. The other two work on the project: slots 0 and 1 lend out
 * its own image memory, and the first applied orientation becomes the one later photos are
 * compared with.
 */
#include "engine/image/loaderWaves.h"

#include "engine/image/loadPhotoWorker.h"
#include "engine/image/processingProject.h"
#include "engine/image/pyramid.h"

#include <algorithm>

int loaderWaveSize(int pending, int threadCount, int64_t width, int64_t height)
{
    if (pending < 1)
        return 0;
    const int64_t megapixels = width > 0 && height > 0 ? width * height / 1000000 : 0;
    // Whole megapixels count, so 8000 x 5000 (40) keeps every thread, while 9000 x 5000 (45) on 16
    // threads gives 8 loaders.
    int limit = megapixels <= 40 ? threadCount : threadCount / 2;
    // Half of a single thread is 0, which would leave pending photos without a loader.
    limit = std::max(limit, 1);
    limit = std::min(limit, std::max(threadCount, 1));
    limit = std::min(limit, maxLoadersPerWave);
    return std::min(pending, limit);
}

int loaderThreadsEach(int threadCount, int waveSize)
{
    // The division rounds down: 16 threads over 3 loaders give 5 each.
    return std::max(1, waveSize > 0 ? threadCount / waveSize : threadCount);
}

bool lendLoaderBuffer(processingProject *project, int slot, int width, int height, pyramid &buffer)
{
    if (slot == 0) {
        // Width and height are not used for this slot; the buffer takes the result image's own
        // size.
        buffer = project->images.resultImage;
        return true;
    }
    buffer.init();
    if (slot == 1) {
        buffer.makePyramid(width, height, 1, 2, 3, false, 0);
        setLevelViews(buffer.levels[0], project->hdr.hdrImage.levels[0].ucData);
        buffer.levels[0].allocated = project->hdr.hdrImage.levels[0].ucData ? int64_t(width) * height : 0;
        return true;
    }
    if (width > 0 && height > 0 && buffer.makePyramid(width, height, 1, 2, 3, true, 0))
        return true;
    buffer.release();
    buffer.init();
    return false;
}

loadedOrientation_t takeLoadedOrientation(processingProject *project, const loadPhotoWorker &worker)
{
    // Nothing is recorded here, so a later photo can still set the orientation.
    if (!worker.orientationApplied)
        return loadedOrientation_t::taken;
    // An upright photo fixes the orientation as a turned one does: beside a turned photo its rows
    // would be merged across the other's columns, whichever of the two finished first.
    if (project->orientationSet)
        return project->orientationCode == worker.orientationCode ? loadedOrientation_t::taken
                                                                  : loadedOrientation_t::differs;
    project->orientationSet = true;
    project->orientationCode = worker.orientationCode;
    project->orientation = worker.orientationCode;
    if (worker.orientationCode < 0)
        return loadedOrientation_t::taken;
    // A quarter turn makes 6000 x 4000 into 4000 x 6000; a half turn keeps the size and skips the
    // resizing.
    if (worker.loadedWidth != project->width || worker.loadedHeight != project->height) {
        const int nw = worker.loadedWidth, nh = worker.loadedHeight;
        project->width = project->loadedWidth = project->transformedWidth = nw;
        project->height = project->loadedHeight = project->transformedHeight = nh;
        if (!project->rescalePreviews(nw, nh) || !project->resizeWorkPyramids(nw, nh))
            return loadedOrientation_t::noMemory;
    }
    return loadedOrientation_t::taken;
}
