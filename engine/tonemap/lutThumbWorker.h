#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

class processingProject;
struct lutData_t;

/// One browser tile as the thumbnail worker sees it. The tile owns the block, the flag and the
/// image; the worker writes them until it reports the tile, and the tile outlives the worker.
struct lutThumbTile_t {
    int id = -1;              ///< -1 for the base tile (the picture before the LUT stage)
    QString path;             ///< relative LUT path; empty for the base tile
    lutData_t *lut = nullptr; ///< the tile's own LUT block
    bool *tried = nullptr;    ///< set once the tile's file was read, whatever the result
    QImage *image = nullptr;  ///< receives the rendered picture
};

/// The picture before the LUT stage, copied once per run.
struct lutPreviewCopy_t {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; ///< width x height x 3, empty when the project has no rendered preview
};

/// Copies the project's pre-LUT preview at the preview level's size, under the tone-mapping lock so
/// that no render or re-preparation changes it meanwhile. Without photos the size is 148 x 111; with
/// no buffer to read the copy stays empty.
lutPreviewCopy_t copyPreviewBeforeLut(processingProject *project);

/// The tile picture of one LUT: every pixel of the preview looked up through the block (no opacity).
/// Without a usable block the picture is a flat grey: 150 under the Bright skin (1), else 50.
/// Without preview pixels the base picture is black.
QImage renderLutThumbnail(const lutPreviewCopy_t &preview, const lutData_t *lut, int skin);

/// Renders the LUT browser's tile pictures in a thread of its own, one tile after the other, and
/// reports each at once. requestStop() (this run only) or stopBackgroundWork (every background job)
/// ends the run after the tile in progress.
class lutThumbWorker : public QObject
{
    Q_OBJECT

  public:
    lutThumbWorker(processingProject *project, const QVector<lutThumbTile_t> &tiles, const QString &importFolder,
                   int skin);

    processingProject *project;
    QVector<lutThumbTile_t> tiles;
    QString importFolder;
    int skin = 0;

    /// Ends this run after the tile in progress; any thread may call it while the worker exists.
    void requestStop() { stopRequested = true; }

  public slots:
    void generateThumbs();

  signals:
    /// The tile at that index of tiles has its picture.
    void finishedSingle(int index);
    void finished();

  private:
    std::atomic<bool> stopRequested{false};
};
