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

class checkUpdates : public dialogStandIn
{
    Q_OBJECT
  public:
    explicit checkUpdates(QWidget *parent);
  public slots:
    void doCheck() {}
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
