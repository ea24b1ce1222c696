// The "Color settings" menu: whether colours are managed, the photos' colour space, the monitor
// profile and the rendering intent. The settings store holds the choices; the menus only show
// them, so that a refused or cancelled choice falls back visibly to what is really in force.

#include "engine/core/debugLog.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/core/tintedIcon.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/ui/styledMessageBox.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

namespace
{
// Where the system keeps colour profiles; the home folder where it has none.
const char *const systemProfileFolder = "/usr/share/color/icc";

int actionCode(const QAction *action)
{
    return action->data().toInt();
}

// Code of the checked entry of a group, or fallback when none is checked. The group's own
// checkedAction() can be stale after its entries were all cleared.
int checkedCode(const QActionGroup *group, int fallback)
{
    for (const QAction *action : group->actions())
        if (action->isChecked())
            return actionCode(action);
    return fallback;
}

bool existingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}
} // namespace

void mainWindow::createColorManagementActions()
{
    const auto make = [this](const QString &text, int code, QActionGroup *group) {
        auto *action = new QAction(text, this);
        action->setCheckable(true);
        action->setData(code);
        if (group)
            group->addAction(action);
        connect(action, &QAction::triggered, this, &mainWindow::setupColorManagement);
        return action;
    };
    colorManagementAction = make(tr("Color management"), 0, nullptr);

    photoSpaceGroup = new QActionGroup(this);
    photoSpaceActions = {make(tr("As embedded in input photo"), 0, photoSpaceGroup)};
    const char *const spaces[] = {"sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo", "ACES 2065-1", "ACEScg", "DCI-P3"};
    for (int code = 1; code <= 7; ++code)
        photoSpaceActions.append(make(spaces[code - 1], code, photoSpaceGroup));

    monitorProfileGroup = new QActionGroup(this);
    systemProfileAction = make(tr("System") + ": ...", 10, monitorProfileGroup);
    monitorProfileActions = {systemProfileAction};
    const char *const monitors[] = {"sRGB", "Adobe RGB", "Apple RGB", "Color Match", "DCI-P3"};
    for (int code = 1; code <= 5; ++code)
        monitorProfileActions.append(make(monitors[code - 1], code, monitorProfileGroup));
    fileProfileAction = make(tr("From file") + ": ...", 0, monitorProfileGroup);
    monitorProfileActions.append(fileProfileAction);

    intentGroup = new QActionGroup(this);
    intentActions = {make(tr("Perceptual"), 0, intentGroup), make(tr("Relative colorimetric"), 1, intentGroup),
                     make(tr("Saturation"), 2, intentGroup), make(tr("Absolute colorimetric"), 3, intentGroup)};

    colorSettingsMenu = new QMenu(this);
    colorSettingsMenu->setProperty("menu", true);
    colorSettingsMenu->addAction(colorManagementAction);
    colorSettingsMenu->addSeparator();

    photoSpaceMenu = colorSettingsMenu->addMenu(grayTintedIcon(":/resources/cm_photo.png"), tr("Photo color space"));
    photoSpaceMenu->setProperty("menu", true);
    photoSpaceMenu->addAction(photoSpaceActions.at(0));
    photoSpaceMenu->addSeparator();
    photoSpaceMenu->addActions(photoSpaceActions.mid(1));

    monitorProfileMenu =
        colorSettingsMenu->addMenu(grayTintedIcon(":/resources/cm_monitor.png"), tr("Monitor color profile"));
    monitorProfileMenu->setProperty("menu", true);
    monitorProfileMenu->addAction(systemProfileAction);
    monitorProfileMenu->addSeparator();
    monitorProfileMenu->addActions(monitorProfileActions.mid(1, 5));
    monitorProfileMenu->addSeparator();
    monitorProfileMenu->addAction(fileProfileAction);

    intentMenu = colorSettingsMenu->addMenu(tr("Intent"));
    intentMenu->setProperty("menu", true);
    // The menu lists the intents in the order users think of them, not in code order.
    intentMenu->addActions({intentActions.at(0), intentActions.at(2), intentActions.at(1), intentActions.at(3)});
}

void mainWindow::updateColorProfileTips()
{
    if (!project)
        return;
    if (photoSpaceButton)
        photoSpaceButton->setToolTip("<html>" + project->colour.inputProfileInfo() + "</html>");
    if (monitorProfileButton)
        monitorProfileButton->setToolTip("<html>" + project->colour.displayProfileInfo() + "</html>");
}

void mainWindow::updateColorManagementLabels()
{
    const colorManagementSettings_t &cm = settingsStore->colorManagement;
    colorManagementAction->setChecked(cm.enabled);
    // A stored code no entry has leaves its group without a check mark.
    const auto checkCodes = [](QActionGroup *group, int code) {
        for (QAction *action : group->actions())
            if (actionCode(action) == code) {
                action->setChecked(true);
                return;
            }
        group->setExclusive(false);
        for (QAction *action : group->actions())
            action->setChecked(false);
        group->setExclusive(true);
    };
    checkCodes(photoSpaceGroup, cm.inputProfile);
    checkCodes(monitorProfileGroup, cm.outputProfile);
    checkCodes(intentGroup, cm.intent);
    const auto label = [](const QString &name, const QString &path) {
        return name + ": " + (existingFile(path) ? QFileInfo(path).fileName() : QStringLiteral("..."));
    };
    systemProfileAction->setText(label(tr("System"), cm.systemMonitorProfile));
    fileProfileAction->setText(label(tr("From file"), cm.customMonitorProfile));
}

QString mainWindow::monitorProfileFolder() const
{
    const QString &chosen = settingsStore->colorManagement.customMonitorProfile;
    if (!chosen.isEmpty())
        return chosen;
    return QFileInfo(systemProfileFolder).isDir() ? QString(systemProfileFolder) : QDir::homePath();
}

void mainWindow::setupColorManagement()
{
    const QObject *from = sender();
    colorManagementSettings_t &cm = settingsStore->colorManagement;
    const auto hasPhotos = [this] { return project && !project->photos.isEmpty(); };

    // Transforms of loaded photos cannot change between managed and unmanaged: the job closes.
    if (hasPhotos() && colorManagementAction->isChecked() != cm.enabled) {
        const QString question = colorManagementAction->isChecked()
                                     ? tr("Enabling color management requires closing the current project. Continue?")
                                     : tr("Disabling color management requires closing the current project. Continue?");
        styledMessageBox box(this, mbConfirmation, question, mbYes | mbNo);
        if (box.exec() != mbYes) {
            colorManagementAction->setChecked(cm.enabled);
            return;
        }
        newProject(true, false, QStringList());
    }

    cm.enabled = colorManagementAction->isChecked();
    cm.bpCompensation = true;
    cm.inputProfile = checkedCode(photoSpaceGroup, 1);

    const auto systemFallback = [&cm] { return existingFile(cm.systemMonitorProfile) ? 10 : 1; };
    if (fileProfileAction->isChecked()) {
        if (from == fileProfileAction)
            cm.customMonitorProfile = QFileDialog::getOpenFileName(
                this, tr("Monitor color profile"), monitorProfileFolder(), tr("Color profile") + " (*.icm *.icc)",
                nullptr, QFileDialog::Options(settingsStore->fileDialogOptions));
        cm.outputProfile = existingFile(cm.customMonitorProfile) ? 0 : systemFallback();
    } else if (systemProfileAction->isChecked()) {
        cm.outputProfile = systemFallback();
    } else {
        cm.outputProfile = checkedCode(monitorProfileGroup, 1);
    }
    cm.intent = checkedCode(intentGroup, 0);
    logMessage("Color management: enabled %d, photos %d, monitor %d, intent %d\n", int(cm.enabled), cm.inputProfile,
               cm.outputProfile, cm.intent);

    // The project closed above has no photo left to open profiles for.
    if (cm.enabled && hasPhotos())
        project->setupColorManagement(project->photos.first(), nullptr);
    if (sampleTargetBalancePanel)
        sampleTargetBalancePanel->refreshColors();
    updateColorManagementLabels();
    if (hasPhotos()) {
        updateThumbnails();
        invalidatePresets();
    }
    updateColorProfileTips();
    updateUiState(true);
    // The view converts to the monitor while it renders: the picture shown is the old one until
    // it renders again.
    renderViewAndRepaint(false);
}
