#pragma once

#include <QFrame>
#include <QImage>

class QLabel;
class lutThumbnailItem;
class processingProject;

/// One tile of the 3D LUT browser: the current image seen through a ".cube" file, with the file's
/// name under it. Id -1 with an empty path is the choice of no LUT.
class lutItem : public QFrame
{
    Q_OBJECT
  public:
    lutItem(processingProject *project, QWidget *parent, int id, QString path);
    ~lutItem() override;

    /// With an image shows a copy of it; with none clears the thumbnail and keeps a width x height
    /// placeholder for the fit.
    void setThumbnail(const QImage *image, int width, int height);
    /// Fits the thumbnail label into the tile (a 120 x (height - 40) box at scale 1).
    void updateThumbnailSize();

    lutThumbnailItem *thumbnailLabel = nullptr;
    QImage thumbnailImage;
    double uiScale = 1.0;
    QString path;
    int id = 0;
    QLabel *nameLabel = nullptr;
    QImage shownImage; ///< null while there is none
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    bool thumbnailDirty = false;

  signals:
    void itemSelected(int id, QString lutPath);

  public:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    /// Also called directly (null event) after "imageItemSelected" changed.
    void resizeEvent(QResizeEvent *event) override;
};

/// Fits a w x h thumbnail into a bw x bh box as the LUT and layer tiles do: the longer side first
/// takes the box's width (landscape) or height (portrait), then the other side is brought inside.
QSize fitTileThumbnail(int w, int h, int bw, int bh);
