/*
 * Offers one choice out of three source buttons and a manual step list, and keeps them mutually
 * exclusive. A user's click or list selection enters a slot, which silently resets the other
 * controls and then emits one signal for the owner. Changes made in code go through blockAll,
 * since otherwise each reset would come back through the slots as a new choice.
 */
#include "gui/hdr/EVselection.h"

#include "engine/hdr/exposureValues.h"
#include "gui/core/tintedIcon.h"
#include "gui/ui/myQComboBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

EVselection::EVselection(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("EV:"), this));

    exifButton = new QPushButton(tr("EXIF"), this);
    exifButton->setCheckable(true);
    aebButton = new QPushButton(tr("EXIF (AEB EV)"), this);
    aebButton->setCheckable(true);
    autoButton = new QPushButton(this);
    autoButton->setIcon(grayTintedIcon(":/resources/robot.png"));
    autoButton->setToolTip(tr("Auto"));
    autoButton->setCheckable(true);

    stepCombo = new myQComboBox();
    stepCombo->setParent(this);
    stepCombo->checkedStyle = true;
    stepCombo->addItem("-");
    stepCombo->addItem("0.00");
    // Each round adds four entries after the two fixed ones, so index 2 is 0.33, index 5 is 1,
    // index 7 is 1.5 and the last, 25, is 6. manualStep takes these indexes, so the order must not
    // change alone.
    for (int i = 0; i <= 5; ++i) {
        for (double fraction : {0.33, 0.5, 0.67})
            stepCombo->addItem(QString::number(i + fraction, 'g', 6));
        stepCombo->addItem(QString::number(i + 1));
    }

    const int height = exifButton->sizeHint().height();
    stepCombo->setFixedHeight(height);
    autoButton->setFixedHeight(height);

    row->addWidget(exifButton);
    row->addWidget(aebButton);
    row->addWidget(autoButton);
    row->addWidget(stepCombo);

    // The combo marks a manual choice before anyone else hears of the change.
    connect(stepCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), stepCombo,
            &myQComboBox::currentIndexChangedSlot);
    // Connected after the list is filled: the first addItem moves the index from -1 to 0, which
    // would otherwise run manualSelectSlot.
    connect(exifButton, &QPushButton::toggled, this, &EVselection::setFromExifSlot);
    connect(aebButton, &QPushButton::toggled, this, &EVselection::setFromExifAEBslot);
    connect(stepCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &EVselection::manualSelectSlot);
    connect(autoButton, &QPushButton::toggled, this, &EVselection::setAutoSlot);
}

double EVselection::manualStep(int index)
{
    return manualEvStep(index);
}

// Blocking is a flag, not a count: an inner blockAll(false) also ends an outer block, so calls
// must not be nested.
void EVselection::blockAll(bool block)
{
    stepCombo->blockSignals(block);
    exifButton->blockSignals(block);
    aebButton->blockSignals(block);
    autoButton->blockSignals(block);
}

// Returns true only when the button was switched on, which is when the caller may emit its signal.
bool EVselection::sourceButtonClicked(QPushButton *button, bool checked)
{
    if (!checked) {
        // A source cannot be switched off by clicking it again: the choice stays.
        button->blockSignals(true);
        button->setChecked(true);
        button->blockSignals(false);
        return false;
    }
    blockAll(true);
    // With its signals blocked the combo's own slot does not run, so the mark is cleared here;
    // polishing again makes the style re-read the property.
    if (stepCombo->checkedStyle) {
        stepCombo->setProperty("checked", false);
        stepCombo->style()->unpolish(stepCombo);
        stepCombo->style()->polish(stepCombo);
    }
    stepCombo->setCurrentIndex(0);
    for (QPushButton *b : {exifButton, aebButton, autoButton})
        b->setChecked(b == button);
    blockAll(false);
    return true;
}

void EVselection::setFromExifSlot(bool checked)
{
    if (sourceButtonClicked(exifButton, checked))
        emit EVsetFromExif();
}

void EVselection::setFromExifAEBslot(bool checked)
{
    if (sourceButtonClicked(aebButton, checked))
        emit EVsetFromExifAEB();
}

void EVselection::setAutoSlot(bool checked)
{
    if (sourceButtonClicked(autoButton, checked))
        emit EVauto();
}

void EVselection::manualSelectSlot(int index)
{
    // "0.00" is index 1 and so counts as a manual choice; only "-" leads back to a source button.
    if (index > 0) {
        blockAll(true);
        for (QPushButton *b : {exifButton, aebButton, autoButton})
            b->setChecked(false);
        blockAll(false);
        emit EVmanualSelect(index);
        return;
    }
    for (QPushButton *b : {exifButton, aebButton, autoButton})
        if (b->isEnabled()) {
            // Signals are left on here, so the button's own slot runs and reports the source. With
            // no button enabled, nothing is reported.
            b->setChecked(true);
            return;
        }
}

void EVselection::setEvSelectionState(int index, bool aeb, bool automatic, bool none)
{
    blockAll(true);
    stepCombo->setCheckedIndex(index);
    for (QPushButton *b : {exifButton, aebButton, autoButton})
        b->setChecked(false);
    if (index == 0) {
        QPushButton *chosen = automatic ? autoButton : aeb ? aebButton : exifButton;
        chosen->setChecked(!none);
    }
    blockAll(false);
}
