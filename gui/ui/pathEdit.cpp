/*
 * Joins a line edit, a browse button and optional extras into one path field; typing, dialogs and
 * the recent list all feed setPath. That method makes the text absolute, checks folder, suffix and
 * existence, asks the user where needed, shows the result through the error property and emits
 * changed on success. Typing gets there through validatePath, whose checking flag stops a message
 * box from starting a second check. attachLastPathMenu swaps the plain browse click for a menu and
 * turns on the remembering of accepted paths.
 */
#include "gui/ui/pathEdit.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/input/calibrationFrames.h"
#include "gui/core/skin.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/styledMessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace
{

QFileDialog::Options dialogOptions()
{
    return settingsStore ? QFileDialog::Options(settingsStore->fileDialogOptions) : QFileDialog::Options();
}

void refreshStyle(QWidget *widget)
{
    // Qt evaluates the property selectors of a style sheet at polish time, so a changed error
    // property shows only after this.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// The checks lower-case a file's suffix before looking it up here, so entries must be lower case.
// A kind not listed gets an empty list.
QStringList pathEdit::suffixesOf(int kind)
{
    switch (kind) {
    case kindSettings:
        return {"lmsx"};
    case kindHdr:
        return {"exr", "hdr", "tif", "tiff"};
    case kindPng:
        return {"png"};
    case kindRaw:
        return rawFileSuffixes();
    case kindTiffFitsPgmRaw:
        return calibrationFrameSuffixes(false);
    case kindTiffFits:
        return calibrationFrameSuffixes(true);
    case kindTiff16:
        return {"tif", "tiff"};
    default:
        return {};
    }
}

pathEdit::pathEdit(bool folderMode, bool mustExist, int kind, const QString &specialPath, bool required)
    : folderMode(folderMode), mustExist(mustExist), kind(kind), required(required), specialPath(specialPath)
{
    pngFilter = QStringLiteral("PNG (*.png)");
    tiffFitsFilter = QStringLiteral(" (*.tif *.tiff *.fit *.fts *.fits);;TIFF 8/16/32-bit (*.tif *.tiff);;FITS (*.fts "
                                    "*.fit *.fits)");
    tiffFitsPgmRawFilter = QStringLiteral(
        " (*.tif *.tiff *.fit *.fts *.fits *.pgm *.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf *.gpr *.dng "
        "*.pef *.arw *.dcr *.kdc *.srf *.sr2 *.raf *.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw);;TIFF 8/16/32-bit (*.tif "
        "*.tiff);;FITS (*.fts *.fit *.fits);;PGM (*.pgm);;Canon RAW (*.crw *.cr2 *.cr3);;Nikon RAW (*.nef *.nrw);;Fuji "
        "RAW (*.raf);;Olympus RAW (*.orf);;Sony RAW (*.srf *.sr2 *.arw);;Samsung RAW (*.srw);;Pentax RAW "
        "(*.pef);;Minolta "
        "RAW (*.mrw *.mdc);;Kodak RAW (*.dcr *.dcs *.kdc);;Leica RAW (*.raw *.dng);;Sigma RAW (*.x3f);;Hasselblad RAW "
        "(*.3fr);;Epson RAW (*.erf);;Panasonic RAW (*.raw *.rw2 *.rwl);;GoPro RAW(*.gpr);;Adobe Digital Negative "
        "(*.dng);;");
    exrFilter = QStringLiteral("OpenEXR (*.exr)");
    hdrFilter = QStringLiteral("Radiance RGBE (*.hdr)");
    tiff16Filter = QStringLiteral("16-bit TIFF (*.tif)");
    tiff32Filter = QStringLiteral("32-bit TIFF (*.tif)");
    settingsFilter = tr("Lumetra settings") + QStringLiteral(" (*.lmsx)");
    rawFilter = QStringLiteral(
        " (*.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf *.gpr *.dng *.pef *.arw *.dcr *.kdc *.srf *.sr2 *.raf "
        "*.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw);;Canon RAW (*.crw *.cr2 *.cr3);;Nikon RAW (*.nef *.nrw);;Fuji RAW "
        "(*.raf);;Olympus RAW (*.orf);;Sony RAW (*.srf *.sr2 *.arw);;Samsung RAW (*.srw);;Pentax RAW (*.pef);;Minolta "
        "RAW (*.mrw *.mdc);;Kodak RAW (*.dcr *.dcs *.kdc);;Leica RAW (*.raw *.dng);;Sigma RAW (*.x3f);;Hasselblad RAW "
        "(*.3fr);;Epson RAW (*.erf);;Panasonic RAW (*.raw *.rw2 *.rwl);;GoPro RAW(*.gpr);;Adobe Digital Negative "
        "(*.dng);;");

    // setPath enforces suffixes while fileFilter only shapes the dialogs, so a new kind needs an
    // entry in suffixesOf and in this switch.
    suffixes = suffixesOf(kind);
    switch (kind) {
    case kindSettings:
        fileFilter = settingsFilter;
        break;
    case kindHdr:
        fileFilter = exrFilter + ";;" + hdrFilter + ";;" + tiff32Filter;
        break;
    case kindPng:
        fileFilter = pngFilter;
        break;
    case kindRaw:
        fileFilter = rawFilter;
        break;
    case kindTiffFitsPgmRaw:
        fileFilter = tiffFitsPgmRawFilter;
        break;
    case kindTiffFits:
        fileFilter = tiffFitsFilter;
        break;
    case kindTiff16:
        fileFilter = tiff16Filter;
        break;
    default:
        break;
    }

    const int buttonWidth = int(30 * uiScale());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The widgets are created without a parent; adding them to the layout of this widget makes
    // them its children, which Qt deletes with it.
    lineEdit = new QLineEdit;
    layout->addWidget(lineEdit);
    lineEdit->installEventFilter(this);
    pbBrowse = new QPushButton(QStringLiteral("..."));
    pbBrowse->setFixedSize(buttonWidth, lineEdit->sizeHint().height());
    layout->addWidget(pbBrowse);
    // Only a settings field with a special path gets the extra button, which opens the dialog at
    // that path.
    if (kind == kindSettings && !specialPath.isEmpty()) {
        auto *pbSpecial = new QPushButton;
        pbSpecial->setIcon(tintedIcon(QStringLiteral(":/resources/user.png"), QColor(128, 128, 128), 0));
        pbSpecial->setFixedSize(24, pbBrowse->sizeHint().height());
        pbSpecial->setToolTip(tr("User presets"));
        connect(pbSpecial, &QPushButton::clicked, this, &pathEdit::browseSpecial);
        layout->addWidget(pbSpecial);
    }

    // One report per finished edit: the check reports an accepted path itself, a refused one is
    // reported here. A box of a running check takes the focus and ends the edit again; that check
    // answers for the text.
    connect(lineEdit, &QLineEdit::editingFinished, this, [this] {
        if (checking)
            return;
        if (!validatePath())
            emit changed();
    });
    connect(pbBrowse, &QPushButton::clicked, this, [this] { browse(); });

    lineEdit->setProperty("error", required);
    refreshStyle(lineEdit);
}

bool pathEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Return ends the edit in the field and goes no further; passed on, it would also press the
    // dialog's default button and close the dialog over the path just typed and its messages. The
    // field handles it here, since the finished edit may disable the field (a refused calibration
    // frame unticks its option) and a disabled field would pass the key on to the dialog.
    if (watched == lineEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A direct call of event skips the event filters, so the key does not come back here
            // as a sent event would.
            static_cast<QObject *>(lineEdit)->event(event);
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void pathEdit::setError(bool error)
{
    lineEdit->setProperty("error", error);
    refreshStyle(lineEdit);
}

// False also comes back for a call made during a running check, so false alone does not prove the
// path bad.
bool pathEdit::validatePath(bool dontCheck, bool silent)
{
    // A question box takes the focus from the line edit, which then reports editingFinished again;
    // the check already running answers for that text.
    if (checking)
        return false;
    checking = true;
    const bool valid = setPath(lineEdit->text(), dontCheck, silent);
    checking = false;
    return valid;
}

// Returns true only for an accepted path and, unless silent, emits changed only then; a caller
// that wants a refusal reported must do so itself, as the editingFinished handler does. A refused
// path stays in the field, marked as an error.
bool pathEdit::setPath(const QString &path, bool dontCheck, bool silent)
{
    lineEdit->setText(nativeAbsolutePath(path));
    setError(path.isEmpty() && required);
    if (path.isEmpty()) {
        lineEdit->clear();
        return false;
    }
    // dontCheck takes the path as it is: the mark is off, nothing is asked and the recent list is
    // not touched.
    if (dontCheck) {
        if (!silent)
            emit changed();
        return true;
    }

    const QString text = lineEdit->text();
    const QString folder = folderMode ? text : dirOfPath(text);
    // Marked up front so that each refusal below leaves the field in error; only reaching the end
    // takes the mark off.
    setError(true);
    if (!dirExists(folder)) {
        if (mustExist)
            return false;
        styledMessageBox ask(this, mbConfirmation, tr("The directory doesn't exist! Do you want to create it?"),
                             mbYes | mbNo);
        if (ask.exec() != mbYes)
            return false;
        // mkdir makes one level only: for /a/b/c with /a/b absent it fails and the error box
        // follows.
        if (!QDir().mkdir(folder)) {
            styledMessageBox error(this, mbError, tr("The directory cannot be created!"), mbOk);
            error.exec();
            return false;
        }
    }

    if (!folderMode) {
        // Judged on the path as given: the absolute form drops a trailing separator.
        const QString name = fileNameOfPath(path);
        const QString suffix = fileSuffix(name).toLower();
        // With kindPng, shot.PNG passes as png and shot.jpg is refused; kindAny skips the suffix
        // test but still needs a name.
        if (name.isEmpty() || (kind != kindAny && !suffixes.contains(suffix))) {
            styledMessageBox error(this, mbError, tr("Not a valid file name or file type."), mbOk);
            error.exec();
            return false;
        }
        if (mustExist) {
            if (!QFileInfo(text).isFile()) {
                styledMessageBox error(this, mbError, tr("File does not exist."), mbOk);
                error.exec();
                return false;
            }
        } else if (QFileInfo::exists(text)) {
            // The save dialog is told to leave out its own overwrite question, so this one serves
            // typed and chosen names alike.
            styledMessageBox ask(this, mbConfirmation, tr("File already exists. Do you want to replace it?"),
                                 mbYes | mbNo);
            if (ask.exec() == mbNo)
                return false;
        }
    }

    lineEdit->setText(nativeAbsolutePath(lineEdit->text()));
    setError(false);
    if (recentList) {
        // A save path is remembered by its folder, so /out/a.png adds /out; folders and files to
        // open are remembered in full.
        const QString remembered = folderMode || mustExist ? lineEdit->text() : dirOfPath(lineEdit->text());
        addRecentPath(*recentList, QStringList{remembered});
    }
    if (!silent)
        emit changed();
    return true;
}

QString pathEdit::validatedPath(bool dontCheck)
{
    if (!setPath(lineEdit->text(), dontCheck, false))
        return QString();
    return nativeAbsolutePath(lineEdit->text());
}

void pathEdit::browse(bool useSpecial, const QString &startPath)
{
    // The suffix in the field preselects the dialog's filter, so a.hdr opens on the Radiance
    // entry; a suffix not listed here leaves the choice to the dialog.
    const QString suffix = fileSuffix(lineEdit->text()).toLower();
    QString selectedFilter;
    if (suffix == QLatin1String("exr"))
        selectedFilter = exrFilter;
    else if (suffix == QLatin1String("hdr"))
        selectedFilter = hdrFilter;
    else if (suffix == QLatin1String("tif"))
        selectedFilter = tiff32Filter;
    else if (suffix == QLatin1String("lmsx"))
        selectedFilter = settingsFilter;

    // Later lines override earlier ones: the special path beats startPath, which beats the field's
    // text, and defaultFolder serves an empty field.
    QString start = lineEdit->text().isEmpty() ? defaultFolder : lineEdit->text();
    if (!startPath.isEmpty())
        start = startPath;
    if (useSpecial)
        start = specialPath;

    QString chosen;
    if (folderMode)
        chosen = QFileDialog::getExistingDirectory(nullptr, tr("Select directory"), start,
                                                   dialogOptions() | QFileDialog::ShowDirsOnly);
    else if (mustExist)
        chosen = QFileDialog::getOpenFileName(nullptr, tr("Select file"), start, fileFilter, &selectedFilter,
                                              dialogOptions());
    else
        chosen = QFileDialog::getSaveFileName(nullptr, tr("Select file"), start, fileFilter, &selectedFilter,
                                              dialogOptions() | QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog returns an empty string, and the field keeps its text.
    if (chosen.isEmpty())
        return;
    lineEdit->setText(nativeAbsolutePath(chosen));
    setPath(lineEdit->text(), false, false);
}

void pathEdit::browseSpecial()
{
    browse(true, QString());
}

LastPathMenu *pathEdit::attachLastPathMenu(recentPathList_t *list, bool keepFileName)
{
    // Only the pointer is kept, so the list must outlive this field; setPath adds accepted paths
    // through it.
    recentList = list;
    this->keepFileName = keepFileName;
    auto *menu = new LastPathMenu(this, list, !folderMode && mustExist);
    // Passes a group only when each of its paths has a suffix of this kind; one foreign file
    // rejects the whole group, and an empty group passes.
    menu->entryFilter = [this](const QStringList &group) {
        if (kind == kindAny)
            return true;
        for (const QString &path : group)
            if (!suffixes.contains(fileSuffix(path).toLower()))
                return false;
        return true;
    };
    pbBrowse->setText(tr("Browse"));
    // The constructor fixed the width for three dots; both limits are lifted so that the longer
    // text fits.
    pbBrowse->setMinimumWidth(0);
    pbBrowse->setMaximumWidth(16777215);
    pbBrowse->setMenu(menu);
    // The click must no longer call browse, since the dialog is now reached through
    // menuPathSelected.
    disconnect(pbBrowse, &QPushButton::clicked, this, nullptr);
    connect(menu, &LastPathMenu::pathSelected, this, &pathEdit::menuPathSelected);
    return menu;
}

// An empty list stands for browsing instead of a remembered path. With keepFileName a picked
// folder replaces only the folder part: /a/x.exr with /b chosen becomes /b/x.exr.
void pathEdit::menuPathSelected(const QStringList &list)
{
    if (keepFileName && !lineEdit->text().isEmpty()) {
        const QString name = fileNameOfPath(lineEdit->text());
        QString folder;
        if (!list.isEmpty())
            folder = list.first();
        else
            folder = QFileDialog::getExistingDirectory(nullptr, tr("Select directory"), dirOfPath(lineEdit->text()),
                                                       dialogOptions() | QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            setPath(QDir(folder).filePath(name), false, false);
        return;
    }
    if (list.isEmpty()) {
        browse(false, QString());
        return;
    }
    const QString first = list.first();
    // A folder for a folder field or an existing file is taken directly; anything else, such as
    // the remembered folder of a save path, becomes the starting point of the dialog.
    if (folderMode || QFileInfo(first).isFile())
        setPath(first, false, false);
    else
        browse(false, first);
}
