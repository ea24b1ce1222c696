#pragma once

#include "engine/core/runContext.h"

#include <QObject>

class processingProject;
struct screenCaches_t;

/// Renders the preview of one layer, or of every existing layer (layer -1), on its own thread;
/// emits finished() afterwards. The main window keeps its further request data in the object.
class toneMappingPreviewWorker : public QObject
{
    Q_OBJECT

  public:
    toneMappingPreviewWorker(processingProject *project, screenCaches_t *screen, int layer)
        : project(project), screen(screen), layer(layer)
    {
    }

    processingProject *project;
    screenCaches_t *screen; ///< the view's, whose layer caches the screen pass fills
    int layer;              ///< 0..9, -1 every existing layer
    /// The window's job the render counts its progress in (its passes are never cut short).
    runContext_t run;

  public slots:
    void doIt();

  signals:
    void finished();
};
