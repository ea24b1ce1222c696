/*
 * Builds the long-lived dialogs as windows of their own, despite having a parent, that stay hidden
 * until something shows them.
 */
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

