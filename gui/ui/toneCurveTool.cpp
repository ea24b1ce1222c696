/*
 * Puts four curve areas on tabs and drives them from the buttons and the preset menu beside them.
 * The areas own the curves; this widget changes their knots and mode directly, redraws them and
 * then announces the change with its own signals. Signals from an area are passed on with the
 * current tab as channel, since tab index and channel are the same number. The two interpolation
 * buttons serve all tabs, so they are set from the area's mode on each tab change.
 */
#include "gui/ui/toneCurveTool.h"

#include "engine/tonemap/editorTables.h"
#include "gui/core/skin.h"
#include "gui/ui/toneCurveToolArea.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

toneCurveTool::toneCurveTool()
{
    const double s = uiScale();
    const int buttonWidth = int(24 * s);
    const int gap = int(19 * s);
    const QColor grey(128, 128, 128, 255);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::East);
    const char *names[4] = {"L", "R", "G", "B"};
    for (int c = 0; c < 4; ++c) {
        areas[c] = new toneCurveToolArea(c);
        tabs->addTab(areas[c], QString::fromLatin1(names[c]));
        connect(areas[c], &toneCurveToolArea::curveChanged, this, &toneCurveTool::curveChangedSlot);
        connect(areas[c], &toneCurveToolArea::curveChangedLive, this, &toneCurveTool::curveChangedLiveSlot);
        connect(areas[c], &toneCurveToolArea::changed, this, &toneCurveTool::changedSlot);
    }
    // Needs all four areas to exist, hence a loop of its own. Each area gets the full list, itself
    // included, so that the L plot can draw the other curves.
    for (toneCurveToolArea *area : areas)
        std::copy(areas, areas + 4, area->siblings);
    layout->addWidget(tabs);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    auto makeButton = [&](const char *icon, const QString &tip) {
        auto *button = new QPushButton;
        button->setIcon(tintedIcon(QString::fromLatin1(icon), grey, 0));
        button->setToolTip(tip);
        button->setFixedWidth(buttonWidth);
        return button;
    };
    presetButton = makeButton(":/resources/list.png", tr("Preset"));
    buttons->addWidget(presetButton);
    buttons->addSpacing(gap);
    linearButton = makeButton(":/resources/curve_linear.png", tr("Linear"));
    splineButton = makeButton(":/resources/curve_smooth.png", tr("Cubic spline interpolation"));
    for (QPushButton *button : {linearButton, splineButton}) {
        button->setCheckable(true);
        // Exclusive among checkable buttons of one parent; the preset and reset buttons are not
        // checkable and stay out of it.
        button->setAutoExclusive(true);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    QPushButton *resetButton = makeButton(":/resources/curve_reset1.png", tr("Reset"));
    QPushButton *resetAllButton = makeButton(":/resources/curve_reset4.png", tr("Reset all"));
    buttons->addWidget(resetButton);
    buttons->addWidget(resetAllButton);
    layout->addLayout(buttons);

    presetMenu = new QMenu(this);
    presetMenu->setProperty("popup", "true");
    const QString titles[3] = {tr("Whole range"), tr("Shadows"), tr("Highlights")};
    const char *suffixes[4] = {"++", "+", "-", "--"};
    for (int m = 0; m < 3; ++m) {
        QMenu *submenu = presetMenu->addMenu(titles[m]);
        submenu->setProperty("popup", "true");
        if (m == 0)
            presetMenu->addSeparator();
        for (int a = 0; a < 4; ++a) {
            // The index runs through the submenus in order: "Shadows" (m = 1) with "-" (a = 2) is
            // preset 6. presetActTriggered() passes the same number to toneCurvePresetKnots().
            const int i = m * 4 + a;
            presetActions[i] = submenu->addAction(tr("Contrast") + " " + QString::fromLatin1(suffixes[a]));
            connect(presetActions[i], &QAction::triggered, this, [this, i] { presetActTriggered(i); });
        }
    }

    connect(tabs->tabBar(), &QTabBar::currentChanged, this, &toneCurveTool::tabSwitched);
    // Connected to clicked, which setChecked() does not emit, so setting a button from code never
    // runs modeToggle().
    connect(linearButton, &QPushButton::clicked, this, &toneCurveTool::modeToggle);
    connect(splineButton, &QPushButton::clicked, this, &toneCurveTool::modeToggle);
    connect(resetButton, &QPushButton::clicked, this, &toneCurveTool::resetCurrentCurve);
    // The lambda picks the overload without an argument, so the checked flag of clicked() cannot
    // arrive as silent.
    connect(resetAllButton, &QPushButton::clicked, this, [this] { resetAllCurves(); });
    connect(presetButton, &QPushButton::clicked, this, &toneCurveTool::showPresetMenu);
    splineButton->setChecked(true);
}

// The order matters: the image is drawn from the samples, and update() merely schedules the
// painting of that image.
void toneCurveTool::redraw(toneCurveToolArea *area)
{
    area->updateCurve(false);
    area->renderImage();
    area->update();
}

void toneCurveTool::tabSwitched(int i)
{
    // The tab bar reports -1 when it has no current tab.
    if (i < 0 || i > 3)
        return;
    (areas[i]->mode == 1 ? linearButton : splineButton)->setChecked(true);
    // Edits on another tab redraw only that tab's area, so the L image may be out of date until it
    // is redrawn here.
    redraw(areas[i]);
}

void toneCurveTool::modeToggle()
{
    const int current = tabs->currentIndex();
    toneCurveToolArea *area = areas[current];
    const int mode = linearButton->isChecked() ? 1 : 0;
    // A click on the button that is already checked arrives here too; it leaves modified alone but
    // still sends the signals.
    if (mode != area->mode)
        area->modified = true;
    area->mode = mode;
    redraw(area);
    emit curvesChanged(current);
    emit changed(current, curveModeSwitched);
}

void toneCurveTool::resetCurve(int i, bool silent)
{
    if (i < 0 || i > 3)
        return;
    areas[i]->reset();
    splineButton->setChecked(true);
    redraw(areas[i]);
    // Here silent holds back the signals only; the redraw has already happened.
    if (!silent) {
        emit curvesChanged(i);
        emit changed(i, curveReset);
    }
}

void toneCurveTool::resetCurve(int i)
{
    resetCurve(i, false);
}

void toneCurveTool::resetCurrentCurve()
{
    resetCurve(tabs->currentIndex(), false);
}

void toneCurveTool::resetAllCurves(bool silent)
{
    for (toneCurveToolArea *area : areas)
        area->reset();
    splineButton->setChecked(true);
    // A silent reset of all curves also skips the redraw: samples and images keep the old curves
    // until updateCurve() and renderImage() run.
    if (silent)
        return;
    for (toneCurveToolArea *area : areas)
        redraw(area);
    emit curvesChanged(-1);
    emit changed(-1, curveAllReset);
}

void toneCurveTool::resetAllCurves()
{
    resetAllCurves(false);
}

void toneCurveTool::setWBpoints(double b, double w)
{
    for (toneCurveToolArea *area : areas) {
        area->blackPoint = b;
        area->whitePoint = w;
    }
    // Only the visible area is rendered now; the others follow in tabSwitched().
    toneCurveToolArea *current = areas[tabs->currentIndex()];
    current->renderImage();
    current->update();
}

void toneCurveTool::setSampleValue(bool inImg, rgblDouble_t v)
{
    for (toneCurveToolArea *area : areas) {
        area->sample = inImg ? v : rgblDouble_t{};
        // The marker is painted by paintEvent() and is not part of the rendered image, so no
        // renderImage() is needed.
        area->update();
    }
}

void toneCurveTool::showPresetMenu()
{
    presetMenu->popup(tabs->mapToGlobal(QPoint(20, 10)));
}

void toneCurveTool::presetActTriggered(int i)
{
    const int current = tabs->currentIndex();
    toneCurveToolArea *area = areas[current];
    const curveKnots_t preset = toneCurvePresetKnots(i);
    // Presets are applied in spline mode, so a linear curve is switched over first, even if the
    // preset then turns out invalid.
    if (area->mode == 1) {
        area->mode = 0;
        area->modified = true;
        splineButton->setChecked(true);
    }
    // An invalid preset leaves the knots as they are.
    if (isValidCurve(preset)) {
        area->knots = preset;
        area->modified = true;
    }
    redraw(area);
    emit curvesChanged(current);
    emit changed(current, curvePresetApplied);
}

// Areas do not pass their channel along; the current tab stands in for it, here and in the next
// two slots.
void toneCurveTool::curveChangedSlot()
{
    emit curvesChanged(tabs->currentIndex());
}

void toneCurveTool::curveChangedLiveSlot()
{
    emit curvesChangedLive(tabs->currentIndex());
}

void toneCurveTool::changedSlot(int reason)
{
    emit changed(tabs->currentIndex(), reason);
}
