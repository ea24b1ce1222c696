#include "mainwindow/standIns.h"

#include "core/skin.h"
#include "ui/slider.h"

#include <QPainter>

navigator::navigator(QWidget *parent) : QWidget(parent)
{
    hide();
}

mainWorkspace::mainWorkspace(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
    qRegisterMetaType<rgblDouble_t>("rgblDouble_t");
    qRegisterMetaType<cropRect>("cropRect");
    navigatorOverlay = new navigator(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void mainWorkspace::showLayerMasks(bool show)
{
    Q_UNUSED(show)
}

void mainWorkspace::currentLayerChangedSlot(int layer)
{
    Q_UNUSED(layer)
}

void mainWorkspace::setCropSize(int width, int height)
{
    Q_UNUSED(width)
    Q_UNUSED(height)
}

void mainWorkspace::setParams(transformParams_t params)
{
    Q_UNUSED(params)
}

void mainWorkspace::setGuidelines(int kind)
{
    Q_UNUSED(kind)
}

void mainWorkspace::setLiveAutoCrop(bool on)
{
    Q_UNUSED(on)
}

void mainWorkspace::resetCropSettings() {}

void mainWorkspace::setScale(double scale)
{
    Q_UNUSED(scale)
}

void mainWorkspace::setNavigatorAlwaysVisible(bool on)
{
    navigatorAlwaysVisible = on;
}

void mainWorkspace::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), adjustColorForSkin(QColor(40, 40, 40)));
    if (!startHint)
        return;
    painter.setPen(adjustColorForSkin(QColor(150, 150, 150)));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("To begin, drag and drop image files here, or click to open photo load dialog"));
}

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

panelStandIn::panelStandIn(const QString &title) : toolBox(title, false, false, false) {}

toneCurveGroup::toneCurveGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
    curveEditor = new toneCurveTool();
    curveEditor->setParent(this);
    curveEditor->hide();
}

histogramGroup::histogramGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
    levelsEditor = new histogramTool(false);
    levelsEditor->setParent(this);
    levelsEditor->hide();
}

tonemappingGroup::tonemappingGroup(QWidget *window, processingProject *project, const QString &title)
    : panelStandIn(title)
{
    Q_UNUSED(window)
    Q_UNUSED(project)
    thirdSlider = new slider(this, QString(), 0, 0, 0.0, 1.0, 0.5, 2, 0.01);
    thirdSlider->hide();
}

colorSaturationGroup::colorSaturationGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
    for (int i = 0; i < 2; ++i) {
        selectiveCurveTool *&editor = selectiveEditors[i];
        editor = new selectiveCurveTool(i);
        editor->setParent(this);
        editor->hide();
    }
}

colorAdjustGroup::colorAdjustGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
}

vignetteGroup::vignetteGroup(processingProject *project, const QString &title) : panelStandIn(title)
{
    Q_UNUSED(project)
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

about::about(QWidget *parent, processingProject *project) : dialogStandIn(parent)
{
    Q_UNUSED(project)
}

license::license(QWidget *parent) : dialogStandIn(parent) {}

qtLicense::qtLicense(QWidget *parent) : dialogStandIn(parent) {}
