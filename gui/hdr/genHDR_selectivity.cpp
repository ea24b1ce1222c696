/*
 * Lets the user choose how True HDR weights its exposures and how many extreme values are left
 * out. The merge method arrives through setMethod(), and together with the chosen weighting it
 * decides which of the two rows is shown. A change in the combo box or a spin box first updates
 * that visibility and then goes out as changed(). The values stay in the widgets, where the owner
 * reads and sets them directly.
 */
#include "gui/hdr/genHDR_selectivity.h"

#include "gui/core/skin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

genHDR_selectivity::genHDR_selectivity(QWidget *parent) : QGroupBox(tr("Selectivity"), parent)
{
    auto *column = new QVBoxLayout(this);

    comboHolder = new QWidget(this);
    auto *comboRow = new QHBoxLayout(comboHolder);
    comboRow->setContentsMargins(0, 0, 0, 0);
    selectivityCombo = new QComboBox(comboHolder);
    const QString names[4] = {tr("None"), tr("Cut off over and under exposures"), tr("Balanced"),
                              tr("Get best exposed")};
    // The position in this list is the value itself: generateHDR::settings() passes the combo
    // index on as the selectivity, so reordering the names would change what a stored number
    // means.
    for (const QString &name : names)
        selectivityCombo->addItem(name);
    selectivityCombo->setToolTip(
        "<html>" + names[0] + ": " + tr("All pixels have equal weight.") + "<br>" + names[1] + ": " +
        tr("Most of pixels have the same weight, but the most underexposed and overexposed are cut off.") + "<br>" +
        names[2] + " (" + tr("default") +
        ") : " + tr("Better exposed pixels have higher weight. Some over or underexposures are rejected.") + "<br>" +
        names[3] + ": " + tr("Favours brighter pixels.") + "<br>" + "</html>");
    comboRow->addWidget(selectivityCombo);
    column->addWidget(comboHolder);

    rejectHolder = new QWidget(this);
    rejectHolder->setProperty("holder", "true");
    rejectHolder->setStyleSheet("QWidget[holder=\"true\"] {background-color: transparent;};");
    auto *rejectRow = new QHBoxLayout(rejectHolder);
    rejectRow->setContentsMargins(0, 0, 0, 0);
    const double s = uiScale();
    rejectRow->setSpacing(int(10 * s));
    rejectBrightest = new QSpinBox(rejectHolder);
    rejectDarkest = new QSpinBox(rejectHolder);
    const QString second =
        "<br><br>" +
        tr("The feature is useful mainly when processing deep sky photos to get rid of artifacts caused by "
           "satellites or airplanes, but it also rejects hot pixels as well as possible dark holes caused "
           "by dark frame subtraction.");
    rejectBrightest->setToolTip(
        "<html>" +
        tr("On pixel level for each input image, the defined number sets how many brightest pixels shall be rejected "
           "from HDR generation. It is useful when the image sequence consists of big number of photos, especially "
           "taken with the same exposure settings. If too many are set to be rejected, Lumetra clips this number.") +
        second + "</html>");
    rejectDarkest->setToolTip(
        "<html>" +
        tr("On pixel level for each input image, the defined number sets how many darkest pixels shall be rejected "
           "from HDR generation. It is useful when the image sequence consists of big number of photos, especially "
           "taken with the same exposure settings. If too many are set to be rejected, Lumetra clips this number.") +
        second + "</html>");
    for (QSpinBox *box : {rejectBrightest, rejectDarkest}) {
        // The spin box clamps what setValue() gives it, so a stored count of 5 shows as 3.
        box->setRange(0, 3);
        box->setMinimumWidth(int(40 * s));
    }
    rejectRow->addWidget(new QLabel(tr("Reject brightest"), rejectHolder));
    rejectRow->addWidget(rejectBrightest);
    rejectRow->addWidget(new QLabel(tr("Reject darkest"), rejectHolder));
    rejectRow->addWidget(rejectDarkest);
    rejectRow->addStretch(1);
    defaultButton = new QPushButton(tr("Default"), rejectHolder);
    rejectRow->addWidget(defaultButton);
    column->addWidget(rejectHolder);

    // Connected after the combo is filled, because adding the first item moves its index from -1
    // to 0 and would otherwise emit changed() during construction.
    connect(selectivityCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &genHDR_selectivity::selectivityChanged);
    connect(rejectBrightest, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &genHDR_selectivity::selectivityChanged);
    connect(rejectDarkest, QOverload<int>::of(&QSpinBox::valueChanged), this, &genHDR_selectivity::selectivityChanged);
    connect(defaultButton, &QPushButton::clicked, this, &genHDR_selectivity::setDefault);
}

void genHDR_selectivity::applyVisibility(bool visible)
{
    // Method 0 shows the combo, and adds the counts while index 0 is chosen. Another method hides
    // the combo and shows the counts whatever its index: method 1 with index 2 still shows them.
    setVisible(visible);
    comboHolder->setVisible(method == 0);
    rejectHolder->setVisible(method != 0 || selectivityCombo->currentIndex() == 0);
}

void genHDR_selectivity::setMethod(int methodArg, bool visible)
{
    method = methodArg;
    applyVisibility(visible);
}

void genHDR_selectivity::selectivityChanged()
{
    // isHidden() reads the box's own flag. isVisible() would also be false while the window is not
    // on screen yet, and the box would then hide itself for good.
    applyVisibility(!isHidden());
    emit changed();
}

void genHDR_selectivity::setDefault()
{
    // A signal goes out for each value that really changes, so one click can emit changed() up to
    // three times, or not at all.
    rejectBrightest->setValue(0);
    rejectDarkest->setValue(0);
    // Index 2 is "Balanced". With method 0 this hides the reject row, and the Default button along
    // with it.
    selectivityCombo->setCurrentIndex(2);
}
