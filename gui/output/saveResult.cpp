/*
 * Builds the options dialog for one result file and copies its choices back into the settings
 * store. The format taken from the file name decides which option panel is created, and the rest
 * of the code tells the cases apart by which panel pointer is set. The logo group and the external
 * editor menu are filled from the settings store and work without one. The Save button and the
 * editor menu both run storeDefaults() before they close the dialog, and the result code tells the
 * caller which of the two was used.
 */
#include "gui/output/saveResult.h"

#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/output/resultNaming.h"
#include "gui/core/skin.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

saveResult::saveResult(QWidget *parent, const QString &fileName, const QString &description, bool showDescription)
    : styledDialog(parent, false, false, true, true, true)
{
    const double s = uiScale();
    const int d = int(20 * s);
    setModal(true);
    setMinimumWidth(int(450 * s));
    // The format has to be known before the panels are built. TIFF gets optsTiff, PNG gets no
    // panel, and the other formats share optsJpeg, so at most one of the two pointers is set and
    // both stay null for PNG.
    format = resultFormatFromName(fileName);
    setTitle(tr(resultFormatTitle(format).toUtf8().constData()));

    auto *pathLabel = new QLabel(
        fileName.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), this);
    pathLabel->setEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pathLabel);
    layout->addSpacing(d);
    auto *panelRow = new QHBoxLayout;
    auto *logoRow = new QHBoxLayout;
    auto *buttonRow = new QHBoxLayout;
    layout->addLayout(panelRow);
    layout->addLayout(logoRow);
    layout->addSpacing(d);
    layout->addStretch();
    layout->addLayout(buttonRow);

    if (format == outputFormat_t::tiff) {
        optsTiff = new saveOptsTiff(showDescription, false, this);
        optsTiff->resize->show();
        optsTiff->exif->description->setPlainText(description);
        optsTiff->exif->show();
        panelRow->addWidget(optsTiff);
    } else if (format != outputFormat_t::png) {
        optsJpeg = new saveOptsJpeg(showDescription, false, this);
        optsJpeg->exif->description->setPlainText(description);
        optsJpeg->exif->show();
        optsJpeg->resize->show();
        optsJpeg->resize->setChecked(false);
        optsJpeg->resize->dimensions->hide();
        // The shared panel holds the quality and bit depth controls of four formats, and these
        // lines leave just the pair of the current format visible. The hidden ones keep their
        // values, and storeDefaults() reads them as well.
        optsJpeg->jpegQuality->setVisible(format == outputFormat_t::jpeg);
        optsJpeg->jpeg2000Quality->setVisible(format == outputFormat_t::jpeg2000);
        optsJpeg->jpegXlQuality->setVisible(format == outputFormat_t::jpegXl);
        optsJpeg->heicQuality->setVisible(format == outputFormat_t::heic);
        optsJpeg->jpegBitDepthRow->setVisible(format == outputFormat_t::jpeg);
        optsJpeg->jpeg2000BitDepthRow->setVisible(format == outputFormat_t::jpeg2000);
        optsJpeg->jpegXlBitDepthRow->setVisible(format == outputFormat_t::jpegXl);
        optsJpeg->heicBitDepthRow->setVisible(format == outputFormat_t::heic);
        panelRow->addWidget(optsJpeg);
    }

    // logoReady also covers a missing settings store: the && below stops before the pointer is
    // used. Without a logo path the group is unchecked and disabled.
    const bool logoReady = settingsStore && !settingsStore->userLogo.path.isEmpty();
    userLogoBox = new QGroupBox(tr("Add user logo"), this);
    userLogoBox->setProperty("userLogo", true);
    userLogoBox->setToolTip(tr("User logo requires setup in the Program Options"));
    userLogoBox->setCheckable(true);
    userLogoBox->setChecked(logoReady && settingsStore->userLogo.enabled);
    userLogoBox->setEnabled(logoReady);
    auto *logoLayout = new QHBoxLayout(userLogoBox);
    logoLayout->addWidget(new QLabel(tr("Location") + ": ", userLogoBox));
    logoLocation = new QComboBox(userLogoBox);
    const char *const locations[9] = {"Top left",     "Top center",  "Top right",     "Center left", "Center",
                                      "Center right", "Bottom left", "Bottom center", "Bottom right"};
    // Each item carries its own index as data, 0 for top left to 8 for bottom right, and that
    // number is what the settings hold.
    for (int i = 0; i < 9; ++i)
        logoLocation->addItem(tr(locations[i]), i);
    logoLocation->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    const int location = logoLocation->findData(settingsStore ? settingsStore->userLogo.location : 8);
    // findData() gives -1 for a stored location outside 0 to 8; the logo then goes to the bottom
    // right.
    logoLocation->setCurrentIndex(location >= 0 ? location : 8);
    logoLocation->setEnabled(logoReady);
    logoLayout->addWidget(logoLocation);
    logoLayout->addStretch();
    logoRow->addWidget(userLogoBox);

    pbExtEditor = new QPushButton(tr("Save and open in external editor"), this);
    extEditorMenu = new QMenu(pbExtEditor);
    extEditorMenu->setProperty("popup", true);
    pbExtEditor->setMenu(extEditorMenu);
    int lowestEnabled = -1;
    if (settingsStore) {
        for (int n = 0; n < 10; ++n) {
            if (!settingsStore->externalEditors[size_t(n)].enabled)
                continue;
            if (lowestEnabled < 0)
                lowestEnabled = n;
            QString name = settingsStore->externalEditorName(n);
            // A single & in an action's text marks a shortcut letter, so it is doubled to appear
            // as typed. The action's data keeps the slot number, because disabled slots are
            // skipped and the menu position can differ from it.
            QAction *action = extEditorMenu->addAction(name.replace("&", "&&"));
            action->setData(n);
        }
        // The editor is looked for in this order: the one kept with the saving options, the one
        // last selected in the program if its slot is enabled, then the lowest enabled slot. With
        // slots 2 and 5 enabled and 7 stored here, a last selection of 5 gives 5, while a last
        // selection of 4 gives 2. With no slot enabled the result stays -1.
        selectExternalEditor(settingsStore->savingResult.externalEditor);
        if (selectedEditor < 0) {
            const int last = settingsStore->externalEditorSelected;
            const bool lastUsable = last >= 0 && last <= 9 && settingsStore->externalEditors[size_t(last)].enabled;
            selectExternalEditor(lastUsable ? last : lowestEnabled);
        }
    }
    if (selectedEditor < 0 && !extEditorMenu->actions().isEmpty())
        selectExternalEditor(extEditorMenu->actions().first()->data().toInt());

    pbSave = new QPushButton(tr("Save"), this);
    auto *pbCancel = new QPushButton(tr("Cancel"), this);
    buttonRow->addWidget(pbExtEditor);
    buttonRow->addStretch();
    buttonRow->addSpacing(d);
    buttonRow->addWidget(pbSave);
    buttonRow->addWidget(pbCancel);
    pbExtEditor->setStyleSheet("QPushButton { font: bold; }");
    pbSave->setStyleSheet("QPushButton { font: bold; }");
    // The menu and the buttons are connected after the editor has been preselected; the
    // preselection calls selectExternalEditor() directly, so it neither stores defaults nor closes
    // the dialog.
    connect(extEditorMenu, &QMenu::triggered, this, &saveResult::extEditorSlot);
    connect(pbSave, &QPushButton::clicked, this, &saveResult::saveSlot);
    connect(pbCancel, &QPushButton::clicked, this, &QDialog::reject);
    pbSave->setFocus();
}

void saveResult::selectExternalEditor(int index)
{
    // Cleared first, so an index that no menu action carries leaves -1 instead of the previous
    // choice; the constructor relies on this to try its next candidate.
    selectedEditor = -1;
    for (QAction *action : extEditorMenu->actions()) {
        if (action->data().toInt() == index) {
            selectedEditor = index;
            return;
        }
    }
}

void saveResult::storeDefaults()
{
    if (!settingsStore)
        return;
    savingResultSettings_t &s = settingsStore->savingResult;
    exifOpts *exif = nullptr;
    QComboBox *convertTo = nullptr;
    // For PNG neither branch runs and exif stays null, so just the logo settings below are stored.
    if (optsJpeg) {
        s.jpegQuality = int(optsJpeg->jpegQuality->value());
        s.jpeg2000Quality = int(optsJpeg->jpeg2000Quality->value());
        s.jpegXlQuality = int(optsJpeg->jpegXlQuality->value());
        s.heicQuality = int(optsJpeg->heicQuality->value());
        // This list and the JPEG XL and TIFF ones store the position plus one, so the first entry
        // is kept as 1. The HEIC list stores the data of its item instead, which need not follow
        // the position.
        s.jpeg2000BitDepth = optsJpeg->jpeg2000BitDepth->currentIndex() + 1;
        s.heicBitDepth = optsJpeg->heicBitDepth->currentData().toInt();
        s.jpegXlBitDepth = optsJpeg->jpegXlBitDepth->currentIndex() + 1;
        exif = optsJpeg->exif;
        convertTo = optsJpeg->convertTo;
    } else if (optsTiff) {
        s.tiffBitDepth = optsTiff->bitDepth->currentIndex() + 1;
        s.tiffCompression = optsTiff->compression->currentIndex();
        exif = optsTiff->exif;
        convertTo = optsTiff->convertTo;
    }
    // exif and convertTo are set together in both branches, so testing one covers the other.
    if (exif) {
        s.transferExif = exif->isChecked();
        s.transferExifGps = exif->keepGps->isChecked();
        s.transferExifMakerNotes = exif->keepMakerNotes->isChecked();
        s.convertTo = convertTo->currentIndex();
        s.dpi = exif->dpi->value();
    }
    settingsStore->userLogo.enabled = userLogoBox->isChecked();
    settingsStore->userLogo.location = logoLocation->currentData().toInt();
}

void saveResult::extEditorSlot(QAction *action)
{
    // selectedEditor must be set before done(2), since the caller reads it after exec() returns to
    // learn which editor was picked.
    selectExternalEditor(action->data().toInt());
    storeDefaults();
    done(2);
}

void saveResult::saveSlot()
{
    storeDefaults();
    done(1);
}

void saveResult::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(1);
        return;
    }
    styledDialog::keyPressEvent(event);
}

void saveResult::showEvent(QShowEvent *event)
{
    // The button is left out in plugin mode and when no editor is enabled. This is decided at show
    // time, so menu changes made after construction still count.
    if (!event->spontaneous())
        pbExtEditor->setVisible(!startupParams.plugin && !extEditorMenu->actions().isEmpty());
    styledDialog::showEvent(event);
}
