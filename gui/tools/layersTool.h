#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class QAction;
class QActionGroup;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStandardItemModel;
class QTableView;
class foldButton;
class layerItem;
class mainImageArea;
class mainWindow;
class myScrollArea;
#include "engine/image/processingProject.h"

/// The layers panel: the base image and up to nine adjustment layers with painted masks (create,
/// select, rename, hide, duplicate, remove, clear, invert, opacity), folded to a row of buttons or
/// unfolded with the mask drawing options that set up the view's mask painter.
class layersTool : public QWidget
{
    Q_OBJECT
  public:
    layersTool(processingProject *project, mainWindow *window, QWidget *parent = nullptr);

    /// Rebuilds the brush-style table's icons from the view's stamps at the painter's flow.
    void fillBrushStyleTable();
    /// Builds the floating brush options (style and opacity) over the view.
    void createOptionsBox(QWidget *parent);
    /// Shows slot id (1..9, already holding its mask) under name, as a loaded project recreates it.
    void showSlot(int id, const QString &name);
    /// A new project: every slot above 0 hidden, slot 0 selected, thumbnails redrawn, panel unfolded.
    void resetSlots();
    /// "Base image" for slot 0, "Layer n" for the others.
    static QString slotName(int id);
    /// The size of the row thumbnails: the smallest counted level of the images, 148 x 111 without photos.
    QSize thumbnailSize() const;
    /// The painter's tool for the checked tool button: 0 fill, 1 brush, 2 eraser, 3 gradient.
    int checkedTool() const;

    processingProject *project = nullptr;
    mainWindow *window = nullptr;
    double s = 1.0; ///< UI scale factor
    bool folded = false;

    layerItem *rows[10] = {};
    QPushButton *compactButtons[10] = {};
    /// The ten entries of the Layers menu ("Alt+n"), owned by the main window, one exclusive group.
    QAction *layerActions[10] = {};
    QActionGroup *actionGroup = nullptr;
    QPushButton *addButton = nullptr;
    myScrollArea *scroll = nullptr;
    foldButton *fold = nullptr;
    QWidget *fullPage = nullptr;
    QWidget *compactPage = nullptr;

    QGroupBox *maskOptions = nullptr; ///< "Mask drawing options"
    QPushButton *fillButton = nullptr, *brushButton = nullptr, *eraserButton = nullptr, *gradientButton = nullptr;
    QButtonGroup *toolButtons = nullptr;
    QCheckBox *intelligentCheck = nullptr;
    QSlider *thresholdSlider = nullptr; ///< 1..9
    QLabel *brushStyleLabel = nullptr;
    QComboBox *brushStyleBox = nullptr; ///< current index: row; model column: column
    QTableView *brushStyleTable = nullptr;
    QStandardItemModel *brushStyleModel = nullptr;
    QSlider *opacitySlider = nullptr; ///< 1..10
    QComboBox *maskColorBox = nullptr;
    QPushButton *maskVisibleButton = nullptr;
    QGroupBox *optionsBox = nullptr; ///< floating over the view

  signals:
    /// After every selection, with the slot that was current before.
    void currentLayerChanged(int previous);

  public slots:
    void itemChanged(int id, bool init = false, bool toggleUpdates = true);
    void updateThumbnails(bool toggleUpdates = true);
    void maskColorToggle(bool redraw);
    void maskColorToggle();
    void paintModeToggle(int r, int c, bool intelligentParamsChanged = false);
    void paintModeToggle();
    void setBrush();
    void setBucket();
    void setEraser();
    void setGradient();
    /// Adds a layer in the lowest free slot; *idAdded gets the slot, -1 when none was free.
    void addSlot(int *idAdded = nullptr, bool addToHistory = true);
    void incBrushSize();
    void decBrushSize();
    void incBrushStyle();
    void decBrushStyle();
    void toggleFold();

  private slots:
    void removeSlot(int id);
    void itemClear(int id);
    void itemInvert(int id);
    void itemCopy(int id);
    void itemRename(int id, QString name);
    void itemEnable(int id);
    void itemImported(int id);
    void switchUp();
    void switchDown();
    void itemOpacity(int id);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    mainImageArea *view() const;
    /// The main view, taken in createOptionsBox: it outlives the window's own part during the
    /// window's destruction, when the panel is hidden.
    QPointer<mainImageArea> mainView;
    /// Gone before the panel is hidden for the last time, when the window is destroyed.
    QPointer<processingProject> projectAlive;
    void renderView();
    void setToolKey(QPushButton *button);
    void moveBrushCell(int r, int c);
    void selectNeighbour(int step);
    bool slotExists(int id) const;
};
