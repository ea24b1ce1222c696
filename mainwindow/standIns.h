#pragma once

// Stand-ins for the parts of the program that the main window builds and wires but that are not
// written yet: the tools, the panels, the long-lived dialogs, the preset tiles,
// the photo rows and the recent-path menus. Each carries the signals, slots and members the main
// window connects to or reads, and does nothing else. Each is replaced here, in place, by its real
// class when that class is written.

#include "core/rgblDouble.h"
#include "core/settingsRecentPaths.h"
#include "hdr/EVselection.h"
#include "hdr/generateHDR.h"
#include "image/transformParams.h"
#include "tonemap/tmSettings.h"
#include "ui/imageItem.h"
#include "ui/lastPathMenu.h"
#include "ui/presetItem.h"
#include "ui/selectiveCurveTool.h"
#include "ui/toolBox.h"
#include "view/cropRect.h"

#include <QColor>
#include <QList>
#include <QMenu>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <QWidget>
#include <functional>

class processingProject;
struct pyramid;
class slider;
class zoomWidget;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class colorSample;
class QTimer;
struct imageInfo_t;

/// Clone and healing tool bar.
class healingTool : public QWidget
{
    Q_OBJECT
  public:
    healingTool(processingProject *project, QWidget *parent);
    // What the healing mode switches and reads: the panel's Apply, Undo and Reset buttons (Undo's
    // enabled state tells whether a stroke can be undone) and its stroke history.
    QPushButton *applyButton = nullptr, *undoButton = nullptr, *resetButton = nullptr;
    /// Stroke records kept: the whole image on entering, then one per stroke.
    QList<QRect> undoSteps;
    int undoneAll = 0; ///< times every stroke was reverted
    void addUndoStep(QRect area) { undoSteps.append(area); }
    void undoAllAndRefresh() { ++undoneAll; }
    void clearUndo() { undoSteps.clear(); }
  signals:
    void applyHealing();
};

/// Crop and geometry tool bar.
class cropTool : public QWidget
{
    Q_OBJECT
  public:
    cropTool(processingProject *project, QWidget *parent);
    // The controls the crop mode reads and writes.
    QSpinBox *widthBox = nullptr, *heightBox = nullptr;
    QDoubleSpinBox *angleBox = nullptr;
    slider *distortionXSlider = nullptr, *distortionYSlider = nullptr;
    slider *distortionFactorXSlider = nullptr, *distortionFactorYSlider = nullptr;
    slider *perspectiveXSlider = nullptr, *perspectiveYSlider = nullptr, *scaleSlider = nullptr;
    QPushButton *lockButton = nullptr; ///< keeps X and Y distortion locked
    QComboBox *aspectBox = nullptr;    ///< ratios as item data, 0 free
    QCheckBox *keepAspectBox = nullptr, *autoCropBox = nullptr;
    QComboBox *guidesBox = nullptr;
    transformParams_t params; ///< its centre is the distortion centre
    /// The chosen ratio, 0 free.
    double aspectRatio() const;
  signals:
    void applyCropping();
    void cancelCropping();
    void autoSelectArea();
    void sizeChanged(int width, int height);
    void paramsChanged(transformParams_t params);
    void guidelinesChanged(int kind);
    void liveAutoCropToggled(bool on);
    void resetCropSettings();
  public slots:
    void setCropArea(cropRect area);
};

/// Layer and mask tool bar.
class layersTool : public QWidget
{
    Q_OBJECT
  public:
    layersTool(processingProject *project, QWidget *parent);

    /// The ten layer entries of the Layers menu, in layer order.
    QAction *layerActions[10] = {};

    void fillBrushStyles() {}
    void createOptionsBox(QWidget *view) { Q_UNUSED(view) }
    void setMaskDisplay(bool redraw) { Q_UNUSED(redraw) }
    void syncPaintMode() {}
    /// Makes layer id current (with init false the panels are filled from its record).
    void itemChanged(int id, bool init, bool toggleUpdates);
    /// Brings a layer's record to the panels (the window's part of choosing a layer).
    std::function<void(int layer)> fillPanels;
    void updateThumbnails(bool toggleUpdates)
    {
        Q_UNUSED(toggleUpdates)
        ++thumbnailUpdates;
    }
    void toggleFold() { maskOptionsFolded = !maskOptionsFolded; }
    processingProject *project = nullptr;
    bool maskOptionsFolded = true;
    int thumbnailUpdates = 0;

  signals:
    void currentLayerChanged(int layer);
  public slots:
    void incBrushSize() {}
    void decBrushSize() {}
    void incBrushStyle() {}
    void decBrushStyle() {}
    void setBucket() {}
    void setBrush() {}
    void setEraser() {}
    void setGradient() {}
};

/// What every adjustment or filter panel offers the main window.
class panelStandIn : public toolBox
{
    Q_OBJECT
  public:
    explicit panelStandIn(const QString &title, bool switchable = false);

  signals:
    void paramsChanged(QObject *me);
    void newToHistory(QString text);
    void removeLastFromHistory();
    void curvesModified(QObject *me);
    void histogramPointsMoved(QObject *me);
    void histogramPointsMovedWithData(double black, double white);
    void toggleMarkOverUnder(bool over, bool under);
    void sampleModeChanged(int mode);
    void apply();
    void undo();
};

// The colour panels carry their on/off and lock switches and (hidden) the sliders whose values
// loading settings writes and reads back.
class colorSaturationGroup : public panelStandIn
{
  public:
    colorSaturationGroup(processingProject *project, const QString &title);
    selectiveCurveTool *selectiveEditors[2] = {};
    slider *saturationSlider = nullptr;
};
class colorAdjustGroup : public panelStandIn
{
  public:
    colorAdjustGroup(processingProject *project, const QString &title);
    slider *temperatureSlider = nullptr, *tintSlider = nullptr, *hueSlider = nullptr, *balanceSlider = nullptr;
    QPushButton *sampleButton = nullptr; ///< "White balance (sample)", checkable
};
class vignetteGroup : public panelStandIn
{
  public:
    vignetteGroup(processingProject *project, const QString &title);
    slider *amountSlider = nullptr, *smoothnessSlider = nullptr, *sizeSlider = nullptr, *roundnessSlider = nullptr;
};
/// A filter panel of the filters page: the filter's values, an Apply button (emits apply()) and an
/// Undo button (emits undo(); disabled until a filter has been applied).
class filterPanelStandIn : public panelStandIn
{
  public:
    explicit filterPanelStandIn(const QString &title);
    QPushButton *applyButton = nullptr;
    QPushButton *undoButton = nullptr;
};
class gaussianBlurGroup : public filterPanelStandIn
{
  public:
    gaussianBlurGroup(processingProject *project, const QString &title);
    double opacity = 0.5, sigma = 5.0;
};
class sharpenGroup : public filterPanelStandIn
{
  public:
    sharpenGroup(processingProject *project, const QString &title);
    double amount = 1.0, sigma = 2.0, threshold = 0.02;
};
class medianFilterGroup : public filterPanelStandIn
{
  public:
    medianFilterGroup(processingProject *project, const QString &title);
    double opacity = 1.0, threshold = 0.1;
    int shape = 0; ///< index of the shape list
};
class bilateralFilterGroup : public filterPanelStandIn
{
  public:
    bilateralFilterGroup(processingProject *project, const QString &title);
    double opacity = 1.0, luminanceSigma = 1.0, threshold = 0.5, colorSigma = 3.0;
};
class sampleTargetBalanceGroup : public filterPanelStandIn
{
  public:
    sampleTargetBalanceGroup(processingProject *project, const QString &title);
    QPushButton *sampleButtons[3] = {}; ///< checkable eyedroppers of the three sample pairs
    colorSample *swatches[3][2] = {};   ///< each pair: the sample and its target
    double opacity = 1.0;
    /// Working colours of the sample and target swatches of the shadows, midtones and highlights rows.
    QColor sampleColors[3] = {Qt::black, Qt::black, Qt::black};
    QColor targetColors[3] = {Qt::black, Qt::black, Qt::black};
};

/// A long-lived dialog of another subsystem, hidden until asked for.
class dialogStandIn : public QWidget
{
    Q_OBJECT
  public:
    explicit dialogStandIn(QWidget *parent);
};

class batch : public dialogStandIn
{
  public:
    batch(QWidget *parent, processingProject *project);
    /// Lines of the batch log, as they would be shown.
    QStringList logLines;
    void appendLog(const QString &html) { logLines.append(html); }
};
