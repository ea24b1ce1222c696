// The "External editor" page: ten editors edited one at a time on a working copy of the store's
// records, chosen in an editable box whose edit field renames the shown editor.
#include "gui/options/programOptions.h"

#include "engine/core/filePaths.h"
#include "gui/ui/pathEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

// Creates the widgets without any editor's values; fillExternalEditors supplies those later. The
// signals are connected last, because the slots reach widgets from all over the page and these
// must exist first.
QWidget *programOptions::buildExternalEditorPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout();

    editorBox = new QComboBox(page);
    editorBox->setEditable(true);
    // Typing only renames the shown editor: never a new item, never a completion.
    editorBox->setInsertPolicy(QComboBox::NoInsert);
    editorBox->setCompleter(nullptr);
    editorEnabledBox = new QCheckBox(tr("Enabled"), page);
    auto *firstRow = new QHBoxLayout();
    firstRow->addWidget(editorBox, 1);
    firstRow->addWidget(editorEnabledBox);
    firstRow->addStretch(2);

    editorPathEdit = new pathEdit(false, true, pathEdit::kindAny, QString(), true);
    editorPathEdit->setParent(page);
    editorArgsEdit = new QLineEdit(page);
    editorArgsEdit->setToolTip(
        "<html>" +
        tr("Command line parameters to be passed to the external editor program. They must be separated with spaces. "
           "The string must contain '%R', it is replaced with the result's file name.") +
        "</html>");
    editorCompressionBox = new QComboBox(page);
    editorCompressionBox->addItems({tr("Uncompressed"), "LZW", "Deflate (ZIP)"});
    editorCompressionBox->setMaximumWidth(scaled(150));
    editorBitDepthBox = new QComboBox(page);
    editorBitDepthBox->addItems({"8 bit", "16 bit"});
    editorBitDepthBox->setMaximumWidth(scaled(100));
    editorDpiBox = new QSpinBox(page);
    editorDpiBox->setRange(10, 9999);
    editorDpiBox->setMaximumWidth(scaled(100));
    editorExifBox = new QCheckBox(tr("Transfer EXIF"), page);
    editorGpsBox = new QCheckBox(tr("Keep geolocation"), page);
    editorGpsBox->setToolTip(
        "<html>" + tr("When turned on, the geolocation tags, if available, are transferred to the output image file.") +
        "</html>");
    editorMakerNotesBox = new QCheckBox(tr("Keep MakerNotes"), page);
    editorMakerNotesBox->setToolTip(
        "<html>" +
        tr("Uncheck to remove MakerNotes. Removing it may be necessary in case of some photos with large segmented "
           "EXIF, otherwise some other software may not be able to read entire EXIF properly (i.e. will not show "
           "location information).") +
        "</html>");
    auto *exifRow = new QHBoxLayout();
    exifRow->addWidget(editorExifBox);
    exifRow->addWidget(editorGpsBox);
    exifRow->addWidget(editorMakerNotesBox);
    exifRow->addStretch();
    editorConvertBox = new QComboBox(page);
    editorConvertBox->addItem(tr("Leave as it is"));
    const char *spaces[] = {"sRGB", "Adobe RGB", "Wide Gamut", "Pro Photo"};
    // The item data is the number kept in convertTo: sRGB 1, Adobe RGB 2, Wide Gamut 3, Pro Photo
    // 4.
    for (int i = 0; i < 4; ++i)
        editorConvertBox->addItem(spaces[i], i + 1);
    auto *convertRow = new QHBoxLayout();
    convertRow->addWidget(editorConvertBox);
    convertRow->addStretch();

    editorPathLabel = new QLabel(tr("Path to executable") + ":", page);
    editorArgsLabel = new QLabel(tr("Parameters") + ":", page);
    editorCompressionLabel = new QLabel(tr("Compression") + ":", page);
    editorBitDepthLabel = new QLabel(tr("Bit depth") + ":", page);
    editorDpiLabel = new QLabel("Dpi:", page);
    editorConvertLabel = new QLabel(tr("Convert to") + ": ", page);

    grid->addWidget(new QLabel(tr("External editor") + ":", page), 0, 0);
    grid->addLayout(firstRow, 0, 1);
    grid->addWidget(editorPathLabel, 1, 0);
    grid->addWidget(editorPathEdit, 1, 1);
    grid->addWidget(editorArgsLabel, 2, 0);
    grid->addWidget(editorArgsEdit, 2, 1);
    grid->addWidget(editorCompressionLabel, 3, 0);
    grid->addWidget(editorCompressionBox, 3, 1);
    grid->addWidget(editorBitDepthLabel, 4, 0);
    grid->addWidget(editorBitDepthBox, 4, 1);
    grid->addWidget(editorDpiLabel, 5, 0);
    grid->addWidget(editorDpiBox, 5, 1);
    grid->addLayout(exifRow, 6, 1);
    grid->addWidget(editorConvertLabel, 7, 0);
    grid->addLayout(convertRow, 7, 1);
    layout->addLayout(grid);
    layout->addStretch();

    connect(editorEnabledBox, &QCheckBox::stateChanged, this, &programOptions::externalEditorToggle);
    connect(editorExifBox, &QCheckBox::stateChanged, this, &programOptions::transferExifToggle);
    connect(editorBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &programOptions::selectExternalEditor);
    // textEdited is sent for typing but not for setText, so the texts that
    // updateExternalEditorNames puts into the field do not come back as a rename.
    connect(editorBox->lineEdit(), &QLineEdit::textEdited, this, &programOptions::renameExternalEditor);
    // A new check box sends no signal for its initial state, so both slots are called by hand to
    // disable the dependent fields. currentEditor is still -1, so no record is touched.
    externalEditorToggle(editorEnabledBox->checkState());
    transferExifToggle(editorExifBox->checkState());
    return page;
}

// Replaces the working copy with the store's records and shows the selected one; edits not yet
// stored are lost. settingsStore must not be null.
void programOptions::fillExternalEditors()
{
    // With -1, storeExternalEditor returns at once when selectExternalEditor runs below. Otherwise
    // the values still in the widgets would overwrite a record just loaded.
    currentEditor = -1;
    {
        // Clearing the box and adding items changes its current index, which would call
        // selectExternalEditor while the records are only partly loaded.
        const QSignalBlocker blocker(editorBox);
        editorBox->clear();
        for (int i = 0; i < 10; ++i) {
            editors[size_t(i)] = settingsStore->externalEditors[size_t(i)];
            editorBox->addItem(QString());
            updateExternalEditorNames(i);
        }
        editorBox->setCurrentIndex(settingsStore->externalEditorSelected);
    }
    // The blocked signal selected nothing, so it is done by hand. With a stored number outside 0
    // to 9, currentEditor stays -1 and the widgets are not written into any record until an editor
    // is chosen.
    const int selected = settingsStore->externalEditorSelected;
    if (selected >= 0 && selected <= 9)
        selectExternalEditor(selected);
}

// Saves the widgets into the record shown so far, then fills them from the new one. Choosing the
// same index again saves and reloads that record.
void programOptions::selectExternalEditor(int index)
{
    if (index < 0 || index > 9)
        return;
    storeExternalEditor();
    // When the call comes from the box, its index has already moved on, so this refreshes the item
    // text of the editor being left and not the edit field.
    updateExternalEditorNames(currentEditor);
    // Must change before the widgets are filled: setChecked below can call externalEditorToggle,
    // which writes the flag into editors[currentEditor]. With the old index, going from an enabled
    // editor to a disabled one would disable the first as well.
    currentEditor = index;
    const externalEditor_t &e = editors[size_t(index)];
    editorEnabledBox->setChecked(e.enabled);
    editorArgsEdit->setText(e.args);
    editorPathEdit->setPath(e.path, true, true);
    // bitDepth counts choices, not bits: 1 is "8 bit" at index 0, 2 is "16 bit" at index 1.
    editorBitDepthBox->setCurrentIndex(e.bitDepth - 1);
    editorCompressionBox->setCurrentIndex(e.compression);
    editorExifBox->setChecked(e.transferExif);
    editorGpsBox->setChecked(e.transferExifGps);
    editorMakerNotesBox->setChecked(e.transferExifMakerNotes);
    // A convertTo of 3 finds "Wide Gamut"; a number without an item falls back to "Leave as it
    // is".
    const int convert = editorConvertBox->findData(e.convertTo);
    editorConvertBox->setCurrentIndex(convert < 0 ? 0 : convert);
    editorDpiBox->setValue(e.dpi);
    // setChecked sends no signal when the box already has that state, so the enabled states and
    // the name field are refreshed here in any case.
    externalEditorToggle(e.enabled ? Qt::Checked : Qt::Unchecked);
}

// Copies the widgets into the working record, not into the store. The name is not read from the
// box, since renameExternalEditor keeps it current while the user types; only the spaces around it
// are removed here.
void programOptions::storeExternalEditor()
{
    if (currentEditor < 0)
        return;
    externalEditor_t &e = editors[size_t(currentEditor)];
    e.name = e.name.trimmed();
    e.enabled = editorEnabledBox->isChecked();
    e.args = editorArgsEdit->text();
    const QString path = editorPathEdit->lineEdit->text();
    e.path = path.isEmpty() ? QString() : nativeAbsolutePath(path);
    e.compression = editorCompressionBox->currentIndex();
    e.bitDepth = editorBitDepthBox->currentIndex() + 1;
    e.convertTo = editorConvertBox->currentData().toInt(); // "Leave as it is" has no data: 0
    e.dpi = editorDpiBox->value();
    e.transferExif = editorExifBox->isChecked();
    e.transferExifGps = editorGpsBox->isChecked();
    e.transferExifMakerNotes = editorMakerNotesBox->isChecked();
}

void programOptions::renameExternalEditor(const QString &text)
{
    if (currentEditor < 0)
        return;
    editors[size_t(currentEditor)].name = text;
    updateExternalEditorNames(currentEditor);
}

// Sets the item's label and, for the shown editor, keeps the edit field in step. A nameless record
// at index 2 is listed as "External editor 3"; a disabled one gets the suffix.
void programOptions::updateExternalEditorNames(int index)
{
    if (index < 0 || index >= editorBox->count())
        return;
    const externalEditor_t &e = editors[size_t(index)];
    const QString defaultLabel = tr("External editor %1").arg(index + 1);
    QString label = e.name.trimmed().isEmpty() ? defaultLabel : e.name.trimmed();
    if (!e.enabled)
        label += " " + tr("<disabled>");
    {
        // QComboBox copies a changed current item into its edit field. Blocking the model's signal
        // prevents this; otherwise typing "Photo " would at once lose the space, as the label is
        // trimmed, and a second word could not be added.
        const QSignalBlocker blocker(editorBox->model());
        editorBox->setItemText(index, label);
    }
    if (index == currentEditor && index == editorBox->currentIndex()) {
        QLineEdit *edit = editorBox->lineEdit();
        edit->setPlaceholderText(defaultLabel);
        // An enabled editor shows its untrimmed name, so an emptied field stays empty over the
        // placeholder; a disabled one shows the label with its suffix.
        const QString text = e.enabled ? e.name : label;
        // setText moves the cursor to the end, so it is skipped when the text already matches, as
        // it does after a typed character.
        if (edit->text() != text)
            edit->setText(text);
    }
}

void programOptions::externalEditorToggle(int state)
{
    const bool on = state != 0;
    editorBox->lineEdit()->setReadOnly(!on);
    if (currentEditor >= 0)
        editors[size_t(currentEditor)].enabled = on;
    for (QWidget *w : std::initializer_list<QWidget *>{editorPathEdit, editorArgsLabel, editorArgsEdit, editorExifBox,
                                                       editorConvertLabel, editorConvertBox, editorDpiLabel,
                                                       editorDpiBox, editorCompressionBox, editorBitDepthBox,
                                                       editorPathLabel, editorCompressionLabel, editorBitDepthLabel})
        w->setEnabled(on);
    // These two depend on the EXIF box as well as on the editor, so they are not in the list
    // above.
    editorGpsBox->setEnabled(on && editorExifBox->isChecked());
    editorMakerNotesBox->setEnabled(on && editorExifBox->isChecked());
    // The label depends on the flag just stored. With currentEditor at -1 the call does nothing.
    updateExternalEditorNames(currentEditor);
}

// Takes both conditions from the EXIF box, which is itself enabled only along with the editor.
// Loading a disabled editor whose EXIF flag is set therefore leaves the two dependent boxes
// disabled.
void programOptions::transferExifToggle(int state)
{
    Q_UNUSED(state)
    const bool on = editorExifBox->isEnabled() && editorExifBox->isChecked();
    editorGpsBox->setEnabled(on);
    editorMakerNotesBox->setEnabled(on);
}
