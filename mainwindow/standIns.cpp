#include "mainwindow/standIns.h"

#include "core/skin.h"
#include "image/processingProject.h"
#include "tools/colorSample.h"
#include "ui/slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

layersTool::layersTool(processingProject *project, QWidget *parent) : QWidget(parent), project(project) {}

void layersTool::itemChanged(int id, bool init, bool toggleUpdates)
{
    Q_UNUSED(toggleUpdates)
    if (project && id >= 0 && id < 10) {
        project->currentLayer = id;
        if (!init && fillPanels)
            fillPanels(id);
    }
    emit currentLayerChanged(id);
}

panelStandIn::panelStandIn(const QString &title, bool switchable) : toolBox(title, switchable, switchable, false) {}

namespace
{
slider *hiddenSlider(QWidget *panel, double minValue, double maxValue, double defaultValue)
{
    auto *control = new slider(panel, QString(), 0, 0, minValue, maxValue, defaultValue, 2, 0.01);
    control->hide();
    return control;
}
} // namespace

colorSaturationGroup::colorSaturationGroup(processingProject *project, const QString &title) : panelStandIn(title, true)
{
    Q_UNUSED(project)
    saturationSlider = hiddenSlider(this, 0, 2, 1);
    for (int i = 0; i < 2; ++i) {
        selectiveCurveTool *&editor = selectiveEditors[i];
        editor = new selectiveCurveTool(i);
        editor->setParent(this);
        editor->hide();
    }
}

colorAdjustGroup::colorAdjustGroup(processingProject *project, const QString &title) : panelStandIn(title, true)
{
    Q_UNUSED(project)
    temperatureSlider = hiddenSlider(this, 0, 2, 1);
    tintSlider = hiddenSlider(this, 0, 2, 1);
    hueSlider = hiddenSlider(this, 0, 2, 1);
    balanceSlider = hiddenSlider(this, 0, 2, 1);
    sampleButton = new QPushButton(this);
    sampleButton->setCheckable(true);
    sampleButton->hide();
}

vignetteGroup::vignetteGroup(processingProject *project, const QString &title) : panelStandIn(title, true)
{
    Q_UNUSED(project)
    amountSlider = hiddenSlider(this, -1, 1, 0);
    smoothnessSlider = hiddenSlider(this, 0, 2, 1);
    sizeSlider = hiddenSlider(this, 0, 2, 1);
    roundnessSlider = hiddenSlider(this, -1, 1, 0);
}

dialogStandIn::dialogStandIn(QWidget *parent) : QWidget(parent, Qt::Dialog)
{
    hide();
}

checkUpdates::checkUpdates(QWidget *parent) : dialogStandIn(parent) {}

batch::batch(QWidget *parent, processingProject *project) : dialogStandIn(parent)
{
    Q_UNUSED(project)
}

programOptions::programOptions(QWidget *parent, processingProject *project) : dialogStandIn(parent)
{
    Q_UNUSED(project)
}

std::function<int(programOptions *dialog)> &programOptions::runHook()
{
    static std::function<int(programOptions * dialog)> hook;
    return hook;
}

int programOptions::exec()
{
    return runHook() ? runHook()(this) : 0;
}

about::about(QWidget *parent, processingProject *project) : dialogStandIn(parent)
{
    Q_UNUSED(project)
}

license::license(QWidget *parent) : dialogStandIn(parent) {}

qtLicense::qtLicense(QWidget *parent) : dialogStandIn(parent) {}
