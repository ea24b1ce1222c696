// Automatic alignment of a real hand-held 3-shot bracket (720 x 1080, 1/80, 1/320 and 1/20 s,
// photos already decoded into the project's temporary files): our search, warp and common crop
// beside OpenCV's ECC homography search and perspective warp on the same decoded photos
// (python3-opencv, run in the same process run, its own timer around the same work). Both sides
// keep their results in memory or temporary files; neither writes an image file inside its timer.
// Ours also writes the cropped photos and previews into the session folder, which OpenCV does not.
//
// The residual of both is measured by one script: the mean absolute difference of the base
// photo's grey levels and each other photo's, exposure-matched by quantile mapping over the
// pixels both hold, on a 0..1 scale.
//
// The bracket folder is $LUMETRA_ALIGN_BRACKET (default ../shared/samples/brackets/handheld_venice_canon_t2i).
#include "bench/benchSettings.h"
#include "engine/align/alignmentWorker.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "tests/fixtures/hdrTestHarness.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char *script = R"(
import sys, time, cv2, numpy as np
def gray(im):
    return im.astype(np.float64).mean(axis=2)
def residual(images, base):
    b0 = gray(images[base])
    out = []
    for i, im in enumerate(images):
        if i == base:
            continue
        p0 = gray(im)
        valid = (b0 > 0) & (p0 > 0)
        b, p = b0[valid], p0[valid]
        mapped = np.interp(p, np.sort(p), np.sort(b))
        out.append(np.mean(np.abs(mapped - b)) / 255.0)
    return float(np.mean(out))
mode, base, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
images = [cv2.imread(f, cv2.IMREAD_COLOR) for f in files]
if mode == 'residual':
    print(residual(images, base))
    sys.exit(0)
start = time.perf_counter()
h, w = images[base].shape[:2]
template = cv2.cvtColor(images[base], cv2.COLOR_BGR2GRAY).astype(np.float32)
aligned = list(images)
for i, im in enumerate(images):
    if i == base:
        continue
    warp = np.eye(3, dtype=np.float32)
    criteria = (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 100, 1e-5)
    _, warp = cv2.findTransformECC(template, cv2.cvtColor(im, cv2.COLOR_BGR2GRAY).astype(np.float32), warp,
                                   cv2.MOTION_HOMOGRAPHY, criteria, None, 5)
    aligned[i] = cv2.warpPerspective(im, warp, (w, h), flags=cv2.INTER_LINEAR + cv2.WARP_INVERSE_MAP)
seconds = time.perf_counter() - start
print(seconds, residual(aligned, base), cv2.getNumThreads())
)";

QString bracketFolder()
{
    const QByteArray env = qgetenv("LUMETRA_ALIGN_BRACKET");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QString(LUMETRA_SOURCE_DIR) + "/../shared/samples/brackets/handheld_venice_canon_t2i";
}

QStringList runScript(const QStringList &arguments)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", script} + arguments);
    python.waitForFinished(-1);
    return QString::fromUtf8(python.readAllStandardOutput()).split(QRegExp("\\s+"), Qt::SkipEmptyParts);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchSettings_t runSettings;
    QTemporaryDir &scratch = runSettings.scratch;
    projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };

    QDir folder(bracketFolder());
    QStringList files = folder.entryList({"*.jpg", "*.JPG"}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = folder.filePath(f);
    std::vector<harnessPhoto_t> photos(size_t(files.size()));
    int width = 0, height = 0;
    for (int k = 0; k < files.size(); ++k) {
        const double t = exifExposureTime(files[k]);
        if (t <= 0.0 || !decodePhoto(files[k], &photos[size_t(k)].rgb, &width, &height)) {
            std::fprintf(stderr, "cannot read %s with its exposure time\n", qPrintable(files[k]));
            return 1;
        }
        photos[size_t(k)].ev = std::log2(t);
    }
    if (photos.size() < 2) {
        std::fprintf(stderr, "no bracket in %s\n", qPrintable(folder.path()));
        return 1;
    }

    const int pairs = std::max(5, qEnvironmentVariableIntValue("LUMETRA_BENCH_PAIRS"));
    std::vector<double> ours, theirs, ratios, copies;
    double ourResidual = 0, theirResidual = 0;
    int theirThreads = 0, base = 0;
    std::vector<uint16_t> copyTarget(photos[0].rgb.size());
    for (int pair = 0; pair < pairs; ++pair) {
        // A fresh project per pair: applying the alignment replaces the photos and crops the project.
        std::unique_ptr<processingProject> project(new processingProject());
        if (!loadBracket(project.get(), width, height, photos)) {
            std::fprintf(stderr, "cannot load the bracket\n");
            return 1;
        }
        base = project->photos.midId;
        const auto start = std::chrono::steady_clock::now();
        alignmentWorker worker(project.get(), nullptr);
        worker.setParams(base, -1, QList<int>(), 3, true, false);
        const bool ok = worker.autoAlign() && worker.applyAlignment();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            std::fprintf(stderr, "our alignment failed: %s\n", qPrintable(worker.errorText));
            return 1;
        }
        ours.push_back(seconds);

        const QStringList reference = runScript(QStringList{"align", QString::number(base)} + files);
        if (reference.size() < 3) {
            std::fprintf(stderr, "python3-opencv failed\n");
            return 1;
        }
        theirs.push_back(reference[0].toDouble());
        theirResidual = reference[1].toDouble();
        theirThreads = reference[2].toInt();
        ratios.push_back(seconds / theirs.back());

        // Yardstick: one copy of every input sample, in the same loop.
        const auto copyStart = std::chrono::steady_clock::now();
        for (const harnessPhoto_t &photo : photos)
            std::memcpy(copyTarget.data(), photo.rgb.data(), photo.rgb.size() * 2);
        copies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count());

        if (pair == 0) {
            // Our aligned photos as 8-bit files for the shared residual script (outside every timer).
            QStringList aligned;
            const int sx = project->width, sy = project->height;
            for (int i = 0; i < project->photos.size(); ++i) {
                std::vector<uint16_t> rgb(size_t(sx) * sy * 3);
                pyramid view;
                view.init();
                view.makePyramid(sx, sy, 1, 2, 3, false, 0);
                setLevelViews(view.levels[0], rgb.data());
                project->readFromTempFile(project->photos[i], 0, &view, 0);
                QImage image(sx, sy, QImage::Format_RGB888);
                for (int y = 0; y < sy; ++y)
                    for (int x = 0; x < sx * 3; ++x)
                        image.scanLine(y)[x] = uchar(rgb[size_t(y) * sx * 3 + x] >> 8);
                aligned << scratch.filePath(QString("ours_%1.png").arg(i));
                image.save(aligned.back());
            }
            ourResidual = runScript(QStringList{"residual", QString::number(base)} + aligned).value(0).toDouble();
        }
    }
    const double unalignedResidual =
        runScript(QStringList{"residual", QString::number(base)} + files).value(0).toDouble();
    std::printf("bracket %d x %d, %d photos, base %d; photos decoded before the timers; median of %d pairs\n", width,
                height, int(photos.size()), base, pairs);
    std::printf("ours:   %.1f ms (threads %d), residual %.4f\n", median(ours) * 1e3,
                workerThreadCount(threadRule_t::interactive), ourResidual);
    std::printf("OpenCV: %.1f ms (threads %d), residual %.4f  (unaligned %.4f)\n", median(theirs) * 1e3, theirThreads,
                theirResidual, unalignedResidual);
    std::printf("copy of the input samples: %.2f ms = %.2f %% of ours\n", median(copies) * 1e3,
                100.0 * median(copies) / median(ours));
    const auto range = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("ratio = ours / OpenCV = %.3f (lowest %.3f, highest %.3f), aim < 1 with a residual no larger; "
                "load average %.2f\n",
                median(ratios), *range.first, *range.second, loadAverage());
    settingsStore = nullptr;
    return 0;
}
