/*
 * Builds the HDR generation options in one of two layouts and fills them from the settings store.
 * The normal layout has the ghost-removal box and the HDR saving controls; the batch layout has
 * the panorama box, a ghost group and the exposure selection instead, and the widgets of the other
 * layout are tested for null before use. methodChanged decides which parts are visible and is run
 * again whenever the method or the "More options" button changes. Edits in the controls and in the
 * nested groups are passed on as the one signal changed.
 */
#include "gui/hdr/genHDR_options.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"
#include "gui/core/tintedIcon.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The order matters: widgets are made and connected, the ghost rule runs, the stored values are
// applied, and methodChanged comes last to settle what is visible.
genHDR_options::genHDR_options(bool batchLayout, QWidget *parent)
    : QGroupBox(tr("HDR image generation options"), parent)
{
    const double s = uiScale();
    auto *column = new QVBoxLayout(this);

    auto *methodRow = new QHBoxLayout();
    methodRow->setSpacing(5);
    methodLabel = new QLabel(tr("Method") + ":", this);
    methodLabel->setProperty("strong", "true");
    methodCombo = new QComboBox(this);
    // Filled before the signals are connected: the first item moves the index to 0, and
    // methodChanged would then use selectivity and smartMergeOptions before they exist.
    methodCombo->addItems({"True HDR", "Smart Merge", "Stack"});
    methodCombo->setProperty("strong", "true");
    moreOptions = new QPushButton(this);
    moreOptions->setCheckable(true);
    moreOptions->setIcon(grayTintedIcon(":/resources/more-options.png"));
    moreOptions->setToolTip("<html>" + tr("More options") + "</html>");
    moreOptions->setFixedSize(int(24 * s), methodCombo->sizeHint().height());
    methodRow->addWidget(methodLabel);
    methodRow->addWidget(methodCombo, 1);
    methodRow->addWidget(moreOptions);
    column->addLayout(methodRow);

    descriptions[0] =
        tr("Generates a HDR radiance map, that closely reproduces the photographed scene. The result must be tone "
           "mapped.");
    descriptions[1] = tr("Smoothly merges the best exposed areas of each photo from the sequence. Tone mapping gives "
                         "further enhancement.");
    descriptions[2] = tr("Calculates the average of the photos. Great for noise reduction when used on a sequence of "
                         "photos taken with the same exposure parameters.");
    if (!batchLayout) {
        description = new QLabel(this);
        description->setWordWrap(true);
        description->setEnabled(false);
        column->addWidget(description);
    }

    // Slots run in the order they were connected, so visibility is already up to date when a
    // listener hears changed.
    connect(methodCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            QOverload<int>::of(&genHDR_options::methodChanged));
    connect(methodCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &genHDR_options::changed);
    connect(moreOptions, &QPushButton::clicked, this, &genHDR_options::moreOptionsToggle);

    selectivity = new genHDR_selectivity(this);
    connect(selectivity, &genHDR_selectivity::changed, this, &genHDR_options::changed);
    column->addWidget(selectivity);
    smartMergeOptions = new genHDR_smartMergeOptions(this);
    connect(smartMergeOptions, &genHDR_smartMergeOptions::changed, this, &genHDR_options::changed);
    column->addWidget(smartMergeOptions);

    auto *grid = new QGridLayout();
    denoise = new genHDR_denoise(0, this);
    connect(denoise, &genHDR_denoise::changed, this, &genHDR_options::changed);
    grid->addWidget(denoise, 0, 0, Qt::AlignTop);
    column->addLayout(grid);

    // g is a reference, not a copy, so the defaults must live as long as it is used, down to the
    // end of the constructor.
    const generateHdrSettings_t defaults;
    const generateHdrSettings_t &g = settingsStore ? settingsStore->generateHdr : defaults;

    auto *side = new QVBoxLayout();
    grid->addLayout(side, 0, 1);
    if (!batchLayout) {
        deghost = new genHDR_deghost(this);
        // When the stored value is on, this already makes the dialog, before any project is known;
        // the box's setProject hands the project over later.
        deghost->setChecked(g.ghostRemoval);
        autoTune = new QCheckBox(tr("Auto tune"), this);
        autoTune->setToolTip("<html>...</html>");
        autoTune->setVisible(g.showAutoTuneOption);
        side->addWidget(deghost);
        side->addWidget(autoTune);
        side->addStretch(1);

        saveHdr = new QCheckBox(tr("Save output HDR to file"), this);
        savePath = new pathEdit(false, false, pathEdit::kindHdr, QString(), false);
        savePath->setParent(this);
        if (settingsStore)
            savePath->attachLastPathMenu(&settingsStore->openSaveDialogs.openSaveAuxLast, true);
        const QString saveTip = "<html>" +
                                tr("In the Program Options you can select default HDR format as well as enable "
                                   "normalization and select output color space.") +
                                "</html>";
        saveHdr->setToolTip(saveTip);
        savePath->setToolTip(saveTip);
        column->addWidget(saveHdr);
        column->addWidget(savePath);
        // Sets the starting state; from here on saveHDRtoggled keeps the path in step, also when
        // the stored value is applied below.
        savePath->setEnabled(saveHdr->isChecked());
        connect(saveHdr, &QCheckBox::stateChanged, this, &genHDR_options::saveHDRtoggled);
        connect(saveHdr, &QCheckBox::stateChanged, this, &genHDR_options::changed);
        // clicked is silent when code sets the box, so the stored state does not trigger the ghost
        // rule by itself; the explicit call further down does. The rule is connected before
        // changed, so listeners find the selectivity already corrected.
        connect(deghost, &QCheckBox::clicked, this, &genHDR_options::deghostToggled);
        connect(deghost, &QCheckBox::clicked, this, &genHDR_options::changed);
    } else {
        panorama360 = new QCheckBox(tr("360°"), this);
        panorama360->setToolTip("<html>" +
                                tr("360 degree panorama mode - assume that the left and right borders of the image "
                                   "are matching together.") +
                                "</html>");
        side->addWidget(panorama360);
        side->addStretch(1);

        ghostGroup = new QGroupBox(tr("Ghost removal"), this);
        ghostGroup->setCheckable(true);
        // A checkable group starts out checked, so it is switched off here, before toggled is
        // connected.
        ghostGroup->setChecked(false);
        auto *ghostRow = new QHBoxLayout(ghostGroup);
        auto *ghostGrid = new QGridLayout();
        ghostStrength = new slider(ghostGroup, QString(), sliderDefaultButton | sliderEditable, 0, 0, 9, 4, 0, 1);
        ghostSmoothness = new slider(ghostGroup, QString(), sliderDefaultButton | sliderEditable, 0, 1, 10, 5, 0, 1);
        ghostGrid->addWidget(new QLabel(tr("Strength"), ghostGroup), 0, 0);
        ghostGrid->addWidget(ghostStrength, 0, 1);
        ghostGrid->addWidget(new QLabel(tr("Smoothness"), ghostGroup), 1, 0);
        ghostGrid->addWidget(ghostSmoothness, 1, 1);
        ghostRow->addLayout(ghostGrid, 1);
        ghostRow->addSpacing(int(20 * s));
        auto *baseColumn = new QVBoxLayout();
        auto *baseRow = new QHBoxLayout();
        basePhoto = new QComboBox(ghostGroup);
        basePhoto->addItems({tr("Undefined"), tr("0 EV"), tr("Brighter than 0 EV"), tr("Darker than 0 EV")});
        baseRow->addWidget(new QLabel(tr("Base photo") + ":", ghostGroup));
        baseRow->addWidget(basePhoto);
        baseColumn->addLayout(baseRow);
        ghostRepair = new QCheckBox(tr("Repair over and underexposed"), ghostGroup);
        baseColumn->addWidget(ghostRepair);
        ghostRow->addLayout(baseColumn);
        column->addWidget(ghostGroup, 1);

        evSelection = new EVselection(this);
        column->addWidget(evSelection);

        // Unlike clicked, toggled also reports changes made by code, so setting the group from
        // outside applies the ghost rule too.
        connect(ghostGroup, &QGroupBox::toggled, this, &genHDR_options::deghostToggled);
        connect(ghostGroup, &QGroupBox::toggled, this, &genHDR_options::changed);
        connect(ghostStrength, &slider::valueChanged, this, &genHDR_options::changed);
        connect(ghostSmoothness, &slider::valueChanged, this, &genHDR_options::changed);
        connect(ghostRepair, &QCheckBox::stateChanged, this, &genHDR_options::changed);
        connect(basePhoto, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &genHDR_options::changed);
        connect(panorama360, &QCheckBox::clicked, this, &genHDR_options::changed);
        // changed carries no argument, so the step index is dropped here; whoever needs the chosen
        // source has to read it from evSelection or listen to its signals.
        connect(evSelection, &EVselection::EVmanualSelect, this, &genHDR_options::changed);
        connect(evSelection, &EVselection::EVsetFromExif, this, &genHDR_options::changed);
        connect(evSelection, &EVselection::EVsetFromExifAEB, this, &genHDR_options::changed);
        connect(evSelection, &EVselection::EVauto, this, &genHDR_options::changed);
    }

    // The ghost rule runs before the saved values arrive, so a stored "None" survives ghost removal.
    deghostToggled();

    // Stored numbers are clamped to the entries expected in the list: a method of 7 becomes 2,
    // "Stack". If the index really changes, methodChanged runs here already, but with the "More
    // options" button not yet set.
    methodCombo->setCurrentIndex(qBound(0, g.method, 2));
    selectivity->selectivityCombo->setCurrentIndex(qBound(0, g.trueHdrSelectivity, 3));
    selectivity->rejectBrightest->setValue(g.rejectBrightest);
    selectivity->rejectDarkest->setValue(g.rejectDarkest);
    smartMergeOptions->strength->setValue(g.smartMergeStrength);
    if (saveHdr)
        saveHdr->setChecked(g.saveHdrToFile);

    // The extra options open by themselves when one of them differs from its usual value, so an
    // active setting is not hidden: a stored rejectDarkest of 1 is enough. The smart merge
    // strength does not count.
    moreOptions->setChecked(selectivity->selectivityCombo->currentIndex() != 2 || g.moreOptions ||
                            selectivity->rejectBrightest->value() != 0 || selectivity->rejectDarkest->value() != 0);
    // Needed even after the combo was set: index 0 was already current and sends no signal, and
    // setChecked on the button does not emit clicked.
    methodChanged(methodCombo->currentIndex());
    column->addStretch(1);
}

// Deleting a child takes it out of its parent's list, so the base class does not delete it a
// second time. In the batch layout the pointer is null and the delete does nothing.
genHDR_options::~genHDR_options()
{
    // The ghost-removal box goes first: the dialog it will own must not outlive its box's siblings.
    delete deghost;
    deghost = nullptr;
}

// Ghost removal does not go with selectivity index 0, so that is moved to 2; other choices stay.
// It works one way only: switching ghost removal off does not bring index 0 back.
void genHDR_options::deghostToggled()
{
    QComboBox *combo = selectivity->selectivityCombo;
    if (deghost && deghost->isChecked() && combo->currentIndex() == 0)
        combo->setCurrentIndex(2);
    if (ghostGroup && ghostGroup->isChecked() && combo->currentIndex() == 0)
        combo->setCurrentIndex(2);
}

void genHDR_options::saveHDRtoggled()
{
    if (saveHdr && savePath)
        savePath->setEnabled(saveHdr->isChecked());
}

// Hides the method's parts first and then shows those that apply. singlePhotoMode is read on each
// call, so a change to it takes effect only when this runs again.
void genHDR_options::methodChanged(int v)
{
    // A combo without a selection reports -1, which is treated as method 0; this also keeps the
    // index into descriptions valid.
    v = qBound(0, v, 2);
    selectivity->hide();
    smartMergeOptions->hide();
    // The casts give the list a single element type, without which it would not compile. Widgets
    // the layout lacks are null and skipped.
    for (QWidget *w :
         {static_cast<QWidget *>(deghost), static_cast<QWidget *>(saveHdr), static_cast<QWidget *>(savePath),
          static_cast<QWidget *>(ghostGroup), static_cast<QWidget *>(evSelection)})
        if (w)
            w->hide();

    if (description) {
        description->setText(descriptions[v]);
        description->setVisible(!singlePhotoMode);
    }
    moreOptions->setEnabled(true);
    moreOptions->setVisible(!singlePhotoMode);

    // In single photo mode the button is hidden, so its checked state must not open the extra
    // options.
    const bool more = moreOptions->isChecked() && !singlePhotoMode;
    selectivity->setMethod(v, more);
    smartMergeOptions->setVisible(v == 1 && more);

    // Only visibility changes: a ticked ghost removal stays ticked under "Stack" and reappears
    // with "True HDR", so a check box alone does not tell whether its option applies.
    const bool trueHdr = v == 0 && !singlePhotoMode;
    for (QWidget *w : {static_cast<QWidget *>(deghost), static_cast<QWidget *>(saveHdr),
                       static_cast<QWidget *>(savePath), static_cast<QWidget *>(ghostGroup)})
        if (w)
            w->setVisible(trueHdr);

    // Exposure values stay selectable for all three methods, unlike the group above.
    if (evSelection)
        evSelection->setVisible(!singlePhotoMode);
    methodCombo->setVisible(!singlePhotoMode);
    methodLabel->setVisible(!singlePhotoMode);
}

void genHDR_options::moreOptionsToggle()
{
    // The method is unchanged, but methodChanged reads the button's state, so running it again
    // shows or hides the extra options. Code that sets the button with setChecked has to make this
    // call itself.
    methodChanged(methodCombo->currentIndex());
}
