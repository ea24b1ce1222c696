/*
 * Assembles the options dialog from one builder per tab and handles what is not tied to a single
 * setting: loading on show, the folder and free space displays, the reset and the removal of old
 * exiftool folders. The constructor creates the widgets once; later shows reload the store and
 * refill them, so edits from a cancelled session do not return. The two folder toggles read their
 * radio buttons and enable the matching widgets, and the scratch pad one also refreshes the free
 * space. The reset ends the dialog with a result of its own, without storing the pages.
 */
#include "gui/options/programOptions.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/options/diskSpaceTexts.h"
#include "engine/options/exiftoolTempFolders.h"
#include "engine/platform/userFolders.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
// Runs modally, so the caller continues only after the user has dismissed the message.
void messageBox(QWidget *parent, int type, const QString &text)
{
    styledMessageBox box(parent, type, text, mbOk);
    box.exec();
}
} // namespace

programOptions::programOptions(QWidget *parent, processingProject *project)
    : styledDialog(parent, false, false, true, true, true), project(project), scale(uiScale())
{
    setTitle(tr("Program options"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setUsesScrollButtons(false);
    // The order of these calls must match the page enum, since showPage passes its number straight
    // to the tab widget.
    tabs->addTab(buildAppearancePage(), tr("Appearance"));
    tabs->addTab(buildScratchpadPage(), tr("Scratch pad memory"));
    tabs->addTab(buildUserDataPage(), tr("User data"));
    tabs->addTab(buildPerformancePage(), tr("Performance"));
    tabs->addTab(buildExternalEditorPage(), tr("External editor"));
    tabs->addTab(buildNewProjectPage(), tr("New project"));
    tabs->addTab(buildSavingResultPage(), tr("Saving result"));
    tabs->addTab(buildUserLogoPage(), tr("User logo"));
    tabs->addTab(buildMiscPage(), tr("Miscellaneous"));
    layout->addWidget(tabs);

    auto *buttons = new QHBoxLayout();
    resetButton = new QPushButton(tr("Reset all settings"), this);
    okButton = new QPushButton("Ok", this);
    okButton->setStyleSheet("QWidget { font: bold; }");
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(resetButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &programOptions::writeSettingsAndClose);
    connect(resetButton, &QPushButton::clicked, this, &programOptions::scheduleReset);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    // The page builders must have run by now: these calls read the radio buttons to set the
    // enabled states and the first free space text.
    scratchpadToggle();
    userDataToggle();
    adjustSize();
}

void programOptions::showPage(int index)
{
    // A number outside the tabs, such as -1 or 9, leaves the current page as it is.
    if (index >= 0 && index < tabs->count())
        tabs->setCurrentIndex(index);
}

QString programOptions::defaultUserFolder()
{
    // The leading "::" picks the global function; without it this member would call itself
    // endlessly.
    return ::defaultUserFolder();
}

QString programOptions::systemTempFolder()
{
    return QDir::toNativeSeparators(QDir::tempPath());
}

QLabel *programOptions::smallPrint(const QString &text, QWidget *parent) const
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Disabling the label only gives it the greyed look of secondary text. The font size below
    // follows the UI scale: 15 pixels at a scale of 1.5.
    label->setEnabled(false);
    label->setStyleSheet(QString("QLabel { font-size: %1px; }").arg(10 * scale));
    return label;
}

void programOptions::showEvent(QShowEvent *event)
{
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Reloading then would overwrite what the user has entered but not yet confirmed.
    if (!event->spontaneous()) {
        if (settingsStore)
            settingsStore->readSettings(false);
        fillFromStore();
        adjustSize();
        cancelButton->setFocus();
        // Rebuilt at each such show, because screens may have been added, removed or rescaled
        // since the last one.
        systemInfoLabel->setText(systemInformationText());
    }
    styledDialog::showEvent(event);
}

QString programOptions::systemInformationText() const
{
    // Without a settings store the text falls back to a ratio of 1 and 96 dpi.
    const double ratio = settingsStore ? settingsStore->devicePixelRatio : 1.0;
    const int logical = settingsStore ? settingsStore->logicalDpi : 96;
    const int physical = settingsStore ? settingsStore->physicalDpi : 96;
    const QList<QScreen *> screens = QGuiApplication::screens();
    QString text = "<html>";
    text += QString("Primary Screen Logical DPI: %1 (device pixel ratio: %2, scaleDPI: %3)<br>")
                .arg(logical)
                .arg(ratio)
                .arg(scale);
    text += QString("Primary Screen Physical DPI: %1<br>").arg(physical);
    // Screens are numbered from 1, as in the list below. indexOf gives -1 for a screen that is not
    // in the list, which prints as 0.
    text += QString("Screen count: %1 (primary: %2, this window's screen: %3)<br>")
                .arg(screens.size())
                .arg(screens.indexOf(QGuiApplication::primaryScreen()) + 1)
                .arg(screens.indexOf(screen()) + 1);
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen *s = screens[i];
        const QRect g = s->geometry(), a = s->availableGeometry();
        // Each arg call replaces the lowest-numbered marker left, so the calls must keep the order
        // of the numbers, not of the words.
        text += QString("- Screen %1: %2 x %3 (available: %4 x %5), (position: %6, %7), (pixel ratio: %8, dpi "
                        "logical: %9, physical: %10)<br>")
                    .arg(i + 1)
                    .arg(g.width())
                    .arg(g.height())
                    .arg(a.width())
                    .arg(a.height())
                    .arg(g.left())
                    .arg(g.top())
                    .arg(s->devicePixelRatio())
                    .arg(s->logicalDotsPerInch(), 0, 'f', 2)
                    .arg(s->physicalDotsPerInch(), 0, 'f', 2);
    }
    return text + "</html>";
}

void programOptions::scratchpadToggle()
{
    const bool standard = systemTempRadio->isChecked();
    systemTempLabel->setEnabled(standard);
    scratchpadEdit->setEnabled(!standard);
    if (!standard)
        scratchpadEdit->setPath(scratchpadEdit->lineEdit->text(), false, false);
    updateFreeSpace();
}

void programOptions::userDataToggle()
{
    const bool standard = defaultUserFolderRadio->isChecked();
    defaultUserFolderLabel->setEnabled(standard);
    userFolderEdit->setEnabled(!standard);
    if (!standard)
        userFolderEdit->setPath(userFolderEdit->lineEdit->text(), false, false);
}

// Shows free and total space of the folder chosen by the radio buttons, which need not be the
// stored one. A typed folder that is empty or does not exist gives "?" and is not logged.
void programOptions::updateFreeSpace()
{
    QString folder;
    if (systemTempRadio->isChecked())
        folder = systemTempFolder();
    else {
        const QString text = scratchpadEdit->lineEdit->text();
        folder = text.isEmpty() ? QString() : nativeAbsolutePath(text);
        if (folder.isEmpty() || !dirExists(folder)) {
            freeSpaceLabel->setText(tr("Free space") + ": ?");
            return;
        }
    }
    const QString freeText = diskSizeText(diskFreeMB(folder));
    const QString totalText = diskSizeText(diskTotalMB(folder));
    freeSpaceLabel->setText(tr("Free space") + ": " + freeText + " / " + totalText);
    // The temporary byte arrays live until the end of this statement, so the pointers stay valid
    // during the call but must not be kept.
    logMessage("Scratchpad: '%s', free space: %s, total: %s\n", folder.toUtf8().constData(),
               freeText.toUtf8().constData(), totalText.toUtf8().constData());
}

void programOptions::openFolder(const QString &folder)
{
    // An empty folder gives an empty URL, which Qt refuses to open, so an empty path field ends in
    // this message too.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        messageBox(this, mbError, tr("Unable to find '%1'.").arg(folder));
}

void programOptions::showSystemTempSlot()
{
    // The label's text is used as the path, so it must stay the bare folder, without prefix or
    // markup.
    openFolder(systemTempLabel->text());
}

void programOptions::showUserTempSlot()
{
    const QString text = scratchpadEdit->lineEdit->text();
    openFolder(text.isEmpty() ? QString() : nativeAbsolutePath(text));
}

void programOptions::showDefaultUserFolderSlot()
{
    openFolder(defaultUserFolderLabel->text());
}

void programOptions::showUserUserFolderSlot()
{
    const QString text = userFolderEdit->lineEdit->text();
    openFolder(text.isEmpty() ? QString() : nativeAbsolutePath(text));
}

void programOptions::scheduleReset()
{
    styledMessageBox ask(this, mbConfirmation,
                         tr("Do you really want to reset all settings to defaults? <b>LUMETRA MUST BE RESTARTED!</b>"),
                         mbYes | mbNo);
    // Any answer but Yes, including closing the question, leaves the options dialog open and
    // unchanged.
    if (ask.exec() != mbYes)
        return;
    if (settingsStore)
        settingsStore->resetScheduled = true;
    // Ends with its own result instead of closing, so that the caller of exec() can tell a reset
    // from "Ok" and "Cancel".
    done(resetResult);
}

void programOptions::toggleClearExiftoolTempEnable()
{
    clearExiftoolButton->setEnabled(oldExiftoolBox->isChecked());
}

// Removes the leftover exiftool folders one by one, with exiftool stopped during each removal.
// Without a project or its exiftool the list is empty, the loop is skipped and the user sees the
// failure message; a non-empty list therefore means that exiftool is not null.
void programOptions::clearExiftoolTempSlot()
{
    exiftoolDaemon *exiftool = project ? project->exiftool : nullptr;
    const QStringList folders = exiftool ? exiftool->listTempFolders() : QStringList();
    // Needs exactly one restoreOverrideCursor afterwards. The loop leaves a folder only by
    // continue, so the restore is reached; a return added there would leave the busy cursor on.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    int removed = 0;
    for (const QString &folder : folders) {
        // Only a real folder directly inside the scratch pad is removed: a link named "par-..." could
        // point anywhere, and its target is not ours to delete.
        if (!isRemovableExiftoolTempFolder(folder, exiftool->settings.scratchPadPath))
            continue;
        // If exiftool does not stop, the folder is left alone and no restart is attempted.
        if (!exiftool->stop(true))
            continue;
        if (removeDirectory(folder, true))
            ++removed;
        // The restart follows whether or not the removal worked, and running keeps its outcome.
        logMessage("Restarting exiftool...\n");
        exiftool->running = exiftool->start();
        if (!exiftool->running) {
            logMessage("Error! Failed to start exiftool.\n");
            exiftool->reportNotUsable();
        }
    }
    // Restored before the message box, which would otherwise appear under the busy cursor.
    QApplication::restoreOverrideCursor();
    if (removed == 0)
        messageBox(this, mbError, tr("Failed"));
}
