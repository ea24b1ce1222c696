#pragma once

#include "engine/image/imageInfo.h"
#include "engine/image/pyramid.h"
#include "gui/ui/styledDialog.h"

#include <QList>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class colorSample;
class ghostRemovalWorkspace;
class imageItem;
class processingProject;
class slider;
class zoomWidget;

/// The modal "Manual ghost removal" dialog: the user paints which photo alone supplies each ghost
/// area, over a preview merge before or after ghost removal or over one input photo; with an
/// automatic mask, mask files and an undo history in the session folder.
class manualDeghost : public styledDialog
{
    Q_OBJECT
  public:
    explicit manualDeghost(QWidget *parent);
    ~manualDeghost() override;

    static constexpr int eraserItemId = 65534;
    static constexpr int automaticItemId = 65533;

    /// Prepares the dialog for the current project: histograms, reference merge, tiles, pyramids,
    /// and the automatic mask when the mask is empty.
    void initialize();
    /// Empties the mask and its undo history.
    void clearMaskUndo();
    /// Releases the per-job state (tiles, lists, pyramids) and stores the options.
    void releaseJob();

    /// Path of the undo file number n in the session folder.
    QString undoFilePath(int n) const;

    processingProject *project = nullptr;
    int selectivity = 2;
    bool maskEditedByHand = false;
    bool initialised = false;
    imageInfo_t eraserItem;
    imageInfo_t automaticItem;
    QList<imageItem *> items;    ///< Eraser, Automatic, then the photos by EV
    QList<int> photoOrder;       ///< list indices of the photos in tile order
    QStringList photoEntryNames; ///< per list index: the name shown with its EV
    pyramid ghostPreviewImage;
    pyramid ghostMaskOverlay;
    std::array<std::array<uint8_t, 4>, 256> ghostMaskPalette{};
    struct previewMaskCache_t {
        std::vector<uint8_t> mask;
        int width = 0, height = 0, smoothness = -1;
        QList<int> ids;
    } previewMaskCache;
    /// Asks for a mask file to save (save) or load; empty when cancelled. Empty: the file dialog.
    std::function<QString(bool save)> fileChooser;

    QPushButton *beforeButton = nullptr;
    QPushButton *afterButton = nullptr;
    QPushButton *inputButton = nullptr;
    QButtonGroup *modeGroup = nullptr;
    QComboBox *inputPhotoList = nullptr;
    ghostRemovalWorkspace *view = nullptr;
    slider *exposure = nullptr;
    zoomWidget *zoom = nullptr;
    colorSample *swatch = nullptr;
    QLabel *nameLabel = nullptr;
    QComboBox *baseList = nullptr;
    slider *strength = nullptr;
    QLabel *strengthWord = nullptr;
    slider *smoothness = nullptr;
    QCheckBox *repairCheck = nullptr;
    QCheckBox *hideAutomatically = nullptr;
    QToolButton *bucketButton = nullptr;
    QToolButton *brushButton = nullptr;
    QButtonGroup *toolGroup = nullptr;
    slider *brushSize = nullptr;
    QVBoxLayout *itemLayout = nullptr;
    QWidget *itemColumn = nullptr;
    QPushButton *undoButton = nullptr;
    QPushButton *redoButton = nullptr;
    QPushButton *loadButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *cancelButton = nullptr;

  public slots:
    void resetMask();
    void saveMask();
    void loadMask();
    void autoMask();
    void baseChanged(int idx);
    void undoSlot();
    void redoSlot();
    void updateAutoStrength();
    void modeChanged();
    void toolChanged();
    void setEraser();
    void setAutomatic();
    void setItem(int i);
    void setBrush();
    void setBucket();
    void itemChanged(int id);
    void updateMask(QRect region);
    void updateMask();
    void regeneratePreview();
    void hideMaskToggle();
    void regeneratePreviewMaybe();
    void acceptSlot();
    bool isEmpty();
    void mouseMovedSlot(int x, int y, bool inImg);
    void incBrushSize();
    void decBrushSize();
    void changeMask(int x, int y, bool inImg);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void autoMaskFrom(QObject *source);
    void regeneratePreviewMaybeFrom(QObject *source);
    void resetMaskFrom(QObject *source);
    void refreshAfterUndo();
    void applyModeStates();
    bool maskUsable() const;
    int photoIndexOfCode(int code) const;
    imageItem *selectedTile() const;
    void showMessage(int type, const QString &text);
};

/// The word of a Strength 0..9: "Very mild", "Mild", "Medium", "Strong", "Very strong".
QString ghostStrengthWord(int strength);
/// Brush radius in preview pixels of a brush size 1..16 on a preview whose longer side is longerSide.
int ghostBrushRadius(int size, int longerSide);
