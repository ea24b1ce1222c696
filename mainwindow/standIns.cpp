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
