#pragma once

#include "engine/core/runContext.h"

#include <QObject>

class processingProject;

/// Prepares the image-dependent planes of tone mapping once per HDR image: the mask step, then
/// the local-contrast planes. Moved to its own thread by the main window; emits finished().
class toneMappingPreprocessWorker : public QObject
{
    Q_OBJECT

  public:
    explicit toneMappingPreprocessWorker(processingProject *project) : project(project) {}

    processingProject *project;
    /// The run saves nothing tone-mapped ("--no_tonemapping", a batch task without a tone-mapped
    /// output): it ends without the planes.
    bool noToneMapping = false;
    /// The run whose cancel stops the planes between their lines and chunks (an unfinished plane
    /// stays unprepared) and whose progress they advance.
    runContext_t run;

  public slots:
    /// Runs each stage whose prepared flag is clear (nothing with noToneMapping).
    void doIt();
    /// Rebuilds every local-contrast plane.
    void regenerate();
    /// Rebuilds only the small-radius plane.
    void regenerateJustMicro();

  signals:
    void finished();
};
