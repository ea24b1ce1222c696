// Saving the result as the user and the plug-in host ask for it, handing it to an
// external editor, and exporting the prepared input photos.

#include "engine/core/commandLine.h"
#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/outputName.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/workerWiring.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/output/resultFinishing.h"
#include "engine/output/resultSaveSettings.h"
#include "engine/output/savePreprocessedWorker.h"
#include "engine/platform/registrySettings.h"
#include "engine/road/processingRoad.h"
#include "engine/road/roadStepWorker.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/output/encoderOptionsForm.h"
#include "gui/output/exifOpts.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/output/savePreprocessedDialog.h"
#include "gui/output/saveResult.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQTabWidget.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace
{

// One id for the same warning, shared by the result save and the export of prepared photos.
const char *const exifWarningId = "{2A0213DA-4E1A-436E-860C-F52ADF57BB3B}";

/// Ends the progress display of a save and gives the normal cursor back.
void endBusyState(mainWindow *window)
{
    if (window->progressTimer)
        window->progressTimer->stop();
    if (window->progressBar)
        window->progressBar->hide();
    QApplication::restoreOverrideCursor();
}

// Locks the window's controls and readies the bar for a new job. Each call needs exactly one
// endBusyState, because Qt keeps override cursors on a stack and a missing or extra restore would
// leave the wrong cursor.
void beginBusyState(mainWindow *window, int64_t maximum)
{
    window->updateUiState(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (window->progressBar) {
        window->progressBar->setValue(0);
        window->progressBar->setTextVisible(true);
        window->progressBar->show();
    }
    // The counter goes back to zero before the timer starts, so the first tick does not show the
    // progress of the job before.
    progressCounter = 0;
    // A job of unknown size passes 0 and gets a maximum of 1, which keeps the maximum above zero
    // for whatever divides by it.
    progressMaximum = maximum > 0 ? maximum : 1;
    window->jobProgress.start(maximum > 0 ? maximum : 1);
    // A save that runs as a road step sets this again after the call, so the order of the two
    // matters.
    window->barShowsRoad = false;
    if (window->progressTimer)
        window->progressTimer->start();
}

/// A path as it is shown inside a rich-text message: native, absolute and with its markup escaped.
QString messagePath(const QString &path)
{
    return nativeAbsolutePath(path).toHtmlEscaped();
}

// Builds rich text: the path is escaped by messagePath, while the line breaks are real markup.
// Callers must not escape the result again.
QString cannotWriteText(const QString &path)
{
    const QString unicode = mainWindow::tr("The unicode characters in path or file name may also be the problem.");
    // A null path means that no file name is known, so the sentence without a name is used.
    if (path.isNull())
        return mainWindow::tr("Cannot write file. You may not have the required permissions.") + "<br><br>" + unicode;
    return mainWindow::tr("Cannot write file: %1. You may not have the required permissions.").arg(messagePath(path)) +
           "<br><br>" + unicode;
}

/// The result-save filters of the file dialog, in their order, with the format each stands for.
const QStringList &saveFilters()
{
    // The position in this list is the key for filterFormat and filterOfFormat. A filter added,
    // removed or moved here needs the same change in both, or files would be saved in another
    // format than the one picked.
    static const QStringList filters{"JPEG (*.jpg *.jpeg)", "JPEG XL (*.jxl)", "HEIC (*.heic *.heif)",
                                     "JPEG 2000 (*.jp2)", "TIFF 8/16-bit (*.tif *.tiff)"};
    return filters;
}

// Turns the filter picked in the file dialog into a format code through its position: the HEIC
// filter is at index 2 and gives 5. Text that is not in the list gives index -1 and falls back to
// 1, the code of the TIFF filter.
int filterFormat(const QString &filter)
{
    const int index = saveFilters().indexOf(filter);
    const int formats[5] = {0, 6, 5, 3, 1};
    return index >= 0 ? formats[index] : 1;
}

// The inverse of filterFormat, used to preselect the filter of the last format. Code 1 and any
// code without a filter of its own lead to the TIFF entry, so a stored format can't index past the
// list.
QString filterOfFormat(int format)
{
    switch (format) {
    case 0:
        return saveFilters()[0];
    case 6:
        return saveFilters()[1];
    case 5:
        return saveFilters()[2];
    case 3:
        return saveFilters()[3];
    default:
        return saveFilters()[4];
    }
}

/// Copies the metadata choices of an output panel into the save's choices.
void takeMetadata(resultChoices_t &choices, exifOpts *exif, QComboBox *convertTo)
{
    // A disabled panel leaves the metadata choices at the values they were created with; the
    // colour space conversion below is taken in either case.
    if (exif->isEnabled()) {
        choices.transferExif = exif->isChecked();
        choices.description = exif->description->toPlainText();
        choices.transferExifGps = exif->keepGps->isChecked();
        choices.transferExifMakerNotes = exif->keepMakerNotes->isChecked();
        choices.dpi = exif->dpi->value();
    }
    choices.convertTo = convertTo->currentIndex();
}

} // namespace

void mainWindow::saveResultSlot()
{
    saveResultSlot(false);
}

void mainWindow::saveResultAsSlot()
{
    saveResultSlot(true);
}

void mainWindow::saveResultAsFromRecent(QStringList path)
{
    // Only the first entry of the list counts, and only for its folder. An empty list passes a
    // null path, which leaves the choice of folder to the settings.
    saveResultSlot(true, nullptr, false, QString(), false, false, path.isEmpty() ? QString() : dirOfPath(path.first()));
}

// Saves under a free default name without showing a dialog and asks for the window to close
// afterwards. The closing itself happens in saveResultFinished, and only if the save succeeded.
void mainWindow::pluginQuickExitSlot()
{
    saveResultSlot(false, nullptr, false, titleFilePath, true, true, QString());
}

// Runs a save in three stages: settle the file name, collect the choices from a saveResult dialog,
// then start the road's save step on a worker. It returns while the worker still runs;
// answerRoadNotice and saveResultFinished handle the rest. A dialog passed as sr stays the
// caller's to delete, and ee sends the result to the external editor without asking.
void mainWindow::saveResultSlot(bool showSaveAs, saveResult *sr, bool ee, QString forceFn, bool appClose,
                                bool forceDefaultFn, QString path)
{
    // One step of the window's road at a time: a save waits for the preparation to end.
    if (!project || !settingsStore || savePhoto.worker || qobject_cast<roadStepWorker *>(toneMapping.worker))
        return;
    if (project->photos.isEmpty()) {
        logMessage("saveResultSlot: no result to save\n");
        return;
    }
    QString name = forceFn.isEmpty() ? titleFilePath : forceFn;
    // A name the program chose as free (not one the user named) never replaces a file.
    freshNames_t freeNames;
    // What is saved is the result: a photo before processing left on show would sit behind the
    // dialogs until the save ends.
    showResultSlot();

    savingResultSettings_t &saving = settingsStore->savingResult;
    if (showSaveAs || forceDefaultFn) {
        const QString pattern = saving.defaultOutputFileName;
        logMessage("---> currentPresetNameStored = %s\n", presetNameAtLastSave.toLocal8Bit().constData());
        logMessage("---> currentPresetName = %s\n", currentPresetName.toLocal8Bit().constData());
        // A new name is built when there is none yet, or when the preset or LUT has changed since
        // the last save and the pattern names it. With a pattern holding only %P, a changed LUT
        // alone keeps the earlier name.
        const bool fresh = name.isEmpty() || (currentPresetName != presetNameAtLastSave && pattern.contains("%P")) ||
                           (currentLutName != lutNameAtLastSave && pattern.contains("%U"));
        QString start;
        if (fresh && !project->photos.isEmpty()) {
            QStringList sources;
            for (const imageInfo_t *photo : project->photos)
                sources << photo->path;
            // Keeps the index inside the list: with 3 photos a midId of 5 becomes 2, and a
            // negative one becomes 0.
            const int mid = std::max(0, std::min(int(project->photos.midId), int(project->photos.size()) - 1));
            QString freshName = expandOutputNameTemplate(sources, project->photos[mid]->path, pattern, true, true);
            // An empty name takes its placeholder out first; otherwise the replacement below would
            // leave a lone "-" or "-LUT_" in the file name.
            if (currentPresetName.isEmpty())
                freshName.remove("%P");
            if (currentLutName.isEmpty())
                freshName.remove("%U");
            // The separator comes with the name, so the pattern needs none: the preset "Soft"
            // turns "%P" into "-Soft", and the LUT "Warm" turns "%U" into "-LUT_Warm".
            freshName.replace("%P", "-" + currentPresetName);
            freshName.replace("%U", "-LUT_" + currentLutName);
            logMessage("fn_orig = %s\n", freshName.toLocal8Bit().constData());
            QString folder;
            // A folder passed by the caller wins in both branches. After it comes the output
            // folder of the command line, if it exists and the run is automatic or a plug-in one,
            // and then the folder of the first photo. Without the source folder setting, the
            // folder last saved to is used instead.
            if (saving.saveToSourceDirByDefault || forceDefaultFn) {
                if (!path.isEmpty())
                    folder = path;
                else if ((startupParams.autoProcess || startupParams.plugin) && !startupParams.outputDir.isEmpty() &&
                         dirExists(startupParams.outputDir))
                    folder = startupParams.outputDir;
                else
                    folder = dirOfPath(project->photos.first()->path);
            } else {
                folder =
                    path.isEmpty() ? dirOfPath(firstRecentPath(settingsStore->openSaveDialogs.savePhotoLast)) : path;
            }
            logMessage("dir = %s\n", folder.toLocal8Bit().constData());
            const QString filePart = QFileInfo(freshName).fileName();
            // A folder that is gone, such as one on a removed drive, is dropped and only the file
            // name is kept.
            start = !folder.isEmpty() && dirExists(folder) ? folder + "/" + filePart : filePart;
        } else {
            // Nothing the pattern depends on has changed, so the earlier name is offered again in
            // its own folder.
            const QString folder = dirOfPath(name);
            const QString filePart = QFileInfo(name).fileName();
            start = !folder.isEmpty() && dirExists(folder) ? folder + "/" + filePart : filePart;
        }
        logMessage("startFn = %s\n", start.toLocal8Bit().constData());
        if (!forceDefaultFn) {
            QString selected = filterOfFormat(saving.format);
            const QString answer = QFileDialog::getSaveFileName(
                nullptr, tr("Save as"), start, saveFilters().join(";;"), &selected,
                settingsStore->openSaveDialogs.native ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog);
            // Cancelling here leaves before any dialog, setting or remembered preset name has been
            // touched.
            if (answer.isEmpty())
                return;
            name = nameFromSaveAsAnswer(answer, filterFormat(selected));
        } else {
            // Also fills freeNames, which travels with the choices to the save step, so that the
            // step can tell a name the program picked from one the user gave.
            name = firstFreeDefaultName(start, saving.format, &freeNames);
        }
        logMessage("fn_unique = %s\n", name.toLocal8Bit().constData());
        name = nativeAbsolutePath(name);
        if (!forceDefaultFn) {
            // Only a name the user picked enters the recent paths; default names chosen by the
            // program stay out.
            addRecentPath(settingsStore->openSaveDialogs.savePhotoLast, {name});
            if (saving.saveToSourceDirByDefault)
                addRecentPath(settingsStore->openSaveDialogs.openPhotoLast, {dirOfPath(name)});
        }
    }

    saveResult *dialog = sr;
    // The dialog is built even when it will not be shown, as its controls are the one source of
    // the format, metadata and encoder choices read below.
    if (!dialog) {
        dialog = new saveResult(this, name, titleFilePath.isEmpty() ? resultDescriptionText() : lastDescription, true);
        resizeResult *resize = dialog->optsJpeg   ? dialog->optsJpeg->resize
                               : dialog->optsTiff ? dialog->optsTiff->resize
                                                  : nullptr;
        if (resize) {
            // The last resize choice is put back here, so a plain save without a visible dialog
            // applies it too. A dialog passed in by the caller keeps what the caller set.
            resize->setChecked(saving.resizeEnabled);
            resize->setImageSize(project->width, project->height, saving.resizeLongEdge);
        }
        for (QLabel *label : {dialog->optsJpeg ? dialog->optsJpeg->currentColorSpace : nullptr,
                              dialog->optsTiff ? dialog->optsTiff->currentColorSpace : nullptr}) {
            if (!label)
                continue;
            label->setText(tr("Current") + ": " + project->colour.inputProfileDescription);
            label->setToolTip(project->colour.inputProfileInfo());
        }
    }
    resizeResult *resize = dialog->optsJpeg   ? dialog->optsJpeg->resize
                           : dialog->optsTiff ? dialog->optsTiff->resize
                                              : nullptr;

    // The answer 1 saves to the file and 2 sends the result to an external editor. When the dialog
    // is not shown, this value stands for the user's answer.
    int answer = ee ? 2 : 1;
    if (showSaveAs && dialog->format != outputFormat_t::png) {
        answer = dialog->exec();
        if (resize) {
            // The long edge is stored only while resizing is on, so switching it off does not lose
            // the size used before.
            if (resize->isChecked())
                saving.resizeLongEdge = resize->longEdge->value();
            saving.resizeEnabled = resize->isChecked();
        }
    }
    // Shared by a declined dialog and a started save. It remembers the preset and LUT names that
    // the next call compares to decide on a fresh name, and it deletes the dialog only if this
    // method made it.
    const auto endRequest = [&] {
        if (!sr)
            delete dialog;
        presetNameAtLastSave = currentPresetName;
        lutNameAtLastSave = currentLutName;
    };
    // The index is used further down to read the ten editor slots, so anything outside 0 to 9 must
    // stop here.
    if (answer == 2 && (dialog->selectedEditor < 0 || dialog->selectedEditor > 9)) {
        if (!sr)
            delete dialog;
        return;
    }
    if (answer != 1 && answer != 2) {
        endRequest();
        return;
    }

    resultChoices_t choices;
    choices.fileName = name;
    choices.freeNames = freeNames;
    choices.format = dialog->format;
    choices.logo = dialog->userLogoBox->isChecked();
    choices.logoLocation = dialog->logoLocation->currentData().toInt();
    resizeResult *resized = nullptr;
    // TIFF has its own panel; the other formats read their options from the JPEG panel if the
    // dialog has one.
    if (dialog->format == outputFormat_t::tiff && dialog->optsTiff) {
        saveOptsTiff *opts = dialog->optsTiff;
        takeMetadata(choices, opts->exif, opts->convertTo);
        choices.encoder = encoderOptionsOf(opts, nullptr);
        resized = opts->resize;
    } else if (dialog->optsJpeg) {
        saveOptsJpeg *opts = dialog->optsJpeg;
        takeMetadata(choices, opts->exif, opts->convertTo);
        choices.encoder = encoderOptionsOf(nullptr, opts);
        resized = opts->resize;
    }
    resultSaveSettings_t result = resultSaveSettingsOf(choices);
    // Formats that take no save options ignore the resize panel and keep the defaults of the
    // result settings.
    if (resized && resultTakesSaveOptions(result.format)) {
        result.resize = resized->isChecked();
        result.resizeWidth = resized->newWidth;
        result.resizeHeight = resized->newHeight;
    }
    result.toExternalEditor = answer == 2;
    if (answer == 2) {
        const int editor = dialog->selectedEditor;
        settingsStore->externalEditorSelected = editor;
        result.externalEditor = settingsStore->externalEditors[size_t(editor)];
        // The editor becomes the lasting choice only when it was picked in the dialog or through
        // an export, and only while its slot is enabled.
        if ((showSaveAs || ee) && settingsStore->externalEditors[size_t(editor)].enabled) {
            saving.externalEditor = editor;
            // Kept at once, not only when the program's settings are written at its end.
            openRegistryKey()->setValue("SavingResult/ExternalEditor", editor);
        }
    }
    if (showSaveAs)
        saving.format = int(dialog->format);

    // The dialog's choices are the road's result settings; its save step renders the result at full
    // size, as the user may have changed the tone mapping since the last save.
    const std::shared_ptr<processingRoad> road = roadAt(roadState_t::toneMappingPrepared);
    // Without this a road that has already rendered could save its earlier picture.
    road->redoFrom(roadStep_t::render);
    // The settings are read, changed and set back as a whole, so the road's other settings stay as
    // they were.
    roadSettings_t run = road->settings();
    run.result = result;
    run.resizeLongEdge = 0;
    road->setSettings(run);
    // A copy that outlives the dialog. It and the flags below must be set before the step starts,
    // as the road's notices and saveResultFinished read them while or after the worker runs.
    saveRunning = result;
    saveClosesWindow = appClose;
    saveBusyEnded = saveFailureTold = false;

    beginBusyState(this, 0);
    // Must follow beginBusyState, which clears this flag.
    barShowsRoad = true;
    savePhoto.worker = startRoadStep(road, roadStep_t::save, savePhoto.thread, &mainWindow::saveResultFinished);
    endRequest();
}

// Answers what the save step reports while it runs; notices of other steps or of other kinds go
// back unanswered. One save can bring several notices, so the state they share with
// saveResultFinished is kept in saveBusyEnded and saveFailureTold.
int mainWindow::answerRoadNotice(roadStep_t step, const roadNotice_t &notice)
{
    if (step != roadStep_t::save)
        return roadNoticeUnanswered;
    // Gives the cursor back before a message box opens, and does so once per save however many
    // notices come, because a second restore would take a cursor off the stack that this save did
    // not put there.
    const auto endBusy = [this] {
        if (!saveBusyEnded)
            endBusyState(this);
        saveBusyEnded = true;
    };
    switch (notice.kind) {
    case roadNoticeKind_t::resultWritten:
        // The next free name when another run took the chosen one meanwhile.
        saveRunning.fileName = notice.file;
        logMessage("Saved: %s\n", notice.file.toLocal8Bit().constData());
        return mbOk;
    case roadNoticeKind_t::metadataFailed: {
        // No one sees a box in an unattended run: its line names the file and the cause.
        if (unattendedRun()) {
            warnUnattendedRun(notice.file, notice.cause);
            return mbOk;
        }
        endBusy();
        styledMessageBox box(this, mbWarning, exifWarningId, tr("EXIF transfer failed."), mbOk, false);
        box.exec();
        return mbOk;
    }
    case roadNoticeKind_t::editorFailed: {
        endBusy();
        styledMessageBox box(this, mbError, tr("Failed to start the external editor"), mbOk);
        box.exec();
        return mbOk;
    }
    case roadNoticeKind_t::resultFailed: {
        // Tells saveResultFinished that the cause has been reported, so the user does not get a
        // second, vaguer message.
        saveFailureTold = true;
        logMessage("Saving failed: %s\n", notice.file.toLocal8Bit().constData());
        // The step's own text is escaped because the message is shown with markup; cannotWriteText
        // has already escaped its path.
        QString text = !notice.text.isEmpty() ? notice.text.toHtmlEscaped() : cannotWriteText(notice.file);
        // The system's own word for it, so a full disk does not read as a permissions problem.
        if (!notice.systemCause.isEmpty())
            text += "<br><br>" + notice.systemCause.toHtmlEscaped();
        if (unattendedRun()) {
            endUnattendedRun(exitSaveFailed, notice.file, notice.cause);
        } else {
            endBusy();
            styledMessageBox box(this, mbError, text, mbOk);
            box.exec();
        }
        return mbOk;
    }
    default:
        return roadNoticeUnanswered;
    }
}

// Closes a save after the worker ends: records the saved name, reports a failure nobody has told
// yet, frees the worker, unlocks the window and, in plug-in mode, may close it. The window must be
// usable again before the plug-in question appears, hence the order.
void mainWindow::saveResultFinished(bool saved)
{
    static const char *const where = "mainWindow::saveResultFinished";
    // A reference to the running save, so the name is the one the resultWritten notice put there,
    // which may differ from the one first chosen.
    const resultSaveSettings_t &result = saveRunning;
    // An export to an editor writes only a working copy, so the title, the unmodified mark and the
    // remembered description stay as they are.
    if (saved && !result.toExternalEditor) {
        resultUnmodified = true;
        updateWindowTitle(result.fileName);
        lastDescription = result.description;
    }
    if (!saved && !saveFailureTold) {
        // The step did not come to the file (a stopped run): told as a file not written.
        logMessage("Saving failed: %s\n", result.fileName.toLocal8Bit().constData());
        if (unattendedRun()) {
            endUnattendedRun(exitSaveFailed, result.fileName, QStringLiteral("the result could not be saved"));
        } else {
            endBusyState(this);
            saveBusyEnded = true;
            styledMessageBox box(this, mbError, cannotWriteText(result.fileName), mbOk);
            box.exec();
        }
    }

    logMessage("%s: #1\n", where);
    const bool toEditor = result.toExternalEditor;
    const bool closeAfter = saveClosesWindow;
    deleteWorker(savePhoto.worker);
    updateUiState(true);
    // Skipped when a message box during the save has ended the busy state already.
    if (!saveBusyEnded)
        endBusyState(this);
    logMessage("%s: #2\n", where);

    // The request to close counts only in plug-in mode and only after a successful save; a failed
    // one leaves the window open, so the result is not lost.
    if (startupParams.plugin && !(toEditor)) {
        if (closeAfter && saved) {
            close();
            return;
        }
        if (saved) {
            styledMessageBox box(this, mbConfirmation,
                                 tr("Result saved. Do you want to exit and return to Lightroom now?"), mbYes | mbNo);
            if (box.exec() == mbYes) {
                close();
                return;
            }
        }
    }
    logMessage("%s: #3\n", where);
    // With this tab open, the selected photos are brought up to date first and the result is put
    // back on show after them.
    if (processingTabs && processingTabs->currentIndex() == 1) {
        for (imageItem *item : photoItems)
            if (item && item->property("imageItemSelected").toBool() && item->id != 0xffff)
                imageItemChanged(item->id);
        showResultSlot();
    }
    // The last used tile holds the settings of the result just saved; it becomes the selected tile
    // only when no preset of the grid stands for them.
    presetItemReplace(0xf000, currentPresetName.isEmpty());
}

// Works without a project or settings too: the description is then made from no names, with the
// default pattern or an empty one.
QString mainWindow::resultDescriptionText()
{
    return project ? defaultResultDescription(*project)
                   : resultDescriptionFromNames({}, settingsStore ? settingsStore->savingResult.defaultDescription
                                                                  : QString());
}

// Exports through saveResultSlot by handing it a dialog that is filled from the editor's stored
// settings and not shown. A negative index asks for the first enabled editor.
void mainWindow::exportToExternalEditorSlot(int editorIndex)
{
    if (!settingsStore || !project)
        return;
    auto &editors = settingsStore->externalEditors;
    // Gives the first enabled slot, or -1 when there is none: with slots 3 and 7 enabled it
    // returns 3. It is asked again after the options close, as the user may have enabled one
    // there.
    const auto lowestEnabled = [&] {
        for (int n = 0; n < 10; ++n)
            if (editors[size_t(n)].enabled)
                return n;
        return -1;
    };
    int n = editorIndex;
    if (editorIndex < 0) {
        // The options open on their external-editor page; the export goes on only when accepted.
        if (lowestEnabled() < 0 && (!showProgramOptions(4) || lowestEnabled() < 0))
            return;
        n = lowestEnabled();
    }
    // Checks an index given by the caller as well, since a slot may be out of range or switched
    // off.
    if (n < 0 || n > 9 || !editors[size_t(n)].enabled)
        return;
    if (startupParams.plugin) {
        styledMessageBox box(
            this, mbInformation,
            tr("Lumetra is now working in the plug-in mode. In order to export the result to Lightroom's catalog you "
               "just need to save it (anywhere on the hard drive) and exit Lumetra. Exporting to external editor has "
               "a different meaning - it lets you export the current tone mapped result to a program like Photoshop "
               "for further processing. Do you really want to export to external editor?"),
            mbYes | mbNo);
        if (box.exec() != mbYes)
            return;
    }
    settingsStore->externalEditorSelected = n;
    const externalEditor_t &editor = editors[size_t(n)];
    logMessage("Export to external editor: '%s'\n", editor.path.toLocal8Bit().constData());
    const QString exportName = QDir(project->sessionPath).filePath("Lumetra_export.tif");
    auto *dialog = new saveResult(this, exportName, resultDescriptionText(), true);
    dialog->selectExternalEditor(n);
    // These values replace the panel's own, so each editor gets the metadata, compression and
    // depth set up for it.
    if (saveOptsTiff *opts = dialog->optsTiff) {
        opts->exif->setChecked(editor.transferExif);
        opts->exif->keepGps->setChecked(editor.transferExifGps);
        opts->exif->keepMakerNotes->setChecked(editor.transferExifMakerNotes);
        opts->convertTo->setCurrentIndex(editor.convertTo);
        opts->exif->dpi->setValue(editor.dpi);
        opts->compression->setCurrentIndex(editor.compression);
        // The stored depth counts from 1 and the list from 0, so a stored 2 selects entry 1.
        opts->bitDepth->setCurrentIndex(editor.bitDepth - 1);
    }
    // With both naming flags false, the export name is used as it stands. The choices are read
    // before the call returns, so the dialog can go right after it even though the worker may
    // still be running.
    saveResultSlot(false, dialog, true, exportName, false, false, QString());
    delete dialog;
}

// Exports the prepared photos on a worker thread of its own, outside the road. The dialog's
// choices are copied to the worker before it starts, and savePreprocessedFinished adds the
// metadata once the files are written.
void mainWindow::savePreprocessedSlot()
{
    if (!project || project->photos.isEmpty() || savePreprocessed.worker || !settingsStore) {
        logMessage("savePreprocessedSlot: no photos to export\n");
        return;
    }
    const QString folder =
        lastPreprocessedFolder.isEmpty() ? dirOfPath(project->photos.first()->path) : lastPreprocessedFolder;
    auto *dialog = new savePreprocessedDialog(this, folder);
    // The worker is given no size, so the resize panel would have no effect here.
    dialog->optsJpeg->resize->hide();
    if (dialog->exec() != 1) {
        delete dialog;
        return;
    }
    auto *worker = new savePreprocessedWorker(project);
    // Gives a null string when the path field does not accept the text. The remembered folder is
    // then empty, and the next export opens on the folder of the first photo.
    const auto chosenFolder = [&] {
        const QString text = dialog->saveTo->lineEdit->text();
        return dialog->saveTo->setPath(text, true, true) ? nativeAbsolutePath(text) : QString();
    };
    lastPreprocessedFolder = chosenFolder();
    worker->folder = chosenFolder();
    worker->format = outputFormatFromCode(dialog->formatCombo->currentData().toInt());
    const QString text = dialog->prefixSuffix->text();
    // The buttons decide which side the text goes: "base" becomes the prefix "base_" or the suffix
    // "_base", and the other one stays empty.
    worker->prefix = dialog->prefixButton->isChecked() ? text + "_" : QString();
    worker->suffix = dialog->suffixButton->isChecked() ? "_" + text : QString();
    worker->encoder = encoderOptionsOf(dialog->optsTiff, dialog->optsJpeg);
    worker->dpi =
        (worker->format == outputFormat_t::tiff ? dialog->optsTiff->exif : dialog->optsJpeg->exif)->dpi->value();
    // The maximum is the pixel count of all photos. The cast comes first because 100 photos of
    // 6000 by 4000 make 2,400,000,000, more than a 32-bit int holds.
    beginBusyState(this, int64_t(project->photos.size()) * project->width * project->height);
    savePreprocessed.worker = worker;
    savePreprocessed.thread = new QThread;
    // The worker must belong to the new thread before that thread starts; otherwise the started
    // signal would run the export in the window's thread and freeze it.
    worker->moveToThread(savePreprocessed.thread);
    connect(savePreprocessed.thread, &QThread::started, worker, &savePreprocessedWorker::doSavePreprocessed);
    startWorkerThread(worker, this, &mainWindow::savePreprocessedFinished);
    savePreprocessed.thread->start(QThread::InheritPriority);
    delete dialog;
}

// Finishes the written files one by one, reports the outcome in at most one box, then unlocks the
// window and lets go of the worker.
void mainWindow::savePreprocessedFinished()
{
    savePreprocessedWorker *worker = savePreprocessed.worker;
    if (!worker)
        return;
    bool transferOk = true;
    if (worker->success && project) {
        // Stops at the shorter list, so a file is never paired with a photo that is not there.
        for (int i = 0; i < worker->fileNames.size() && i < project->photos.size(); ++i) {
            imageInfo_t *photo = project->photos[i];
            // Photos embedded in a project take their metadata from the project's carrier file
            // instead of their own path.
            const QString source = project->isProjectEmbeddedInput() ? project->exifCarrierPath(i) : photo->path;
            const bool colorManagement =
                settingsStore && settingsStore->colorManagement.enabled && project->colour.ready();
            const bool ok = finishPreprocessedPhoto(project->exiftool, worker->fileNames[i], source, worker->format,
                                                    project->width, project->height, worker->dpi, colorManagement,
                                                    processingProject::keptColoursProfileFile(photo->inputProfilePath),
                                                    i < worker->profilesInFiles.size() && worker->profilesInFiles[i]);
            // The transfer has already run when the results are combined, so one failure does not
            // keep the remaining photos from getting their metadata.
            transferOk = transferOk && ok;
        }
    }
    if (worker->success && !transferOk) {
        styledMessageBox box(this, mbWarning, exifWarningId, tr("EXIF transfer failed."), mbOk, false);
        box.exec();
    } else if (!worker->success) {
        const QString text =
            !worker->errorText.isEmpty()
                ? worker->errorText.toHtmlEscaped()
                : cannotWriteText(worker->fileNames.isEmpty() ? QString("") : worker->fileNames.first());
        styledMessageBox box(this, mbError, text, mbOk);
        box.exec();
    }
    endBusyState(this);
    updateUiState(true);
    // An object may be deleted directly only from the thread it belongs to; in the other case its
    // own thread does it later.
    if (worker->thread() == QThread::currentThread())
        delete worker;
    else
        worker->deleteLater();
    // Until this is cleared, savePreprocessedSlot refuses another export.
    savePreprocessed.worker = nullptr;
}
