/*
 * Builds a modal dialog with two check boxes and turns its outcome into stored defaults. The
 * constructor presets the boxes from the settings store, a caller may then change them or force
 * one with keepEditedHdr(), and showEvent() brings the Save button in line with the result.
 * Settings are written in acceptSlot() alone, so cancelling leaves the earlier defaults in place.
 */
#include "gui/output/saveProjectOpts.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/ui/styledMessageBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

saveProjectOpts::saveProjectOpts(QWidget *parent, int photoCount)
    : styledDialog(parent, false, false, true, false, false), photoCount(photoCount)
{
    setModal(true);
    setTitle(tr("Save project"));
    setMinimumWidth(int(300 * uiScale()));

    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("Embed into the project file"), this);
    auto *groupLayout = new QVBoxLayout(group);
    inputImagesBox = new QCheckBox(tr("Input images"), group);
    generatedHdrBox = new QCheckBox(tr("Generated HDR image"), group);
    // With no settings store the photos start checked and the HDR image unchecked.
    inputImagesBox->setChecked(settingsStore ? settingsStore->misc.saveInputsInProject : true);
    generatedHdrBox->setChecked(settingsStore ? settingsStore->misc.saveHdrDataInProject : false);
    hdrKeptLabel = new QLabel(tr("Kept: the HDR image may hold edits (healing, cloning, a crop) that merging the "
                                 "photos again would lose."),
                              group);
    hdrKeptLabel->setWordWrap(true);
    hdrKeptLabel->hide();
    groupLayout->addWidget(inputImagesBox);
    groupLayout->addWidget(generatedHdrBox);
    groupLayout->addWidget(hdrKeptLabel);
    layout->addWidget(group);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    saveButton = new QPushButton(tr("Save"), this);
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // clicked is emitted for the user's clicks but not for setChecked(), so presets made in code
    // do not run checkValid(); showEvent() makes up for that.
    connect(inputImagesBox, &QCheckBox::clicked, this, &saveProjectOpts::checkValid);
    connect(generatedHdrBox, &QCheckBox::clicked, this, &saveProjectOpts::checkValid);
    connect(saveButton, &QPushButton::clicked, this, &saveProjectOpts::acceptSlot);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void saveProjectOpts::keepEditedHdr()
{
    generatedHdrBox->setChecked(true);
    // Disabling does more than lock the box: acceptSlot() skips disabled boxes, so this forced
    // check does not become the default for later projects.
    generatedHdrBox->setEnabled(false);
    hdrKeptLabel->show();
}

void saveProjectOpts::checkValid()
{
    saveButton->setEnabled(inputImagesBox->isChecked() || generatedHdrBox->isChecked());
}

void saveProjectOpts::acceptSlot()
{
    // Three photos pass without the question, four bring it up. Any answer but Yes returns before
    // the settings are touched and leaves this dialog open.
    if (inputImagesBox->isChecked() && photoCount > 3) {
        styledMessageBox box(this, mbConfirmation,
                             tr("Do you really want to embed all %1 input images in the project file? The file size "
                                "will be very big and saving will take a while.")
                                 .arg(photoCount),
                             mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    if (settingsStore) {
        if (generatedHdrBox->isEnabled())
            settingsStore->misc.saveHdrDataInProject = generatedHdrBox->isChecked();
        if (inputImagesBox->isEnabled())
            settingsStore->misc.saveInputsInProject = inputImagesBox->isChecked();
    }
    accept();
}

void saveProjectOpts::showEvent(QShowEvent *event)
{
    styledDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; focus then stays where the user left it.
    if (!event->spontaneous()) {
        checkValid();
        saveButton->setFocus();
    }
}
