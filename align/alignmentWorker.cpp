/*
 * Holds the setup and teardown of an alignment run: construction gives each photo a default
 * transform and allocates the histogram buffers, setParams stores the choices of one run, and
 * destruction frees the buffers.
 */
#include "align/alignmentWorker.h"

#include "core/sharedHelpers.h"
#include "image/processingProject.h"

#include <cstdlib>

alignmentWorker::alignmentWorker(processingProject *project, pyramid *rejectionMask)
    : rejectionMask(rejectionMask), project(project)
{
    if (project) {
        base = project->midId;
        // Every other photo index keeps its default identity as well.
        for (int i = 0; i < project->photos.size() && i < 200; ++i)
            transforms[i] = alignTransform_t();
    }
    // These four buffer pairs start zeroed and belong to this object. The destructor releases them
    // with free, so they must keep coming from the C allocator.
    for (int k = 0; k < 4; ++k) {
        histMatchNum[k] = static_cast<double *>(std::calloc(histogramBins, sizeof(double)));
        histMatchDen[k] = static_cast<double *>(std::calloc(histogramBins, sizeof(double)));
    }
}

alignmentWorker::~alignmentWorker()
{
    for (int k = 0; k < 4; ++k) {
        std::free(histMatchNum[k]);
        std::free(histMatchDen[k]);
    }
}

void alignmentWorker::setParams(int base, int toAlign, QList<int> photoList, int method, bool autoCrop, bool skipRough)
{
    this->base = base;
    this->toAlign = toAlign;
    this->photoList = photoList;
    this->method = method;
    this->autoCrop = autoCrop;
    this->skipRough = skipRough;
    // Clears the marks of an earlier run when the worker is used again.
    shiftOnlyUsed = false;
    for (bool &flag : shiftOnly)
        flag = false;
}
