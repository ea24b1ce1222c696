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
/// A long-lived dialog of another subsystem, hidden until asked for.
class dialogStandIn : public QWidget
{
    Q_OBJECT
  public:
    explicit dialogStandIn(QWidget *parent);
};

class checkUpdates : public dialogStandIn
{
    Q_OBJECT
  public:
    explicit checkUpdates(QWidget *parent);
  public slots:
    void doCheck() {}
};
class batch : public dialogStandIn
{
  public:
    batch(QWidget *parent, processingProject *project);
    /// Lines of the batch log, as they would be shown.
    QStringList logLines;
    void appendLog(const QString &html) { logLines.append(html); }
};
class programOptions : public dialogStandIn
{
  public:
    programOptions(QWidget *parent, processingProject *project);
    /// The page shown next (0 Appearance .. 8 Miscellaneous); -1 keeps the current one.
    int page = -1;
    /// The modal run: 0 rejected, 100 a reset of all settings was scheduled, anything else
    /// accepted. Until the dialog exists nothing is edited and the run counts as rejected.
    int exec();
    /// Replaces the modal run (tests).
    static std::function<int(programOptions *dialog)> &runHook();
};
class about : public dialogStandIn
{
  public:
    about(QWidget *parent, processingProject *project);
};
class license : public dialogStandIn
{
  public:
    explicit license(QWidget *parent);
};
class qtLicense : public dialogStandIn
{
  public:
    explicit qtLicense(QWidget *parent);
};
