#pragma once

#include "engine/tonemap/tmSettings.h"

#include <QFrame>
#include <QImage>

class QLineEdit;
class clickableLabel;
class presetThumbnailItem;

/// Reserved ids of the preset grid.
constexpr int defaultPresetId = 0xEFFF;
constexpr int lastUsedPresetId = 0xF000;

/// One tile of the preset grid: thumbnail, name, in-place rename editor, user badge and the
/// context menu of its thumbnail.
class presetItem : public QFrame
{
    Q_OBJECT
  public:
    /// owner: the window whose menus the tile's thumbnail uses; parent: the widget that holds the
    /// tile (the owner when none is given).
    presetItem(QWidget *owner, int id, bool builtIn, QString path, QString name, QWidget *parent = nullptr);
    ~presetItem() override;

    /// With an image shows a copy of it; with none clears the thumbnail and keeps a width x height
    /// placeholder for the fit.
    void setThumbnail(const QImage *image, int width, int height);
    /// The tile's path becomes its folder + "/" + name + ".lmsx" and the name is shown. A name that
    /// is not a plain file name (separators, "..", reserved characters) is refused: false, nothing changes.
    bool setName(QString name);
    /// Stores the user group and shows it as the thumbnail's tool tip.
    void setUserGroup(const QString &userGroup);

    bool hasThumbnail = false;
    tmSettings_t settings;
    QImage thumbnailImage;
    double uiScale = 1.0;
    QString group;
    int id = 0;
    bool builtIn = false;
    bool isDefault = false;
    QString path;
    presetThumbnailItem *thumbnailLabel = nullptr;
    QImage shownImage; ///< null while there is none
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    clickableLabel *nameLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    bool thumbnailDirty = false;

  signals:
    void itemSelected(int id);
    void removeItem(int id);
    void itemRenamed(int id, QString name);
    void itemReplaced(int id);
    void defaultRegenerateNeeded(int id);

  public slots:
    void enterRenameMode();

  private slots:
    void itemSelectedSlot();
    void renameItem();
    void replaceItem();

  public:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    /// Also called directly (null event) after "imageItemSelected" changed.
    void resizeEvent(QResizeEvent *event) override;

  private:
    void fitThumbnail();
};
