/*
 * Fills a project with synthetic photos and runs single merge steps on it, so that tests need no
 * photo loading. loadBracket comes first, since it sets the sizes, the weight table maker, the
 * previews and the temp files; runWorkerStep then runs one worker slot on its own thread and waits
 * for it. Two separate helpers read image files and their exposure time for comparison.
 */
#include "tests/hdr/hdrTestHarness.h"

#include "hdr/generateHDRworker.h"
#include "hdr/weightTables.h"
#include "image/downscale.h"
#include "image/processingProject.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdlib>

// Returns false on the first failure and leaves the project partly filled; photos already appended
// stay in it.
bool loadBracket(processingProject *project, int width, int height, const std::vector<harnessPhoto_t> &photos)
{
    projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
    project->width = project->loadedWidth = width;
    project->height = project->loadedHeight = height;
    if (!project->makeProjectPyramids() || !project->makePreviewPyramid())
        return false;
    const int pw = project->previewWidth, ph = project->previewHeight;
    for (size_t k = 0; k < photos.size(); ++k) {
        const harnessPhoto_t &source = photos[k];
        if (source.rgb.size() != size_t(width) * size_t(height) * 3)
            return false;
        auto *photo = new imageInfo_t;
        photo->id = int(k);
        photo->path = QString("/bracket/%1.tif").arg(k);
        photo->used = source.used;
        photo->isFits = source.linear;
        photo->ev = photo->evExif = source.ev;
        // Six bytes per preview pixel, three channels of 16 bits; the ghost mask has one byte per
        // pixel and starts at zero.
        photo->preview = static_cast<uint16_t *>(std::malloc(size_t(pw) * size_t(ph) * 6));
        photo->ghostMask = static_cast<uint8_t *>(std::calloc(size_t(pw) * size_t(ph), 1));
        project->photos.append(photo);
        if (!photo->preview || !photo->ghostMask)
            return false;
        downscaleRgb16(project->previewDivisor, width, height, source.rgb.data(), photo->preview);
        pyramid view;
        view.init();
        view.makePyramid(width, height, 1, 2, 3, false, 0);
        // Level 0 points at the caller's pixels without copying them, so source must outlive view.
        view.levels[0].usData = const_cast<uint16_t *>(source.rgb.data());
        view.levels[0].ucData = reinterpret_cast<uint8_t *>(view.levels[0].usData);
        if (!project->writeToTempFile(photo, 0, &view, 0))
            return false;
    }
    project->computeEvStatistics();
    return true;
}

bool decodePhoto(const QString &path, std::vector<uint16_t> *rgb, int *width, int *height)
{
    QImage image(path);
    if (image.isNull())
        return false;
    // Gives 16 bits per channel whatever the file holds; an 8-bit 255 becomes 65535.
    image = image.convertToFormat(QImage::Format_RGBX64);
    *width = image.width();
    *height = image.height();
    rgb->resize(size_t(*width) * size_t(*height) * 3);
    for (int y = 0; y < *height; ++y) {
        const QRgba64 *line = reinterpret_cast<const QRgba64 *>(image.constScanLine(y));
        uint16_t *out = rgb->data() + size_t(y) * size_t(*width) * 3;
        for (int x = 0; x < *width; ++x) {
            out[x * 3] = line[x].red();
            out[x * 3 + 1] = line[x].green();
            out[x * 3 + 2] = line[x].blue();
        }
    }
    return true;
}

double exifExposureTime(const QString &path)
{
    QProcess exiftool;
    // With -n and -s3 the tool prints a bare number, 0.01 and not 1/100. A missing tool, a timeout
    // or an absent tag gives 0.0.
    exiftool.start("exiftool", {"-n", "-s3", "-ExposureTime", path});
    if (!exiftool.waitForFinished(30000))
        return 0.0;
    bool ok = false;
    const double seconds = QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : 0.0;
}

// Takes ownership of the worker. The queued connection runs the lambda on the calling thread, and
// a finish that comes before loop.exec() waits in the queue and is not lost.
bool runWorkerStep(generateHDRworker *worker, void (generateHDRworker::*slot)())
{
    bool status = false;
    QEventLoop loop;
    QObject::connect(
        worker, &generateHDRworker::finished, &loop,
        [&](bool ok) {
            status = ok;
            loop.quit();
        },
        Qt::QueuedConnection);
    QThread *thread = worker->startOnNewThread(slot);
    // Becomes null if the thread object deletes itself first, so the wait below never touches a
    // dead pointer.
    QPointer<QThread> watch(thread);
    loop.exec();
    delete worker;
    // The thread quits when its worker goes and deletes itself once finished.
    if (watch)
        watch->wait();
    QCoreApplication::processEvents();
    // processEvents() does not carry out deferred deletions by itself, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
