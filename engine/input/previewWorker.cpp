/*
 * Decodes one RAW preview into the buffers its fields point to, then emits finished on success and
 * failure alike, so the receiver has to look at success first.
 */
#include "engine/input/previewWorker.h"

#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/input/imageLoader.h"

#ifdef _OPENMP
#include <omp.h>
#endif

previewWorker::previewWorker(QObject *parent) : QObject(parent) {}

void previewWorker::doIt()
{
#ifdef _OPENMP
    // OpenMP keeps this setting per calling thread, so it is made here, on the thread that runs
    // the decode, and not in the constructor.
    omp_set_num_threads(workerThreadCount());
#endif
    imageLoader loader;
    success = loader.loadRAW_LIBRAW(arguments, previewWidth, previewHeight, sensorWidth, sensorHeight, histograms,
                                    nullptr, &message, output, brightness, flatFrame, 0, darkFrame, 0, mirrorLeftRight,
                                    mirrorTopBottom, cache, 0);
    // A failed load may leave no text; this gives the receiver something to show.
    if (!success && message.isEmpty())
        message = tr("Failed to load RAW preview.");
    emit finished();
}
