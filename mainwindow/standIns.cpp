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
