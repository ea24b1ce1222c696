/*
 * Asks for the folder, the name affix and the format in which preprocessed photos are saved. It
 * reuses the output panels for the encoder settings, with their metadata and colour space groups
 * hidden. The format list drives typeChanged, which shows the controls of one format. Save goes
 * through doAccept, which checks the input and writes the choices to the settings store before the
 * dialog closes as accepted; Cancel leaves the store's format and encoder values as they were.
 */
#include "gui/output/savePreprocessedDialog.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/output/exifOpts.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

savePreprocessedDialog::savePreprocessedDialog(QWidget *parent, const QString &folder)
    : styledDialog(parent, false, false, true, true, true)
{
    const double s = uiScale();
    const int g = int(20 * s);
    setTitle(tr("Save preprocessed input photos"));
    setModal(true);

    saveTo = new pathEdit(true, true, pathEdit::kindAny, QString(), true);
    saveTo->lineEdit->setMinimumWidth(int(400 * s));
    // The menu receives the address of the list inside the store, not a list of the dialog's own.
    if (settingsStore)
        saveTo->attachLastPathMenu(&settingsStore->savePreprocessed.lastPaths, false);
    saveTo->setPath(folder, false, true);

    suffixButton = new QRadioButton(tr("Suffix"), this);
    prefixButton = new QRadioButton(tr("Prefix"), this);
    prefixSuffix = new QLineEdit(this);
    prefixSuffix->setMaxLength(32);
    formatCombo = new QComboBox(this);
    // Each entry carries its format code as data. The codes do not follow the list order, so they
    // have to be read with itemData or currentData, never from the position.
    formatCombo->addItem("JPEG", 0);
    formatCombo->addItem("JPEG XL", 6);
    formatCombo->addItem("HEIC", 5);
    formatCombo->addItem("JPEG 2000 (JP2)", 3);
    formatCombo->addItem("TIFF", 1);
    formatCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    formatCombo->setMaximumWidth(int(80 * s));

    // The panels load their saved values when they are built and become children of the options
    // group once they are added to its layout.
    optsJpeg = new saveOptsJpeg(false, false);
    optsTiff = new saveOptsTiff(false, false);
    optsJpeg->exif->hide();
    optsJpeg->colorSpaceBox->hide();
    optsTiff->exif->hide();
    optsTiff->colorSpaceBox->hide();
    // Both start hidden; the typeChanged call at the end of the constructor shows the right one.
    optsJpeg->hide();
    optsTiff->hide();

    auto *layout = new QVBoxLayout(this);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(tr("Save to") + ":", this));
    folderRow->addWidget(saveTo);
    layout->addLayout(folderRow);
    auto *saveAs = new QGroupBox(tr("Save as"), this);
    auto *saveAsLayout = new QVBoxLayout(saveAs);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(suffixButton);
    nameRow->addWidget(prefixButton);
    nameRow->addWidget(prefixSuffix);
    nameRow->addSpacing(g);
    nameRow->addWidget(formatCombo);
    saveAsLayout->addLayout(nameRow);
    auto *options = new QGroupBox(saveAs);
    options->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    auto *optionsRow = new QHBoxLayout(options);
    optionsRow->addWidget(optsJpeg);
    optionsRow->addWidget(optsTiff);
    saveAsLayout->addWidget(options);
    layout->addWidget(saveAs);
    layout->addSpacing(20);
    layout->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pbSave = new QPushButton(tr("Save"), this);
    pbSave->setStyleSheet("QPushButton { font: bold; }");
    auto *pbCancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(pbSave);
    buttons->addWidget(pbCancel);
    layout->addLayout(buttons);

    // Connected after the list is filled, as adding the first entry already changes the current
    // index.
    connect(formatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &savePreprocessedDialog::typeChanged);
    connect(pbSave, &QPushButton::clicked, this, &savePreprocessedDialog::doAccept);
    connect(pbCancel, &QPushButton::clicked, this, &QDialog::close);

    if (settingsStore) {
        const savePreprocessedSettings_t &p = settingsStore->savePreprocessed;
        prefixSuffix->setText(p.prefixSuffix);
        prefixButton->setChecked(p.prefix);
        suffixButton->setChecked(!p.prefix);
        const int index = formatCombo->findData(p.format);
        // A stored format that is not in the list leaves the first entry, JPEG, selected.
        if (index >= 0) {
            // Keeps the selection from running typeChanged here. The call below does it once,
            // including when the index stays at 0 and no signal would come.
            const QSignalBlocker blocker(formatCombo);
            formatCombo->setCurrentIndex(index);
        }
    } else {
        suffixButton->setChecked(true);
    }
    typeChanged(formatCombo->currentIndex());
}

// Takes a list position and translates it into the format code that the visibility rules use.
void savePreprocessedDialog::typeChanged(int t)
{
    const int f = formatCombo->itemData(t).toInt();
    // Both panels go first, so at no point are the two shown together while the controls are
    // switched.
    optsJpeg->hide();
    optsTiff->hide();
    // One panel serves four codes; the lines below leave a single quality slider and its depth row
    // visible, for example code 6 with the JPEG XL pair.
    optsJpeg->setVisible(f == 0 || f == 3 || f == 6 || f == 5);
    optsJpeg->jpegQuality->setVisible(f == 0);
    optsJpeg->jpegBitDepthRow->setVisible(f == 0);
    optsJpeg->jpeg2000Quality->setVisible(f == 3);
    optsJpeg->jpeg2000BitDepthRow->setVisible(f == 3);
    optsJpeg->jpegXlQuality->setVisible(f == 6);
    optsJpeg->jpegXlBitDepthRow->setVisible(f == 6);
    optsJpeg->heicQuality->setVisible(f == 5);
    optsJpeg->heicBitDepthRow->setVisible(f == 5);
    optsTiff->setVisible(f == 1);
}

void savePreprocessedDialog::doAccept()
{
    // A missing folder is reported and the dialog stays open, with nothing stored.
    if (!dirExists(saveTo->validatedPath(false))) {
        styledMessageBox box(this, mbError, tr("Error! The specified directory does not exist!"), mbOk);
        box.exec();
        return;
    }
    // An empty affix is not accepted. The field gets "_aligned" as a suffix and the dialog stays
    // open, so the user can see the proposal and press Save again.
    if (prefixSuffix->text().isEmpty()) {
        prefixSuffix->setText("_aligned");
        suffixButton->setChecked(true);
        return;
    }
    // Without a store the dialog is still accepted, but the choices are not remembered.
    if (settingsStore) {
        const int f = formatCombo->currentData().toInt();
        settingsStore->savePreprocessed.prefixSuffix = prefixSuffix->text();
        settingsStore->savePreprocessed.prefix = prefixButton->isChecked();
        settingsStore->savePreprocessed.format = f;
        // These values are shared with the other output panels, which load them when they are
        // built.
        savingResultSettings_t &r = settingsStore->savingResult;
        if (f == 0 || f == 3 || f == 5 || f == 6) {
            // The whole JPEG family is written whichever of its formats is chosen. The hidden
            // controls still hold what the panel loaded, or what the user set before switching
            // formats.
            r.jpegQuality = int(optsJpeg->jpegQuality->value());
            r.jpeg2000Quality = int(optsJpeg->jpeg2000Quality->value());
            r.jpegXlQuality = int(optsJpeg->jpegXlQuality->value());
            r.heicQuality = int(optsJpeg->heicQuality->value());
            // Back to the stored count from 1: position 1, "16 bit", is saved as 2.
            r.jpeg2000BitDepth = optsJpeg->jpeg2000BitDepth->currentIndex() + 1;
            r.jpegXlBitDepth = optsJpeg->jpegXlBitDepth->currentIndex() + 1;
            // Taken from the entry's data, so the depth itself is stored and not a position.
            r.heicBitDepth = optsJpeg->heicBitDepth->currentData().toInt();
        } else if (f == 1) {
            // Only the chosen panel's values are written: saving as TIFF leaves the stored JPEG
            // family settings untouched.
            r.tiffBitDepth = optsTiff->bitDepth->currentIndex() + 1;
            r.tiffCompression = optsTiff->compression->currentIndex();
        }
    }
    accept();
}

void savePreprocessedDialog::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Resizing then would discard a size the user has set.
    if (!event->spontaneous()) {
        adjustSize();
        pbSave->setFocus();
    }
    styledDialog::showEvent(event);
}
