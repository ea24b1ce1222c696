// The main road without the window, on any bracket folder: the engine's road object runs its
// steps (load, merge with True HDR, normalise, local contrast, first preview and full render with a
// settings file, JPEG save) with the settings a fresh settings folder gives, as an unattended run
// does; the reporter prints the wall time of each step and its peak resident memory (the kernel's
// high-water mark reset before it).
//
// Usage: wholeRoad BRACKET_FOLDER SETTINGS_FILE OUTPUT_FOLDER
// The JPEG is written into OUTPUT_FOLDER as wholeRoad.jpg; the figures go to standard output, one
// "stage" line per step that ran and a "total" line, which bench/wholeRoad/wholeRoadBench.py reads.
#include "bench/benchSettings.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/runContext.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerThreads.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadReporter.h"

#include "bench/benchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace
{

const char *const usage = "usage: wholeRoad BRACKET_FOLDER SETTINGS_FILE OUTPUT_FOLDER\n";

/// Prints one line per step that ran: wall seconds and the resident high-water mark in MB during
/// the step. Questions take the affirmative answer, as in an unattended run.
class timingReporter : public roadReporter
{
  public:
    double total = 0.0;

    void stepStarted(roadStep_t) override
    {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        before = statusMegabytes("VmRSS:");
        start = std::chrono::steady_clock::now();
    }
    void stepFinished(roadStep_t step, bool ok, bool skipped) override
    {
        const double seconds = secondsSince(start);
        if (skipped)
            return;
        total += seconds;
        std::printf("stage %-22s %8.3f s  peak %7.0f MB  (before %5.0f MB)%s\n", roadStepName(step), seconds,
                    statusMegabytes("VmHWM:"), before, ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    void logLine(const QString &line) override { std::fprintf(stderr, "%s\n", qPrintable(line)); }
    void warning(const QString &file, const QString &text) override
    {
        std::fprintf(stderr, "warning: %s: %s\n", qPrintable(file), qPrintable(text));
    }
    void failure(int, const QString &file, const QString &cause) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(cause));
    }
    int ask(int, const QString &, const QString &, int buttons) override { return affirmativeButton(buttons); }

  private:
    double before = 0.0;
    std::chrono::steady_clock::time_point start;
};

QStringList photoFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList files =
        dir.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG", "*.tif", "*.tiff", "*.png"}, QDir::Files, QDir::Name);
    for (QString &f : files)
        f = dir.filePath(f);
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString bracket = QString::fromLocal8Bit(argv[1]);
    const QString settingsPath = QString::fromLocal8Bit(argv[2]);
    const QString outputFolder = QString::fromLocal8Bit(argv[3]);
    const QStringList files = photoFiles(bracket);
    if (files.size() < 2 || !QFileInfo(settingsPath).isFile() || !QFileInfo(outputFolder).isDir()) {
        std::fprintf(stderr, "%sneeds a folder of two or more photos, a settings file and an existing folder\n", usage);
        return 2;
    }

    // A fresh settings folder, as a first unattended run has: every option at its default.
    benchSettings_t runSettings(QDir::tempPath() + "/lumetra-whole-road-XXXXXX");
    programOptionsSettings *store = &runSettings.store();
    projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
    // The program finds its profiles beside itself; this one lives in another folder of the build.
    setColorProfileFolder(LUMETRA_WHOLE_ROAD_PROFILES);
    std::printf("bracket %s: %d photos; %d worker threads; settings %s; colour management %s\n", qPrintable(bracket),
                int(files.size()), workerThreadCount(), qPrintable(QFileInfo(settingsPath).fileName()),
                store->colorManagement.enabled ? "on" : "off");

    // The Generate HDR dialog's defaults: True HDR, no ghost removal, no noise filter, no HDR file;
    // the save of an unattended run: JPEG at the default quality into sRGB.
    roadSettings_t settings;
    settings.toneMappingSettingsPath = settingsPath;
    settings.result.fileName = QDir(outputFolder).filePath("wholeRoad.jpg");
    settings.result.format = outputFormat_t::jpeg;
    settings.result.encoder.jpegQuality = store->savingResult.jpegQuality;
    settings.result.convertTo = 1;

    auto project = std::make_unique<processingProject>();
    timingReporter reporter;
    roadCancelToken cancel;
    processingRoad road(project.get(), settings, &reporter, &cancel);
    if (!road.run(files))
        return 1;
    std::printf("total %.3f s; output %s\n", reporter.total, qPrintable(settings.result.fileName));
    project.reset();
    settingsStore = nullptr;
    return 0;
}
