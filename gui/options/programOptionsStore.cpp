// "Ok" of the program options dialog: the checks that may stop on a page, the notices of changes
// that apply after a restart, then every control into the settings store and the store to the
// registry.
#include "gui/options/programOptions.h"

#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/image/processingProject.h"
#include "engine/image/userLogo.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/options/diskSpaceTexts.h"
#include "engine/platform/stagedFile.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <cmath>
#include <cstdio>

namespace
{
// Blocks until the user closes the box and returns the button pressed, so a caller can compare the
// result with mbYes.
int showMessage(QWidget *parent, int type, const QString &text, int buttons = mbOk)
{
    styledMessageBox box(parent, type, text, buttons);
    return box.exec();
}

// Brings a field's text into the absolute form that the checks, the comparisons and the store
// share. An empty field stays an empty path and is never handed to nativeAbsolutePath.
QString fieldPath(const QString &text)
{
    return text.isEmpty() ? QString() : nativeAbsolutePath(text);
}

} // namespace

// Checks 2, 4 and 5 return early: the dialog stays open on the offending page and nothing has been
// written to the store yet. Each of them first switches its control to a fallback, so the user
// sees the replacement and has to press Ok again. Past check 5 nothing stops the save any more.
// The store keeps its old values until storeIntoStore runs, and the notices of step 7 depend on
// that.
void programOptions::writeSettingsAndClose()
{
    programOptionsSettings &s = *settingsStore;

    // 1. What the scratch pad will measure.
    QString measured;
    // -1 stands for "not measured". It remains when a user-defined folder does not exist, and then
    // check 2 returns before the value is used.
    double freeMB = -1;
    if (systemTempRadio->isChecked())
        measured = QDir::tempPath();
    else if (dirExists(fieldPath(scratchpadEdit->lineEdit->text())))
        measured = fieldPath(scratchpadEdit->lineEdit->text());
    // Free space is rounded down to whole megabytes, so 1023.9 counts as 1023.
    if (!measured.isEmpty())
        freeMB = std::floor(diskFreeMB(measured));

    // 2. A user-defined scratch pad must exist. The check is silent: a folder that has gone is
    // reported and replaced, not offered for creation.
    if (!systemTempRadio->isChecked() && !dirExists(fieldPath(scratchpadEdit->lineEdit->text()))) {
        // The radio button and the page change before the message, so the user reads it with the
        // replacement already visible behind it. The next Ok then passes this check.
        systemTempRadio->setChecked(true);
        tabs->setCurrentIndex(pageScratchpad);
        showMessage(this, mbError, tr("Directory does not exist. Switched to standard temp directory."));
        return;
    }

    // 3. Little free space is only a warning.
    const QString lowSpace = lowScratchpadSpaceWarning(measured, freeMB);
    // An empty text means there is nothing to warn about. Either way the save goes on.
    if (!lowSpace.isEmpty())
        showMessage(this, mbWarning, lowSpace);

    // 4. A user-defined user folder must exist.
    if (!defaultUserFolderRadio->isChecked() && !dirExists(fieldPath(userFolderEdit->lineEdit->text()))) {
        // As with the scratch pad, the fallback is selected first and the user confirms it with
        // another Ok.
        defaultUserFolderRadio->setChecked(true);
        tabs->setCurrentIndex(pageUserData);
        showMessage(this, mbError, tr("Directory does not exist. Switched to the User Documents directory."));
        return;
    }

    // 5. Every enabled editor needs its program.
    storeExternalEditor();
    // Stops at the first editor that fails. If several programs are missing, each Ok reports one
    // of them.
    for (int i = 0; i < 10; ++i) {
        const externalEditor_t &e = editors[size_t(i)];
        // Disabled editors are passed over even when their path is wrong; an enabled one with an
        // empty path fails like one whose file is missing.
        if (!e.enabled || (!e.path.isEmpty() && QFile::exists(e.path)))
            continue;
        // The failing editor is brought up first, because the check box cleared below is a single
        // control serving whichever editor is selected.
        editorBox->setCurrentIndex(i);
        const QString text = tr("File does not exist. External editor is disabled.");
        editorEnabledBox->setChecked(false);
        tabs->setCurrentIndex(pageExternalEditor);
        showMessage(this, mbError, text);
        return;
    }

    // 6. The logo must be a 32-bit image; one from elsewhere may be copied into the user folder.
    QString logo;
    // When the field does not accept its text, logo stays empty and the whole step is skipped.
    if (logoEdit->setPath(logoEdit->lineEdit->text(), false, false))
        logo = fieldPath(logoEdit->lineEdit->text());
    if (!logo.isEmpty()) {
        // Only the success of the read matters here. A failure is reported but does not hold back
        // the other settings.
        if (!readUserLogo(logo, nullptr)) {
            showMessage(this, mbError, tr("Unable to read file: '%1', or the format is not right.").arg(logo));
        } else if (logo != s.userLogo.path &&
                   QDir(dirOfPath(logo)).absolutePath() != QDir(s.userFolder).absolutePath()) {
            // Asked only for a logo that differs from the stored one and lies outside the user
            // folder. Both folders go through QDir::absolutePath so that they are compared in the
            // same form.
            const QString question = tr("Would you like to copy the '%1' logo image file to Lumetra's user folder "
                                        "'%2'?")
                                         .arg(logo, s.userFolder);
            // Any answer other than Yes leaves the logo where it is.
            if (showMessage(this, mbConfirmation, question, mbYes | mbNo) == mbYes) {
                // s.userFolder is still the folder held before this Ok, as storeIntoStore replaces
                // it later. The copy keeps its file name.
                const QString target = QDir(s.userFolder).filePath(fileNameOfPath(logo));
                // After a successful copy the field is pointed at the copy, since storeIntoStore
                // reads the logo path from the field again. If copying fails, the field keeps the
                // original path.
                if (!stagedFile::copyOnto(logo, target))
                    showMessage(this, mbError, tr("Copying failed."));
                else
                    logoEdit->setPath(target, false, false);
            }
        }
    }

    // 7. Changes that apply after a restart, in a fixed order.
    const auto restart = [this](const QString &text) { showMessage(this, mbInformation, text); };
    const QString scratchpadPath = fieldPath(scratchpadEdit->lineEdit->text());
    // A changed path counts only while the user-defined folder is selected. Editing the path with
    // the standard directory in use brings no notice.
    if (systemTempRadio->isChecked() != s.scratchpad.standard ||
        (userTempRadio->isChecked() && scratchpadPath != s.scratchpad.path))
        restart(tr("The temporary directory change will be applied after the program is restarted. "
                   "Please close the application and run it again."));
    // Worked out once and passed on to storeIntoStore, so the folder compared here is exactly the
    // one stored.
    const QString userFolder = defaultUserFolderRadio->isChecked() ? defaultUserFolderLabel->text()
                                                                   : fieldPath(userFolderEdit->lineEdit->text());
    if (userFolder != s.userFolder)
        restart(tr("The user data folder change will be applied after the program is restarted. "
                   "Please close the application and run it again."));
    const userInterfaceSettings_t &ui = s.userInterface;
    // Compared with the active values the program runs with, not with the stored choice. If skin 0
    // is active and skin 1 was stored earlier, another Ok repeats the notice, while going back to
    // skin 0 brings none. The pixel ratio is a double and gets a small tolerance instead of an
    // exact comparison.
    if (skinBox->currentIndex() != ui.activeSkin || scaleBox->currentIndex() != ui.activeScale ||
        std::fabs(pixelRatioBox->currentData().toDouble() - ui.activePixelRatio) > 1e-9 ||
        highDpiBox->isChecked() != ui.activeHighDpi) {
        restart(tr("User Interface style will be changed after the program is restarted. "
                   "Please close the application and run it again."));
        // The view's background follows the skin: dark grey for the dark skin, the lightest else.
        if (skinBox->currentIndex() != ui.activeSkin)
            s.misc.backgroundColor = skinBox->currentIndex() == 0 ? 2 : 0;
    }
    // Must be compared before storeIntoStore overwrites the stored flag with the same check box.
    if (oldExiftoolBox->isChecked() != s.misc.useOldExiftool)
        restart(tr("The Exiftool version change will be applied after the program is restarted. "
                   "Please close the application and run it again."));

    // 8. and 9.
    storeIntoStore(userFolder);
    // Writes out what storeIntoStore has just set, so it has to follow that call.
    s.writeSettings();
    accept();
}

// Copies without checking; the folders and editors have been verified by writeSettingsAndClose,
// which also resolves the user folder.
void programOptions::storeIntoStore(const QString &userFolder)
{
    programOptionsSettings &s = *settingsStore;
    // These four are the choices for the next start. The active counterparts are left alone, as
    // the restart notice compares against them.
    s.userInterface.skin = skinBox->currentIndex();
    s.userInterface.scale = scaleBox->currentIndex();
    s.userInterface.pixelRatio = pixelRatioBox->currentData().toDouble();
    s.userInterface.highDpi = highDpiBox->isChecked();

    s.userFolder = userFolder;
    // Kept even when the standard directory is selected, so the user's own folder is not lost by
    // switching.
    s.scratchpad.path = fieldPath(scratchpadEdit->lineEdit->text());
    s.scratchpad.standard = systemTempRadio->isChecked();

    // The list position is zero-based and the count starts at one: the first entry is stored as 1,
    // the eighth as 8.
    s.performance.coreCount = coreCountBox->currentIndex() + 1;
    s.performance.coreCountBatch = coreCountBatchBox->currentIndex() + 1;
    s.performance.liveAntiAliasing = liveAntiAliasingBox->isChecked();
    s.performance.liveToneMapping = liveToneMappingBox->isChecked();
    s.performance.liveToneMappingWhileZoomingAndPanning = liveZoomPanBox->isChecked();
    // Stored from the entry's data, so this list may be reordered without changing what a stored
    // value means.
    s.performance.resample = resampleBox->currentData().toInt();

    // Check 5 called storeExternalEditor beforehand, so the array is taken over as a whole.
    s.externalEditors = editors;
    s.externalEditorSelected = currentEditor;

    s.savingResult.defaultOutputFileName = outputNameEdit->text();
    s.savingResult.hdrFormat = hdrFormatBox->currentIndex();
    s.savingResult.hdrFormatTiffCompression = tiffDeflateBox->isChecked();
    s.savingResult.hdrNormalize = normalizeBox->isChecked();
    // True only for the second entry of the list.
    s.savingResult.exrFloat = exrFloatBox->currentIndex() == 1;
    s.savingResult.hdrConvertTo = hdrConvertBox->currentData().toInt();
    s.savingResult.artist = artistEdit->text();
    s.savingResult.defaultDescription = descriptionEdit->text();
    s.savingResult.saveToSourceDirByDefault = sourceDirBox->isChecked();
    s.savingResult.hdrRemoveExpTime = removeExpTimeBox->isChecked();
    // The project's ExifTool took these when it started; the next save of this session writes them
    // as they are set now.
    if (project && project->exiftool)
        project->exiftool->setTagOptions(s.savingResult.artist, s.savingResult.hdrRemoveExpTime);

    // Read afresh, as step 6 may have replaced the path with that of the copy.
    const QString logoText = logoEdit->lineEdit->text();
    // An empty field or a path the field rejects clears the stored logo.
    s.userLogo.path =
        !logoText.isEmpty() && logoEdit->setPath(logoText, false, false) ? fieldPath(logoText) : QString();
    s.userLogo.margin = logoMarginBox->value();
    s.userLogo.fixedScale = logoScaleBox->value();
    s.userLogo.size = logoSizeBox->currentData().toInt();
    s.userLogo.location = logoLocationBox->currentData().toInt();

    // The entry's position is stored, so inserting or reordering entries would change the meaning
    // of values already saved.
    s.newProject.autoToTm = autoToTmBox->currentIndex();
    s.newProject.autoToTmAutoGhostRemoval = autoGhostBox->isChecked();
    s.newProject.autoToTmPlugin = autoPluginBox->isChecked();
    s.newProject.resetColorAdjustment = resetColorBox->isChecked();
    s.newProject.showFileOpen = showFileOpenBox->isChecked();
    s.loadRaw.demosaicAlgorithm = demosaicBox->currentData().toInt();

    s.misc.zoomWithCtrl = zoomWithCtrlBox->isChecked();
    // The zoom controls keep their own copy of the wheel rule; they follow the choice at once.
    zoomWidget::setZoomWithCtrl(s.misc.zoomWithCtrl);
    s.misc.showNavigator = navigatorBox->currentIndex();
    // This is the position in the list, not a duration.
    s.misc.navigatorHideDelay = navigatorHideBox->currentIndex();
    s.misc.detectPanorama = detectPanoramaBox->isChecked();
    s.misc.useLastPresetAsDefault = lastPresetBox->isChecked();
    s.misc.allowedSizeDifference = sizeDifferenceBox->value();
    s.misc.forceUseAebExif = aebExifBox->isChecked();
    s.misc.useOldExiftool = oldExiftoolBox->isChecked();
    s.openSaveDialogs.native = nativeDialogsBox->isChecked();
    // Derived from the flag above and to be kept in step with it: 0 leaves Qt free to use the
    // system's dialogs, the option forces Qt's own.
    s.fileDialogOptions = s.openSaveDialogs.native ? 0 : int(QFileDialog::DontUseNativeDialog);
}
