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

panelStandIn::panelStandIn(const QString &title, bool switchable) : toolBox(title, switchable, switchable, false) {}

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
