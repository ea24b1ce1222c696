#pragma once

#include <QObject>

class processingProject;

/// Renders the preview of one layer, or of every existing layer (layer -1), on its own thread;
/// emits finished() afterwards. The main window keeps its further request data in the object.
class toneMappingPreviewWorker : public QObject
{
    Q_OBJECT

  public:
    toneMappingPreviewWorker(processingProject *project, int layer) : project(project), layer(layer) {}

    processingProject *project;
    int layer; ///< 0..9, -1 every existing layer

  public slots:
    void doIt();

  signals:
    void finished();
};
