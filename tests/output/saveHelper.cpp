// Writes one HDR or result file of the given size, for the tests that kill or starve the writing process.
// Arguments: kind (hdr, exr, tif), target path, width, height[, file size limit in bytes].
// Exit status: 0 written, 1 the writer reported failure, 2 bad arguments.

#include "engine/output/imageSaver.h"

#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 5)
        return 2;
    const QString kind = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int width = atoi(argv[3]), height = atoi(argv[4]);
    if (width < 1 || height < 1)
        return 2;
    std::vector<float> pixels(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float((i * 2654435761u) % 100000) / 1000.0f;
    if (argc > 5) {
        // A write beyond the limit fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = rlim_t(atoll(argv[5]));
        rlimit l = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
    }
    std::fprintf(stdout, "writing\n");
    std::fflush(stdout);
    imageSaver saver;
    bool ok = false;
    if (kind == "hdr")
        ok = saver.saveRadianceRGBE(path, nullptr, width, height, pixels.data(), false, 0.0, 100.0, nullptr);
    else if (kind == "exr")
        ok = saver.saveOpenEXR(path, nullptr, width, height, pixels.data(), false, 0.0, 100.0, nullptr, true);
    else if (kind == "tif")
        ok = saver.saveFloatTiff(path, nullptr, width, height, pixels.data(), false, 0.0, 100.0, nullptr, false);
    else
        return 2;
    if (!ok)
        std::fprintf(stderr, "%s\n", saver.failureCause.toLocal8Bit().constData());
    return ok ? 0 : 1;
}
