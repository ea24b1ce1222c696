/*
 * Empties the worker, thread and buffer slots at the start, releases the buffers at the end, and
 * tells whether a slot's finish is being completed or still waiting.
 */
#include "gui/mainwindow/imageLoadContext.h"

imageLoadContext::imageLoadContext()
{
    for (int i = 0; i < slotCount; ++i) {
        worker[i] = nullptr;
        thread[i] = nullptr;
        buffers[i].init();
    }
}

imageLoadContext::~imageLoadContext()
{
    for (pyramid &buffer : buffers)
        buffer.release();
}

bool imageLoadContext::finishReceived(int slot) const
{
    if (completing && completingSlot == slot)
        return true;
    for (const loaderFinish_t &finish : waitingFinishes)
        if (finish.workerId == slot)
            return true;
    return false;
}
