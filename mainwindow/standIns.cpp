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

healingTool::healingTool(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
    applyButton = new QPushButton(tr("Apply"), this);
    undoButton = new QPushButton(tr("Undo"), this);
    resetButton = new QPushButton(tr("Reset"), this);
}

cropTool::cropTool(processingProject *project, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(project)
    widthBox = new QSpinBox(this);
    heightBox = new QSpinBox(this);
    angleBox = new QDoubleSpinBox(this);
    angleBox->setRange(-180, 180);
    angleBox->setDecimals(2);
    auto make = [this](double minValue, double maxValue, double def) {
        return new slider(this, QString(), 0, 0, minValue, maxValue, def, 3, 0.001);
    };
    distortionXSlider = make(-0.25, 0.25, 0);
    distortionYSlider = make(-0.25, 0.25, 0);
    distortionFactorXSlider = make(-0.25, 0.25, 0);
    distortionFactorYSlider = make(-0.25, 0.25, 0);
    perspectiveXSlider = make(-0.25, 0.25, 0);
    perspectiveYSlider = make(-0.25, 0.25, 0);
    scaleSlider = make(0.75, 1.25, 1);
    lockButton = new QPushButton(this);
    lockButton->setCheckable(true);
    aspectBox = new QComboBox(this);
    const QPair<const char *, double> ratios[] = {{"Free", 0.0}, {"Original", -1.0},  {"1:1", 1.0},
                                                  {"3:2", 1.5},  {"2:3", 2.0 / 3.0},  {"4:3", 4.0 / 3.0},
                                                  {"3:4", 0.75}, {"16:9", 16.0 / 9.0}};
    for (const auto &r : ratios)
        aspectBox->addItem(r.first, r.second);
    keepAspectBox = new QCheckBox(this);
    autoCropBox = new QCheckBox(this);
    guidesBox = new QComboBox(this);
    guidesBox->addItems({"None", "Rule of thirds", "Golden section", "Diagonals", "Golden spiral"});
}

double cropTool::aspectRatio() const
{
    return std::max(0.0, aspectBox->currentData().toDouble());
}

void cropTool::setCropArea(cropRect area)
{
    Q_UNUSED(area)
}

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

filterPanelStandIn::filterPanelStandIn(const QString &title) : panelStandIn(title)
{
    auto *row = new QHBoxLayout(contentWidget ? contentWidget : this);
    row->addStretch();
    applyButton = new QPushButton(tr("Apply"));
    undoButton = new QPushButton(tr("Undo"));
    undoButton->setToolTip(tr("Undo"));
    undoButton->setEnabled(false);
    row->addWidget(applyButton);
    row->addWidget(undoButton);
    connect(applyButton, &QPushButton::clicked, this, &panelStandIn::apply);
    connect(undoButton, &QPushButton::clicked, this, &panelStandIn::undo);
}

gaussianBlurGroup::gaussianBlurGroup(processingProject *project, const QString &title) : filterPanelStandIn(title)
{
    Q_UNUSED(project)
}

sharpenGroup::sharpenGroup(processingProject *project, const QString &title) : filterPanelStandIn(title)
{
    Q_UNUSED(project)
}

medianFilterGroup::medianFilterGroup(processingProject *project, const QString &title) : filterPanelStandIn(title)
{
    Q_UNUSED(project)
}

bilateralFilterGroup::bilateralFilterGroup(processingProject *project, const QString &title) : filterPanelStandIn(title)
{
    Q_UNUSED(project)
}

sampleTargetBalanceGroup::sampleTargetBalanceGroup(processingProject *project, const QString &title)
    : filterPanelStandIn(title)
{
    Q_UNUSED(project)
    for (int k = 0; k < 3; ++k) {
        sampleButtons[k] = new QPushButton(this);
        sampleButtons[k]->setCheckable(true);
        sampleButtons[k]->hide();
        for (colorSample *&swatch : swatches[k]) {
            swatch = new colorSample(this);
            swatch->hide();
        }
    }
}

dialogStandIn::dialogStandIn(QWidget *parent) : QWidget(parent, Qt::Dialog)
{
    hide();
}

batch::batch(QWidget *parent, processingProject *project) : dialogStandIn(parent)
{
    Q_UNUSED(project)
}
