#pragma once

#include <QFrame>

class QAction;
class QCheckBox;
class clickableLabel2;
class colorSample;
class slider;
class thumbnailItem;
struct imageInfo_t;

/// The tile of one photo record in a photo list: thumbnail, name (include box or label), EXIF labels
/// and, in the main list, the exposure-value slider. It reports clicks and the include state and
/// never changes the record.
class imageItem : public QFrame
{
    Q_OBJECT
  public:
    /// kind 0: the main photo list; kind 1: the manual deghosting list. The third argument is not read.
    imageItem(int kind, imageInfo_t *record, int);
    ~imageItem() override;

    /// Stores the record and redraws the thumbnail, crossed out when the photo is excluded.
    void updateThumbnail(imageInfo_t *record);

    slider *evSlider = nullptr;
    QAction *selectAction = nullptr;
    colorSample *colorSwatch = nullptr;
    int id = 0;
    int kind = 0;
    bool bandOnRight = false;
    thumbnailItem *thumbnail = nullptr;
    QCheckBox *includeBox = nullptr;
    clickableLabel2 *nameLabel = nullptr;
    imageInfo_t *record = nullptr;

  signals:
    void itemSelected(int id);
    void itemStateChanged(int id, int state);
    void hdrParamsChangedClicked();

  public:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    /// Also called directly (null event) after "imageItemSelected" changed.
    void resizeEvent(QResizeEvent *event) override;

  private slots:
    void itemStateChangedSlot(int state);
    void beforeTriggered();
};

/// The path a photo tile shows: a project photo's "-lmpx" ending removed.
QString imageItemDisplayPath(const QString &sourcePath);

/// Name of an EXIF light-source code as the tile shows it ("?" for codes it does not name).
QString lightSourceName(int code);

/// Style sheet of a selected list tile: a green band about 7 pixels wide (or high) along one edge on
/// grey. x1..y2 give the gradient's direction; f is 7 divided by the tile's extent along it.
QString selectedTileStyleSheet(const QString &direction, double f);

/// A tile's thumbnail: the image smoothly scaled to the label's logical size at the store's pixel
/// ratio; an empty pixmap without an image.
QPixmap tileThumbnailPixmap(const QImage &image, QSize logical, Qt::AspectRatioMode mode);

/// Whether an event seen by a renaming tile's filter ends the rename: the editor losing focus to
/// anything but a pop-up, or a press outside the editor while no pop-up is open.
bool renameEndsOnEvent(const QWidget *editor, QObject *watched, QEvent *event);
