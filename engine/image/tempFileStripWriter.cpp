/*
 * Copies rows of an image to a temporary file on a background thread while the image is still
 * being made. rowsFinal merges finished ranges into one pending range, which run takes and writes;
 * the mutex guards that range and one condition variable wakes both sides. start has to succeed
 * first; finish then joins the thread, checks the row counts and hands the file to the project.
 * Rows are written straight from the image, so its memory must stay valid until the join.
 */
#include "engine/image/tempFileStripWriter.h"

#include "engine/core/debugLog.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"

#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>

tempFileStripWriter::tempFileStripWriter(processingProject *project, const char *image, int64_t rowBytes, int rows)
    : project(project), image(image), rowBytes(rowBytes), rows(rows)
{
}

tempFileStripWriter::~tempFileStripWriter()
{
    // Destroying a std::thread that is still joinable terminates the program, so the join comes
    // before the members go.
    waitForRows();
}

bool tempFileStripWriter::start()
{
    if (!project || !image || rowBytes <= 0 || rows <= 0)
        return false;
    file = project->openTempFile();
    if (!file)
        return false;
    thread = std::thread([this] { run(); });
    return true;
}

void tempFileStripWriter::rowsFinal(int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, rows);
    if (first >= end || !thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(mutex);
    // A range that does not touch the pending one waits until the writer has taken that one.
    wake.wait(lock, [&] { return pendingFirst == pendingEnd || end == pendingFirst || first == pendingEnd; });
    if (pendingFirst == pendingEnd) {
        pendingFirst = first;
        pendingEnd = end;
    } else {
        // The wait let only an adjacent range through, so the union has no gap: with 10..20
        // pending, 20..30 gives 10..30 and 0..10 gives 0..20.
        pendingFirst = std::min(pendingFirst, first);
        pendingEnd = std::max(pendingEnd, end);
    }
    handedOver += end - first;
    wake.notify_all();
}

void tempFileStripWriter::run()
{
    const char *self = "tempFileStripWriter::run";
    const int64_t chunk = tempFileChunkSize(rowBytes * rows);
    for (;;) {
        int first = 0, end = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return pendingFirst != pendingEnd || closing; });
            // Closing ends the loop only once nothing is pending, so the last range is still
            // written.
            if (pendingFirst == pendingEnd)
                return;
            first = pendingFirst;
            end = pendingEnd;
            // Emptying the range before the slow write lets rowsFinal queue more rows meanwhile,
            // and frees a caller waiting with a range that is not adjacent.
            pendingFirst = pendingEnd = 0;
            wake.notify_all();
        }
        bool ok = !failed;
        const int64_t begin = int64_t(first) * rowBytes;
        const int64_t size = int64_t(end - first) * rowBytes;
        errno = 0;
        // Ranges that follow each other downwards need no seek; rows made from the bottom up need
        // one per range.
        if (ok && file->pos() != begin)
            ok = file->seek(begin);
        if (!ok && !failed)
            noteTempFileFailure(errno, file->handle());
        for (int64_t done = 0; ok && done < size;) {
            const int64_t ask = std::min(chunk, size - done);
            errno = 0;
            const int64_t got = tempFileWrite(file.get(), image + begin + done, ask);
            if (got != ask) {
                noteTempFileFailure(errno, file->handle());
                logMessage("%s: write() failed (at:%lld/%lld, curr_write:%lld/%lld), error: %s\n", self,
                           (long long)(begin + done), (long long)(rowBytes * rows), (long long)got, (long long)ask,
                           file->errorString().toUtf8().constData());
                ok = false;
            }
            done += got > 0 ? got : 0;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok && !failed)
            failure = lastTempFileFailure();
        failed = !ok;
        written += end - first;
        wake.notify_all();
    }
}

void tempFileStripWriter::waitForRows()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        wake.notify_all();
    }
    thread.join();
}

bool tempFileStripWriter::finish(imageInfo_t *photo, int slot)
{
    if (!file)
        return false;
    waitForRows();
    // These are sums of range lengths, not a map of rows, so each row must be handed over exactly
    // once for the totals to prove the file complete.
    if (failed || handedOver != rows || written != rows) {
        if (failed)
            noteTempFileFailure(failure);
        file.reset();
        return false;
    }
    logMessage("New temp file: %p, '%s', '%s', size=%lld, written=%lld\n", static_cast<void *>(file.get()),
               photo->path.toUtf8().constData(), file->fileName().toUtf8().constData(), (long long)(rowBytes * rows),
               (long long)(rowBytes * rows));
    return project->commitTempFile(photo, slot, std::move(file), rowBytes * rows);
}
