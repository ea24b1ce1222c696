/*
 * Starts every loader slot as free and releases the slots' image buffers at the end.
 */
#include "mainwindow/imageLoadContext.h"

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
