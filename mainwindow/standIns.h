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

/// A long-lived dialog of another subsystem, hidden until asked for.
class dialogStandIn : public QWidget
{
    Q_OBJECT
  public:
    explicit dialogStandIn(QWidget *parent);
};

