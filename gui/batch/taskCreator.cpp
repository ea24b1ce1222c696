/*
 * Builds the dialog that asks how files are split into tasks, and answers which grouping is
 * chosen. The constructor creates the widgets, connects them and only then puts in the stored
 * values; from there on a change of radio button enables just the fields its mode uses. Ok and
 * Cancel merely end the dialog: nothing here writes the choices to the settings or restores
 * earlier ones, so the caller reads the widgets.
 */
#include "gui/batch/taskCreator.h"

#include "engine/batch/taskGrouping.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/ui/pathEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

taskCreator::taskCreator(QWidget *parent) : styledDialog(parent, false, false, true, true, true)
{
    const double s = uiScale();
    setTitle(tr("Auto create tasks"));
    setModal(true);
    const batchSettings_t defaults;
    // Without a settings store this refers to the local defaults, so it must not be kept beyond
    // the constructor.
    const batchSettings_t &stored = settingsStore ? settingsStore->batch : defaults;
    auto *layout = new QVBoxLayout(this);

    folderRow = new QWidget(this);
    auto *grid = new QGridLayout(folderRow);
    grid->setContentsMargins(0, 0, 0, 0);
    folderLabel = new QLabel(tr("Source folder") + ": ", folderRow);
    // Made without a parent; adding it to the grid gives it to folderRow, so hiding that row hides
    // it too.
    folderEdit = new pathEdit(true, true, pathEdit::kindAny, QString(), false);
    folderEdit->setMinimumWidth(int(480 * s));
    if (settingsStore)
        folderEdit->attachLastPathMenu(&settingsStore->batch.taskLastPaths, false);
    includeSubfolders = new QCheckBox(tr("Include subfolders"), folderRow);
    includeSubfolders->setChecked(stored.autoCreateIncludeSubfolders);
    grid->addWidget(folderLabel, 0, 0);
    grid->addWidget(folderEdit, 0, 1);
    grid->addWidget(includeSubfolders, 1, 1);
    layout->addWidget(folderRow);

    optionsGroup = new QGroupBox(tr("Options"), this);
    auto *options = new QVBoxLayout(optionsGroup);
    // The three radio buttons exclude each other because they share optionsGroup as parent. The
    // rows they sit in are layouts only; another parent for one of them would let two be checked
    // at once.
    singleRadio = new QRadioButton(tr("Each task is a single image file (LDR enhancement)"), optionsGroup);
    options->addWidget(singleRadio);
    auto *fixedRow = new QHBoxLayout();
    fixedRadio = new QRadioButton(tr("Each task consists of fixed number of photos") + ": ", optionsGroup);
    fixedCount = new QSpinBox(optionsGroup);
    fixedCount->setRange(2, 200);
    fixedCount->setFixedWidth(int(50 * s));
    fixedRow->addWidget(fixedRadio);
    fixedRow->addWidget(fixedCount);
    fixedRow->addStretch();
    options->addLayout(fixedRow);
    automaticRadio = new QRadioButton(tr("Automatic"), optionsGroup);
    options->addWidget(automaticRadio);
    // Takes the pointers by reference so that the members themselves are set.
    // taskCreateOptionToggled uses these widgets without a null check, so they must exist before a
    // radio button is first checked.
    auto indented = [&](QLabel *&label, QSpinBox *&box, const QString &text, int low, int high) {
        auto *row = new QHBoxLayout();
        row->addSpacing(int(25 * s));
        label = new QLabel(text + ": ", optionsGroup);
        box = new QSpinBox(optionsGroup);
        box->setRange(low, high);
        box->setFixedWidth(int(50 * s));
        row->addWidget(label);
        row->addWidget(box);
        row->addStretch();
        options->addLayout(row);
    };
    indented(minLabel, minCount, tr("Minimum number of photos"), 1, 199);
    indented(maxLabel, maxCount, tr("Maximum number of photos"), 2, 200);
    indented(secLabel, maxSecDiff, tr("Maximum time difference (sec)"), 1, 120);
    auto *aebRow = new QHBoxLayout();
    aebRow->addSpacing(int(25 * s));
    aebOnly = new QCheckBox(tr("AEB sequences only"), optionsGroup);
    aebRow->addWidget(aebOnly);
    aebRow->addStretch();
    options->addLayout(aebRow);
    layout->addWidget(optionsGroup);

    filterGroup = new QGroupBox(tr("File filter"), this);
    auto *filterRow = new QHBoxLayout(filterGroup);
    filterRow->addWidget(new QLabel(tr("Search for") + ": ", filterGroup));
    filterCombo = new QComboBox(filterGroup);
    filterCombo->setMinimumWidth(int(90 * s));
    filterCombo->setMaximumWidth(int(140 * s));
    const struct {
        const char *text;
        int kind;
    } filters[] = {{"RAW", 4},  {"JPEG", 0}, {"JPEG XL", 13}, {"HEIC", 10}, {"JPEG 2000", 9}, {"AVIF", 12},
                   {"TIFF", 1}, {"PNG", 3},  {"FITS", 5},     {"HDR", 6},   {"EXR", 7}};
    // The kind travels as item data, so entries can be reordered without touching stored values.
    filterCombo->addItem(tr("All files"), -1);
    for (const auto &f : filters)
        filterCombo->addItem(f.text, f.kind);
    // findData gives -1 for a kind that is not listed, and max turns that into entry 0, All files:
    // a stored 10 selects entry 4, HEIC, a stored 2 selects entry 0.
    filterCombo->setCurrentIndex(std::max(0, filterCombo->findData(stored.autoCreateFilter)));
    filterRow->addWidget(filterCombo);
    filterRow->addStretch();
    layout->addWidget(filterGroup);

    auto *last = new QHBoxLayout();
    ordinalPrefix = new QCheckBox(tr("Add ordinal number as prefix"), this);
    last->addWidget(ordinalPrefix);
    last->addStretch();
    okButton = new QPushButton("Ok", this);
    okButton->setStyleSheet("QWidget { font: bold; }");
    cancelButton = new QPushButton(tr("Cancel"), this);
    last->addWidget(okButton);
    last->addWidget(cancelButton);
    layout->addLayout(last);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Connected before the stored values go in, so that the first check already applies the rule.
    for (QRadioButton *radio : {singleRadio, fixedRadio, automaticRadio})
        connect(radio, &QRadioButton::toggled, this, &taskCreator::taskCreateOptionToggled);
    // The spin boxes clamp to the ranges set above, so a stored fixed count of 1 shows as 2.
    fixedCount->setValue(stored.autoCreateFixedCount);
    minCount->setValue(stored.autoCreateAutomaticMinCount);
    maxCount->setValue(stored.autoCreateAutomaticMaxCount);
    maxSecDiff->setValue(stored.autoCreateAutomaticMaxSecDiff);
    aebOnly->setChecked(stored.autoCreateAutomaticAeb);
    // If several flags are stored, the last one set wins, since checking a button unchecks the
    // others. If none is, no button changes, taskCreateOptionToggled does not run and mode()
    // returns groupingNone.
    singleRadio->setChecked(stored.autoCreateLdr);
    fixedRadio->setChecked(stored.autoCreateFixed);
    automaticRadio->setChecked(stored.autoCreateAutomatic);
}

int taskCreator::mode() const
{
    if (singleRadio->isChecked())
        return groupingSingle;
    if (fixedRadio->isChecked())
        return groupingFixed;
    if (automaticRadio->isChecked())
        return groupingAutomatic;
    return groupingNone;
}

void taskCreator::taskCreateOptionToggled(bool checked)
{
    // A switch from one mode to another calls this twice, for the button that loses its check and
    // the one that gains it, so the state is read from the buttons and not from the argument.
    Q_UNUSED(checked)
    fixedCount->setEnabled(fixedRadio->isChecked());
    const bool automatic = automaticRadio->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{minLabel, maxLabel, secLabel, minCount, maxCount, maxSecDiff, aebOnly})
        w->setEnabled(automatic);
}
