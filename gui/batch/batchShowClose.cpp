// The batch window keeps no file of its own: a show takes every option from the settings store, a
// close puts them back; the window's placement goes straight to the registry.
#include "gui/batch/batch.h"

#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsKeys.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "gui/batch/taskCreator.h"
#include "gui/core/screenHelpers.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>

namespace
{
/// The item of the combo whose data is value; fallback (an index) when no item carries it.
void selectData(QComboBox *combo, int value, int fallback)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : fallback);
}

/// A stored index shown in the combo; one the combo does not have shows fallback (the registry is
/// outside input and older versions had other lists).
void selectIndex(QComboBox *combo, int index, int fallback)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : fallback);
}

/// The result format the interactive save dialog may take from a batch format.
int interactiveFormatOf(int batchFormat)
{
    // Codes 1, 3, 5 and 6 pass through and every other code becomes 0, so 4 gives 0 and 5 stays 5.
    // closeEvent stores the result as the program-wide format and also uses it to choose which
    // options panel it reads.
    return batchFormat == 1 || batchFormat == 3 || batchFormat == 5 || batchFormat == 6 ? batchFormat : 0;
}
} // namespace

// Fills the controls from the store before the base class shows the window, and restores position
// and maximised state only afterwards. The order inside matters too: the preset list must exist
// before its rows can be ticked, and the explicit calls to slots come after the controls they
// depend on have been set.
void batch::showEvent(QShowEvent *event)
{
    // Without a store there is nothing to load, so the window shows with its controls as they are.
    if (!settingsStore) {
        styledDialog::showEvent(event);
        return;
    }
    programOptionsSettings &store = *settingsStore;
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. The list, the current page, the minimum size and the stored placement are then
    // left as they are; only the option controls further down are loaded again.
    const bool own = !event->spontaneous();
    const bool colorManaged = store.colorManagement.enabled;
    // The taskbar button and its progress indicator are the batch runner's, made when a run starts.
    if (own) {
        // The colour space choices count only under colour management. With it off they are greyed
        // here, show fixed entries below, and are not written back by closeEvent.
        for (QWidget *w : std::initializer_list<QWidget *>{rawColorSpaceLabel, rawColorSpaceCombo, hdrColorSpaceLabel,
                                                           hdrColorSpaceCombo})
            w->setEnabled(colorManaged);
        // The store's local-contrast values first: the selected task then shows its own, which the
        // next change in the panel writes back instead of the store's.
        localContrastOptions->loadFromOptions();
        fillPresetList();
        taskSelectionChanged();
        pages->setCurrentIndex(0);
        userLogoSlot(userLogoGroup->isChecked());
    }

    // With tasks in the list the HDR controls keep what taskSelectionChanged left in them, and the
    // thumbnail worker, which closeEvent stops, is started again.
    if (!own || !taskItems.isEmpty()) {
        startThumbnailWorker();
    } else {
        // A fresh list starts from the program's own HDR settings.
        const generateHdrSettings_t &g = store.generateHdr;
        setControlsEnabled(true);
        autoCropCheck->setChecked(g.batchAutoCrop);
        alignmentCheck->setChecked(g.autoAlign);
        {
            // Blocking the signal keeps the checkbox's handlers from running during the load, so
            // the enabled state of the mode combo is set by hand a few lines below.
            const QSignalBlocker quiet(lensCorrectionCheck);
            lensCorrectionCheck->setChecked(g.autoLensCorrection);
        }
        // The stored mode counts from 1 and the combo from 0: a stored 3 selects index 2, while a
        // stored 0 gives -1 and falls back to index 4.
        selectIndex(lensModeCombo, g.autoLensCorrectionMode - 1, 4);
        lensModeCombo->setEnabled(g.autoLensCorrection);
        defringeCheck->setChecked(g.defringe);
        hdrOptions->ghostGroup->setChecked(g.ghostRemoval);
        hdrOptions->ghostStrength->setValue(g.ghostRemovalStrength);
        hdrOptions->ghostSmoothness->setValue(g.ghostRemovalSmoothness);
        hdrOptions->ghostRepair->setChecked(g.ghostRemovalRepair);
        selectIndex(hdrOptions->basePhoto, store.batch.ghostRemovalBase, 0);
        EVselection *ev = hdrOptions->evSelection;
        {
            // Blocked together, so that putting the step combo and the three buttons into their
            // starting state does not make them react to one another. The result is the first step
            // entry with only the EXIF button checked.
            const QSignalBlocker b1(ev->stepCombo), b2(ev->exifButton), b3(ev->aebButton), b4(ev->autoButton);
            ev->stepCombo->setCurrentIndex(0);
            // Qt does not re-evaluate a style sheet when a dynamic property changes, so the style
            // has to be removed and applied again for the combo to lose its checked look.
            if (ev->stepCombo->property("checked").toBool()) {
                ev->stepCombo->setProperty("checked", false);
                ev->stepCombo->style()->unpolish(ev->stepCombo);
                ev->stepCombo->style()->polish(ev->stepCombo);
            }
            ev->exifButton->setChecked(true);
            ev->aebButton->setChecked(false);
            ev->autoButton->setChecked(false);
        }
        hdrOptions->denoise->setChecked(g.noiseFilter);
        hdrOptions->denoise->strength->setValue(g.noiseFilterStrength);
        hdrOptions->denoise->softness->setValue(g.noiseFilterSoftness);
        hdrOptions->denoise->colors->setValue(g.noiseFilterColors);
        selectIndex(hdrOptions->methodCombo, g.method, 0);
        hdrOptions->panorama360->setChecked(store.processing.panoramaMode);
        selectIndex(hdrOptions->selectivity->selectivityCombo, g.trueHdrSelectivity, 2);
        hdrOptions->selectivity->rejectBrightest->setValue(g.rejectBrightest);
        hdrOptions->selectivity->rejectDarkest->setValue(g.rejectDarkest);
        hdrOptions->smartMergeOptions->strength->setValue(g.smartMergeStrength);
        presetsRadio->setChecked(true);
        customRadio->setChecked(false);
        // The row is found by the text in its user-role data, not by its position or its visible
        // title. If no row carries that text, none is ticked here.
        const QString row = store.misc.useLastPresetAsDefault ? "last used *" : "default *";
        for (int r = 0; r < presetModel->rowCount(); ++r)
            if (presetModel->item(r, 0)->data(Qt::UserRole).toString() == row)
                presetModel->item(r, 0)->setCheckState(Qt::Checked);

        settingsFileEdit->setPath(QString(), true, true);
        // Called directly because a checkbox emits toggled only when its state changes; a stored
        // value equal to the current one would otherwise leave the dependent controls unrefreshed.
        // The same goes for saveToOptToggled below.
        hdrOptions->deghostToggled();
        // A folder that has since been deleted, or sits on a drive that is not connected, is not
        // put into the edit.
        if (dirExists(store.batch.saveToLastDir))
            outputFolderEdit->setPath(store.batch.saveToLastDir, false, true);
        saveToInputRadio->setChecked(true);
        if (store.batch.saveToCustom)
            saveToCustomRadio->setChecked(true);
        saveToOptToggled();
        if (dirExists(store.batch.createTaskLastDir))
            creator->folderEdit->setPath(store.batch.createTaskLastDir, false, true);
    }
    // Runs after the fresh-list branch because that branch may have ticked a preset.
    updatePresetCount();
    tmOptToggled();

    const savingResultSettings_t &r = store.savingResult;
    {
        // The three combos are set silently, so formatChange below runs once, when all of them
        // hold their stored values. Unlike selectData there is no fallback: a code the combo lacks
        // gives index -1, which means no selection, and closeEvent would then store 0 for it.
        const QSignalBlocker b1(formatCombo), b2(projectCombo), b3(hdrCombo);
        formatCombo->setCurrentIndex(formatCombo->findData(r.batchFormat));
        projectCombo->setCurrentIndex(projectCombo->findData(r.batchProjectFormat));
        hdrCombo->setCurrentIndex(hdrCombo->findData(r.batchHdrFormat));
    }
    formatChange(formatCombo->currentIndex());

    // Bit depths are stored as position plus one, so 1 selects index 0 and 2 selects index 1;
    // closeEvent adds the one again. The HEIC depth is the exception: it is stored as the item's
    // data and looked up by value.
    selectIndex(tiffOptions->bitDepth, r.tiffBitDepth - 1, 0);
    selectIndex(tiffOptions->compression, r.tiffCompression, 0);
    jpegOptions->jpegQuality->setValue(r.jpegQuality);
    jpegOptions->jpeg2000Quality->setValue(r.jpeg2000Quality);
    jpegOptions->jpegXlQuality->setValue(r.jpegXlQuality);
    jpegOptions->heicQuality->setValue(r.heicQuality);
    selectIndex(jpegOptions->jpeg2000BitDepth, r.jpeg2000BitDepth - 1, 0);
    selectIndex(jpegOptions->jpegXlBitDepth, r.jpegXlBitDepth - 1, 0);
    selectData(jpegOptions->heicBitDepth, r.heicBitDepth, 0);
    // One stored value feeds both panels here and in the loop below. closeEvent reads back only
    // one of them, chosen by the format.
    for (QComboBox *convertTo : {tiffOptions->convertTo, jpegOptions->convertTo})
        selectIndex(convertTo, r.convertTo, 0);
    for (exifOpts *exif : {tiffOptions->exif, jpegOptions->exif}) {
        exif->setChecked(r.transferExif);
        exif->keepGps->setChecked(r.transferExifGps);
        exif->keepMakerNotes->setChecked(r.transferExifMakerNotes);
        exif->dpi->setValue(r.dpi);
    }
    // The TIFF panel's resize group follows through the cross-connections.
    jpegOptions->resize->setChecked(r.batchResizeEnabled);
    jpegOptions->resize->longEdge->setValue(r.batchResizeLongEdge);
    // A logo needs an image path. Without one the group is shown unchecked and disabled even if
    // the store says enabled, and closing then stores it as off.
    const bool haveLogo = !store.userLogo.path.isEmpty();
    userLogoGroup->setEnabled(haveLogo);
    userLogoGroup->setChecked(store.userLogo.enabled && haveLogo);
    // The fallback is itself looked up by data, so it does not depend on the order of the items;
    // if 8 is missing as well, nothing is selected.
    selectData(logoCombo, store.userLogo.location, logoCombo->findData(8));
    logoCombo->setEnabled(haveLogo);

    if (colorManaged) {
        selectData(rawColorSpaceCombo, store.loadRaw.colorSpace, 0);
        selectData(hdrColorSpaceCombo, store.loadHdr.colorSpace, 0);
    } else {
        // These entries are for display only. The stored colour spaces stay untouched on close, so
        // they reappear once colour management is switched on again.
        rawColorSpaceCombo->setCurrentIndex(0);
        hdrColorSpaceCombo->setCurrentIndex(1);
    }
    // Only 0 and 1 are accepted; a stored 2 or -1 shows the first entry.
    rawWhiteBalanceCombo->setCurrentIndex(
        store.loadRaw.whiteBalance >= 0 && store.loadRaw.whiteBalance < 2 ? store.loadRaw.whiteBalance : 0);
    rawNoiseGroup->setChecked(store.loadRaw.noiseFilter);
    waveletSlider->setValue(store.loadRaw.noiseFilterWavelet);
    medianSlider->setValue(store.loadRaw.noiseFilterMedian);
    rawOtherGroup->setChecked(store.loadRaw.other);
    recoverHighlightsCheck->setChecked(store.loadRaw.recoverHighlights);
    autoBrightnessCheck->setChecked(store.loadRaw.autoBrighten);
    brightnessSlider->setValue(store.loadRaw.brightness);
    contrastSlider->setValue(store.loadRaw.contrast);

    // Done at every show, also when tasks are present and the visible paths were left alone. A
    // folder that no longer exists leaves the previous default in place.
    if (dirExists(store.batch.saveToLastDir))
        outputFolderEdit->defaultFolder = store.batch.saveToLastDir;
    if (dirExists(store.batch.createTaskLastDir))
        creator->folderEdit->defaultFolder = store.batch.createTaskLastDir;
    // value(0) returns an empty list when nothing has been stored, which the test before first()
    // relies on.
    const QStringList recentSettings = store.openSaveDialogs.openSaveSettingsLast.value(0);
    if (!recentSettings.isEmpty() && dirExists(dirOfPath(recentSettings.first())))
        settingsFileEdit->defaultFolder = dirOfPath(recentSettings.first());

    skipExistingCheck->setChecked(store.batch.skipExisting);
    generateThumbnailsCheck->setChecked(store.batch.generateThumbnails);
    thumbSizeSlider->setValue(store.batch.thumbnailSize);
    thumbSizeSlider->setVisible(store.batch.generateThumbnails);
    // Zero means overwrite and any other value means rename. closeEvent writes only 0 or 1, so a
    // stored 2 comes back as 1.
    if (store.batch.savePolicy != 0)
        renameRadio->setChecked(true);
    else
        overwriteRadio->setChecked(true);
    autoCreateButton->setFocus();

    if (own) {
        const QRect screen = availableGeometryOf(mainWindowWidget ? mainWindowWidget : this);
        // The height limits grow with the interface scale. At scale 1 an available area of 1920 x
        // 1080 passes the 1050 limit and gives 1632 x 918. At scale 1.5 the limits are 1575 and
        // 1350, so the same screen keeps the first size, 1728 x 1080.
        const double s = uiScale;
        QSize minimum(int(0.9 * screen.width()), screen.height());
        if (screen.height() >= 1050 * s)
            minimum = QSize(int(0.85 * screen.width()), int(0.85 * screen.height()));
        else if (screen.height() >= 900 * s)
            minimum = QSize(int(0.85 * screen.width()), int(0.95 * screen.height()));
        // Never narrower than the contents need (their buttons would be cut), nor larger than the screen.
        minimum = minimum.expandedTo(minimumSizeHint()).boundedTo(screen.size());
        setMinimumSize(minimum);
        tiffOptions->colorSpaceBox->setEnabled(colorManaged);
        jpegOptions->colorSpaceBox->setEnabled(colorManaged);
        adjustSize();
    }
    styledDialog::showEvent(event);
    if (own) {
        // Placement is restored after the base class has shown the window, and the normal
        // rectangle goes in before maximising. With nothing stored, fitToScreen gets a null
        // rectangle.
        auto key = openRegistryKey();
        QRect geometry = key->value("Batch/WindowGeometry", QRect()).toRect();
        fitToScreen(this, geometry);
        // Only a stored boolean maximises: any other text would read as true.
        QVariant maximizedValue;
        if (convertSettingValue(key->value("Batch/WindowMaximized", false), settingType_t::boolean, maximizedValue) &&
            maximizedValue.toBool())
            setMaximized(true);
    }
}

// Saves the controls into the store and the placement into the registry, then lets the base class
// close. Every route out of the dialog leads here because reject() calls close().
void batch::closeEvent(QCloseEvent *event)
{
    // An ignored close event leaves the window open. This check comes before anything is stopped
    // or stored, so a refused close changes nothing.
    if (tasksWorker || jobRunning) {
        event->ignore();
        return;
    }
    stopThumbnailWorker();
    if (settingsStore) {
        batchSettings_t &b = settingsStore->batch;
        b.autoCreateIncludeSubfolders = creator->includeSubfolders->isChecked();
        b.autoCreateLdr = creator->singleRadio->isChecked();
        b.autoCreateFixed = creator->fixedRadio->isChecked();
        b.autoCreateAutomatic = creator->automaticRadio->isChecked();
        b.autoCreateAutomaticAeb = creator->aebOnly->isChecked();
        b.autoCreateFixedCount = creator->fixedCount->value();
        b.autoCreateAutomaticMinCount = creator->minCount->value();
        b.autoCreateAutomaticMaxCount = creator->maxCount->value();
        b.autoCreateAutomaticMaxSecDiff = creator->maxSecDiff->value();
        b.autoCreateFilter = creator->filterCombo->currentData().toInt();

        b.saveToCustom = saveToCustomRadio->isChecked();
        // The text is passed through setPath and then read again, so the stored folder is what the
        // edit holds after setPath has handled it, made absolute.
        const QString folder = outputFolderEdit->lineEdit->text();
        outputFolderEdit->setPath(folder, true, true);
        b.saveToLastDir = nativeAbsolutePath(outputFolderEdit->lineEdit->text());
        b.ghostRemovalBase = hdrOptions->basePhoto->currentIndex();
        loadRawSettings_t &raw = settingsStore->loadRaw;
        // With colour management off the combos show fixed entries, and saving those would
        // overwrite the user's real choice.
        if (settingsStore->colorManagement.enabled) {
            raw.colorSpace = rawColorSpaceCombo->currentData().toInt();
            settingsStore->loadHdr.colorSpace = hdrColorSpaceCombo->currentData().toInt();
        }
        raw.whiteBalance = rawWhiteBalanceCombo->currentIndex();
        raw.noiseFilter = rawNoiseGroup->isChecked();
        raw.noiseFilterWavelet = int(waveletSlider->value());
        raw.noiseFilterMedian = int(medianSlider->value());
        raw.other = rawOtherGroup->isChecked();
        raw.recoverHighlights = recoverHighlightsCheck->isChecked();
        raw.autoBrighten = autoBrightnessCheck->isChecked();
        raw.brightness = brightnessSlider->value();
        raw.contrast = contrastSlider->value();

        savingResultSettings_t &r = settingsStore->savingResult;
        r.batchFormat = formatCombo->currentData().toInt();
        r.batchProjectFormat = projectCombo->currentData().toInt();
        r.batchHdrFormat = hdrCombo->currentData().toInt();
        r.jpegQuality = int(jpegOptions->jpegQuality->value());
        r.jpeg2000Quality = int(jpegOptions->jpeg2000Quality->value());
        r.jpegXlQuality = int(jpegOptions->jpegXlQuality->value());
        r.heicQuality = int(jpegOptions->heicQuality->value());
        r.jpeg2000BitDepth = jpegOptions->jpeg2000BitDepth->currentIndex() + 1;
        r.jpegXlBitDepth = jpegOptions->jpegXlBitDepth->currentIndex() + 1;
        r.heicBitDepth = jpegOptions->heicBitDepth->currentData().toInt();
        r.tiffBitDepth = tiffOptions->bitDepth->currentIndex() + 1;
        r.tiffCompression = tiffOptions->compression->currentIndex();
        settingsStore->userLogo.enabled = userLogoGroup->isChecked();
        settingsStore->userLogo.location = logoCombo->currentData().toInt();
        // Must come after batchFormat has been read and before the panel is chosen, since the next
        // line decides by this value.
        r.format = interactiveFormatOf(r.batchFormat);
        const bool tiff = outputFormatFromCode(r.format) == outputFormat_t::tiff;
        // Both panels carry the same EXIF, resize and conversion controls but the store has one
        // set, so the panel belonging to the format supplies the values.
        exifOpts *exif = tiff ? tiffOptions->exif : jpegOptions->exif;
        resizeResult *resize = tiff ? tiffOptions->resize : jpegOptions->resize;
        r.transferExif = exif->isChecked();
        r.transferExifGps = exif->keepGps->isChecked();
        r.transferExifMakerNotes = exif->keepMakerNotes->isChecked();
        r.convertTo = (tiff ? tiffOptions->convertTo : jpegOptions->convertTo)->currentIndex();
        r.dpi = exif->dpi->value();
        // The long edge is stored only while resizing is on; with it off, the store keeps the
        // length from before.
        if (resize->isChecked())
            r.batchResizeLongEdge = resize->longEdge->value();
        r.batchResizeEnabled = resize->isChecked();
        b.skipExisting = skipExistingCheck->isChecked();
        b.generateThumbnails = generateThumbnailsCheck->isChecked();
        b.thumbnailSize = thumbSizeSlider->value();
        b.savePolicy = overwriteRadio->isChecked() ? 0 : 1;
    }
    batchRunning = false;
    {
        // The block ends the key's lifetime before batchClosed is emitted.
        auto key = openRegistryKey();
        key->setValue("Batch/WindowGeometry", geometry());
        key->setValue("Batch/WindowMaximized", maximized);
    }
    emit batchClosed();
    // A dialog's closeEvent calls reject() while the dialog is visible. The flag sends that call
    // to the base class; without it reject() would call close() again from inside the close.
    closing = true;
    styledDialog::closeEvent(event);
    closing = false;
}

// Escape reaches a dialog as reject(), which by itself would only hide it. Going through close()
// gives closeEvent the chance to refuse while a job runs and to save the options; only the nested
// call made during closing does the real reject.
void batch::reject()
{
    if (closing)
        styledDialog::reject();
    else
        close();
}
