#include "mainwindow/standIns.h"

#include "core/skin.h"
#include "ui/slider.h"

#include <QPainter>

healingTool::healingTool(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
}

cropTool::cropTool(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
}

void cropTool::setCropArea(cropRect area)
{
    Q_UNUSED(area)
}

layersTool::layersTool(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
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
}

vignetteGroup::vignetteGroup(processingProject *project, const QString &title) : panelStandIn(title, true)
{
    Q_UNUSED(project)
    amountSlider = hiddenSlider(this, -1, 1, 0);
    smoothnessSlider = hiddenSlider(this, 0, 2, 1);
    sizeSlider = hiddenSlider(this, 0, 2, 1);
    roundnessSlider = hiddenSlider(this, -1, 1, 0);
}

gaussianBlurGroup::gaussianBlurGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
}

sharpenGroup::sharpenGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
}

medianFilterGroup::medianFilterGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
}

bilateralFilterGroup::bilateralFilterGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
}

sampleTargetBalanceGroup::sampleTargetBalanceGroup(processingProject *project, const QString &title)
    : panelStandIn(title)
{
    Q_UNUSED(project)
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
