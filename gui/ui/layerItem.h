#pragma once

#include <QFrame>
#include <QImage>

class QAction;
class QCheckBox;
class QGraphicsOpacityEffect;
class QLineEdit;
class QMenu;
class QPropertyAnimation;
class clickableLabel;
class layerThumbnailItem;
class processingProject;
class slider;

/// One row of the layers panel: the mask thumbnail, the layer name with in-place renaming, the
/// visibility check box, an opacity slider over the thumbnail while hovered and the mask menu.
/// Layer 0 (the base image) has none of the editing parts.
class layerItem : public QFrame
{
    Q_OBJECT
  public:
    layerItem(QWidget *parent, processingProject *project, int id, QString name);
    ~layerItem() override;

    /// Imports an image into the layer's mask; errors and the rescale warning go to message boxes.
    void importMaskImage(QImage image);
    /// Fits the thumbnail label into the tile (96 wide at scale 1, the height left by the name row).
    void fitThumbnail();
    /// The layer's mask has a level 0 with a buffer and a size.
    bool maskExists() const;

    double uiScale = 1.0;
    int id = 0;
    layerThumbnailItem *thumbnailLabel = nullptr;
    QImage shownImage; ///< null while there is none
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    clickableLabel *nameLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    QCheckBox *visibilityCheck = nullptr;
    QWidget *nameRow = nullptr;
    bool thumbnailDirty = false;
    processingProject *project = nullptr;
    slider *opacitySlider = nullptr;
    QGraphicsOpacityEffect *opacityEffect = nullptr;
    QPropertyAnimation *fadeAnimation = nullptr;
    QMenu *menu = nullptr;
    QAction *renameAction = nullptr;
    QAction *invertAction = nullptr;
    QAction *duplicateAction = nullptr;
    QAction *clearAction = nullptr;
    QAction *removeAction = nullptr;
    QAction *importAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;

  signals:
    // Connected by the layers panel (the preset and LUT tiles connect the ones they use).
    void itemImported(int id);
    void itemSelected(int id);
    void removeItem(int id);
    void clearItem(int id);
    void invertItem(int id);
    void copyItem(int id);
    void visibleToggle(int id);
    void opacityChanged(int id);
    void itemRenamed(int id, QString name);

  public slots:
    void enterRenameMode();

  private slots:
    void itemSelectedSlot();
    void removeSlot();
    void importMaskSlot();
    void exportMaskSlot();
    void copyMaskSlot();
    void pasteMaskSlot();
    void updateMaskClipboardActions();
    void renameItem();
    void clearItem();
    void invertItem();
    void copyItem();
    void visibleToggle();
    void opacityChanged(bool emitSignal = true);
    void animationFinished();

  public:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    /// Also called directly (null event) after "imageItemSelected" changed.
    void resizeEvent(QResizeEvent *event) override;

    /// Test seams: the file dialogs of import and export; an empty answer is a cancelled dialog.
    static QString (*openFileHook)(const QString &startPath);
    static QString (*saveFileHook)(const QString &suggestion);
};

/// The file name a mask export writes: ".png" appended unless the suffix already is "png" in any case.
QString maskExportFileName(const QString &chosen);
