/*
 * Lays out a modal dialog whose widgets are also its result: nothing is copied out on accept, so
 * the choices have to be read from the public pointers while the dialog exists. The constructor
 * builds the rows from top to bottom, connects the signals and then calls setDefault once, so that
 * template and start number agree before the first show. Later calls of setDefault come from the
 * name field.
 */
#include "gui/batch/taskRenamer.h"

#include "engine/batch/taskNaming.h"
#include "gui/core/skin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

taskRenamer::taskRenamer(QWidget *parent) : styledDialog(parent, false, false, true, true, true)
{
    const double s = uiScale();
    setTitle(tr("Rename multiple tasks"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *scope = new QHBoxLayout();
    allRadio = new QRadioButton(tr("All"), this);
    selectedRadio = new QRadioButton(tr("Selected"), this);
    // Radio buttons with the same parent exclude each other, so no button group is needed and
    // picking one clears the other.
    allRadio->setChecked(true);
    scope->addWidget(allRadio);
    scope->addWidget(selectedRadio);
    scope->addStretch();
    layout->addLayout(scope);

    auto *nameRow = new QHBoxLayout();
    nameRow->addWidget(new QLabel(tr("New name") + ":", this));
    nameEdit = new QLineEdit(this);
    nameEdit->setMinimumWidth(int(200 * s));
    nameRow->addWidget(nameEdit);
    layout->addLayout(nameRow);

    auto *startRow = new QHBoxLayout();
    startRow->addWidget(new QLabel(tr("Starting ordinal number") + ":", this));
    startNumber = new QSpinBox(this);
    // A spin box stops at 99 unless its range is widened.
    startNumber->setRange(0, 999999);
    startNumber->setValue(1);
    startRow->addWidget(startNumber);
    startRow->addStretch();
    layout->addLayout(startRow);

    layout->addSpacing(int(20 * s));
    helpLabel = new QLabel(this);
    helpLabel->setTextFormat(Qt::RichText);
    // tr gets no count here, so Qt leaves the "%n" of "%nI" in the text as it stands.
    helpLabel->setText(
        tr("<html>%X  - current task name<br>%I  - ordinal number of the task<br>%nI - ordinal number of "
           "the task (where 'n' is minimum number of digits: 2..6)<br>%F  - list of file names, "
           "separated with '_'<br>%C  - common part of the input file names<br>%L  - list of uncommon "
           "parts of input file names, separated with '_'<br>%0  - middle exposed photo file "
           "name<br>%N  - number of input photos (3 digits)<br>%E  - input file extension<br></html>"));
    helpLabel->setEnabled(false);
    layout->addWidget(helpLabel);
    layout->addSpacing(int(10 * s));

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    okButton = new QPushButton("Ok", this);
    okButton->setStyleSheet("QWidget { font: bold; }");
    cancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // editingFinished comes on Return and on loss of focus, not on each keystroke, so the field
    // may stand empty while the user types.
    connect(nameEdit, &QLineEdit::editingFinished, this, &taskRenamer::setDefault);
    setDefault();
}

void taskRenamer::setDefault()
{
    // setText does not emit editingFinished, so the slot does not call itself again. A template of
    // blanks is not empty and is kept.
    if (nameEdit->text().isEmpty())
        nameEdit->setText(defaultRenameTemplate);
    // The field is read again, so a default filled in just above is judged too.
    startNumber->setEnabled(renameTemplateHasOrdinal(nameEdit->text()));
}
