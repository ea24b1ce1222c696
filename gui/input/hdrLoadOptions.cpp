/*
 * Builds the modal dialog that asks for HDR load options, and installs the callback that decides
 * whether to ask at all. The callback returns early for automatic and batch runs. Otherwise it
 * fills the controls with showSettings, runs the dialog and reads them back with settings(). The
 * colour space also lives in settingsStore: showEvent reads it from there and acceptLoad writes it
 * back, so on showing, the stored choice replaces the one showSettings put in the list.
 */
#include "gui/input/hdrLoadOptions.h"

#include "engine/batch/batchRunOptions.h"
#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "gui/batch/windowBatchRun.h"
#include "gui/core/skin.h"
#include "gui/core/startup.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace
{

// Without a settings store, colour management counts as on, so the list stays usable.
bool colourManaged()
{
    return settingsStore ? settingsStore->colorManagement.enabled : true;
}

} // namespace

hdrLoadOptions::hdrLoadOptions(QWidget *parent) : styledDialog(parent, false, false, true, false, true)
{
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    colorSpaceGroup = new QGroupBox(tr("Color space"), this);
    colorSpaceGroup->setMinimumWidth(int(300 * uiScale()));
    auto *groupLayout = new QHBoxLayout(colorSpaceGroup);
    groupLayout->addWidget(new QLabel(tr("Image's color space") + ":", colorSpaceGroup));
    colorSpace = new QComboBox(colorSpaceGroup);
    colorSpace->addItem(tr("As embedded"), 0);
    const char *names[] = {"sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo", "ACES 2065-1", "ACEScg"};
    // Item data 0 is taken by "As embedded", so the names start at 1: "sRGB" (i = 0) gets 1 and
    // "ACEScg" (i = 5) gets 6.
    for (int i = 0; i < 6; ++i)
        colorSpace->addItem(QString::fromLatin1(names[i]), i + 1);
    groupLayout->addWidget(colorSpace, 1);
    layout->addWidget(colorSpaceGroup);

    denoise = new genHDR_denoise(1, this);
    layout->addWidget(denoise);

    auto *bottom = new QHBoxLayout();
    panorama = new QCheckBox(QString::fromUtf8("360\u00b0"), this);
    panorama->setToolTip(
        tr("360 degree panorama mode - assume that the left and right borders of the image are matching together."));
    bottom->addWidget(panorama);
    bottom->addStretch(1);
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);

    connect(okButton, &QPushButton::clicked, this, &hdrLoadOptions::acceptLoad);
    // Cancel goes straight to reject and bypasses acceptLoad, so the stored colour space stays as
    // it was.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

hdrLoadOptions::~hdrLoadOptions() = default;

void hdrLoadOptions::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps a selection the user has made but not yet confirmed.
    if (!event->spontaneous()) {
        const bool managed = colourManaged();
        colorSpaceGroup->setEnabled(managed);
        if (managed) {
            const int stored = settingsStore ? settingsStore->loadHdr.colorSpace : 0;
            const int index = colorSpace->findData(stored);
            // findData gives -1 for a number the list does not have; index 0, "As embedded", is
            // then chosen.
            colorSpace->setCurrentIndex(index < 0 ? 0 : index);
        } else {
            // Index 1 is sRGB. It is for display: while colour management is off, neither
            // settings() nor acceptLoad reads the list.
            colorSpace->setCurrentIndex(1);
        }
        okButton->setFocus();
    }
    styledDialog::showEvent(event);
}

void hdrLoadOptions::showSettings(const hdrLoadSettings_t &settings)
{
    // The whole struct is kept so that settings() can start from it: a value that is not read back
    // from a control, such as the colour space while colour management is off, passes through
    // unchanged.
    shown = settings;
    const int index = colorSpace->findData(settings.colorSpace);
    colorSpace->setCurrentIndex(index < 0 ? 0 : index);
    denoise->setChecked(settings.noiseFilter);
    denoise->strength->setValue(settings.noiseFilterStrength);
    denoise->softness->setValue(settings.noiseFilterSoftness);
    denoise->colors->setValue(settings.noiseFilterColors);
    panorama->setChecked(settings.panoramaMode);
}

hdrLoadSettings_t hdrLoadOptions::settings() const
{
    hdrLoadSettings_t s = shown;
    if (colourManaged())
        s.colorSpace = colorSpace->currentData().toInt();
    s.noiseFilter = denoise->isChecked();
    s.noiseFilterStrength = int32_t(denoise->strength->value());
    s.noiseFilterSoftness = int32_t(denoise->softness->value());
    s.noiseFilterColors = int32_t(denoise->colors->value());
    s.panoramaMode = panorama->isChecked();
    return s;
}

void hdrLoadOptions::acceptLoad()
{
    // With colour management off, the list shows sRGB whatever was stored; writing it here would
    // overwrite the user's real choice.
    if (colourManaged() && settingsStore)
        settingsStore->loadHdr.colorSpace = colorSpace->currentData().toInt();
    accept();
}

void installHdrLoadOptions()
{
    projectComponents_t &components = projectComponents();
    loadDialogMakers().hdr = [] { return new hdrLoadOptions(projectWindow()); };
    installProjectLoadDialogs();
    // The callback returns false in one case, when the user cancels the dialog; the other paths
    // return true.
    components.askHdrOptions = [](processingProject *project, int kind, const QString &fileName) {
        // An automatic run put the command line's options into the project before it added the file.
        if (startupParams.autoProcess)
            return true;
        if (batchDrivesWindow()) {
            // The batch window's colour space and the task's noise filter and panorama choice.
            const batchRunOptions_t *run = windowBatchRun();
            // Without a window batch run, a null task and colour space 0 are passed, along with
            // the project's present options.
            project->hdrLoad = hdrLoadSettingsFromTask(run ? run->batchTask : nullptr,
                                                       run ? run->batchHdrColorSpace : 0, project->hdrLoad);
            return true;
        }
        // A batch task's project is probed on its road, which settled the options from the task.
        if (batchRunning.load())
            return true;
        hdrLoadOptions *dialog = projectLoadDialogs::of(project)->hdrDialog();
        if (!dialog)
            return true;
        dialog->fileKind = kind;
        // This has to come before exec, whose show event then sets the colour space from the
        // store.
        dialog->showSettings(project->hdrLoad);
        dialog->setTitle(fileName);
        const bool accepted = dialog->exec() == QDialog::Accepted;
        // The controls keep their last state between uses, a cancelled edit too; the colour space
        // changes only when accepted, as only then is it stored.
        hdrLoadSettings_t edited = dialog->settings();
        if (!accepted)
            edited.colorSpace = project->hdrLoad.colorSpace;
        // Written after a cancel too: the next showSettings fills the controls from here, so this
        // is what carries a cancelled noise or panorama edit over to the next use.
        project->hdrLoad = edited;
        return accepted;
    };
}
