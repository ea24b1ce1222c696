// The pages of the program options dialog: their controls, how each shows its store value at every
// show, and the rules that enable or hide controls.
#include "gui/options/programOptions.h"

#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "gui/core/screenHelpers.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/pathEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// The colon is added after translation, so the lookup in tr() uses the bare word and the same
// translated text also works where no colon is wanted.
QString withColon(const QString &text)
{
    return text + ":";
}

/// The first item whose data equals value, else the first item.
int findData(const QComboBox *box, double value)
{
    // Item data is read as a double whatever type was stored, so the integer boxes can use this
    // search too. The small tolerance keeps a fraction such as 0.67 from being missed through
    // rounding.
    for (int i = 0; i < box->count(); ++i)
        if (std::fabs(box->itemData(i).toDouble() - value) < 1e-9)
            return i;
    // A miss and a real match on the first item both return 0. A caller that must tell them apart
    // has to compare the item's data again, as fillFromStore does for the pixel ratio.
    return 0;
}

// Builds a button as tall as the field it stands beside. The height is read from sizedLike's size
// hint once, so that field has to exist before this is called.
QPushButton *showButton(QWidget *parent, QWidget *sizedLike)
{
    auto *button = new QPushButton(QObject::tr("Show"), parent);
    button->setFixedHeight(sizedLike->sizeHint().height());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}
} // namespace

// Builds the skin, scale and pixel ratio controls. Skin and scale are restored by position in
// fillFromStore, so the order of their items is the meaning of the stored number; the pixel ratio
// is restored by item data, so its items may be reordered.
QWidget *programOptions::buildAppearancePage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    skinBox = new QComboBox(page);
    skinBox->addItem(tr("Dark"), 0);
    skinBox->addItem(tr("Bright"), 1);
    skinBox->addItem(tr("Dark") + ", " + tr("high contrast"), 2);
    scaleBox = new QComboBox(page);
    // Only this first item carries data. The percentages are known by position alone: a stored
    // activeScale of 2 shows "100%", and a new entry in the middle would shift the meaning of
    // saved settings.
    scaleBox->addItem(tr("System defined"), 0);
    for (const char *percent : {"90%", "100%", "110%", "120%"})
        scaleBox->addItem(percent);
    pixelRatioBox = new QComboBox(page);
    // The data 0.0 marks the system choice. fillFromStore searches for it when the stored ratio is
    // not in the list.
    pixelRatioBox->addItem(tr("System defined"), 0.0);
    for (double ratio : {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.25, 1.5, 1.75, 2.0})
        pixelRatioBox->addItem(QString::number(ratio), ratio);
    highDpiBox = new QCheckBox("High DPI", page);
    highDpiBox->setToolTip(
        "<html>" +
        tr("When enabled, all the graphics (image in workspace, thumbnails, icons, etc.) are rendered in full physical "
           "resolution. Live processing is slower, because much more pixels need to be processed. You can tweak the "
           "performance options to correct the responsiveness of the program.") +
        "</html>");
    // Decided once, when the page is built. fillFromStore still sets the check mark from the
    // store, so a disabled box can be shown checked.
    highDpiBox->setEnabled(anyHighDpiScreen());
    systemInfoLabel = smallPrint(QString(), page);

    grid->addWidget(new QLabel(withColon(tr("Skin")), page), 0, 0);
    grid->addWidget(skinBox, 0, 1);
    grid->addWidget(new QLabel(tr("Scale") + " (" + tr("font") + "):", page), 1, 0);
    grid->addWidget(scaleBox, 1, 1);
    grid->addWidget(new QLabel(withColon(tr("Pixel ratio")), page), 2, 0);
    grid->addWidget(pixelRatioBox, 2, 1);
    grid->addWidget(new QLabel(QString(), page), 3, 0);
    grid->addWidget(highDpiBox, 3, 1);
    grid->addWidget(systemInfoLabel, 4, 0, 1, 3);
    // The empty third column and the empty row 5 take up all spare space, which keeps the controls
    // together at the top left when the dialog grows.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);
    return page;
}

// Offers the system temp folder or a folder of the user's own. Both radio buttons have the page as
// parent, so Qt treats them as one exclusive group, apart from the similar pair on the user data
// page.
QWidget *programOptions::buildScratchpadPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(scaled(20));
    systemTempRadio = new QRadioButton(tr("System TEMP directory"), page);
    userTempRadio = new QRadioButton(tr("User defined directory"), page);
    // Checked before the signals are connected at the end, so scratchpadToggle does not run while
    // the page is still half built.
    systemTempRadio->setChecked(true);
    systemTempLabel = new QLabel(systemTempFolder(), page);
    scratchpadEdit = new pathEdit(true, false, pathEdit::kindAny, QString(), true);
    scratchpadEdit->setParent(page);
    // Both buttons copy the height of scratchpadEdit, so they can only be created after it.
    showSystemTempButton = showButton(page, scratchpadEdit);
    showUserTempButton = showButton(page, scratchpadEdit);
    freeSpaceLabel = new QLabel(page);

    // Makes a row set in under its radio button: the first widget takes the free width, the second
    // keeps its own size. The row has no parent until addLayout takes it over.
    auto indented = [this](QWidget *a, QWidget *b) {
        auto *row = new QHBoxLayout();
        row->addSpacing(scaled(20));
        row->addWidget(a, 1);
        row->addWidget(b);
        return row;
    };
    layout->addWidget(systemTempRadio);
    layout->addLayout(indented(systemTempLabel, showSystemTempButton));
    layout->addWidget(userTempRadio);
    layout->addLayout(indented(scratchpadEdit, showUserTempButton));
    layout->addWidget(freeSpaceLabel);
    layout->addWidget(smallPrint(
        "<html>" + tr("The Lumetra's temp folder names are:") + " \"~lumetratmpXXXXXXXXXXXXXXXXXX\".</html>", page));
    layout->addStretch();

    // One connection covers both directions, because toggled fires when this button is checked and
    // also when choosing the other one unchecks it.
    connect(systemTempRadio, &QRadioButton::toggled, this, &programOptions::scratchpadToggle);
    connect(scratchpadEdit, &pathEdit::changed, this, &programOptions::updateFreeSpace);
    connect(showSystemTempButton, &QPushButton::clicked, this, &programOptions::showSystemTempSlot);
    connect(showUserTempButton, &QPushButton::clicked, this, &programOptions::showUserTempSlot);
    return page;
}

// Laid out like the scratchpad page, with its own radio pair. The store has no flag for the choice
// made here: fillFromStore works it out by comparing the stored folder with the default one.
QWidget *programOptions::buildUserDataPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(scaled(20));
    defaultUserFolderRadio = new QRadioButton(tr("User documents directory"), page);
    userUserFolderRadio = new QRadioButton(tr("User defined directory"), page);
    defaultUserFolderRadio->setChecked(true);
    defaultUserFolderLabel = new QLabel(defaultUserFolder(), page);
    userFolderEdit = new pathEdit(true, false, pathEdit::kindAny, QString(), true);
    userFolderEdit->setParent(page);
    showDefaultUserFolderButton = showButton(page, userFolderEdit);
    showUserUserFolderButton = showButton(page, userFolderEdit);
    auto indented = [this](QWidget *a, QWidget *b) {
        auto *row = new QHBoxLayout();
        row->addSpacing(scaled(20));
        row->addWidget(a, 1);
        row->addWidget(b);
        return row;
    };
    layout->addWidget(defaultUserFolderRadio);
    layout->addLayout(indented(defaultUserFolderLabel, showDefaultUserFolderButton));
    layout->addWidget(userUserFolderRadio);
    layout->addLayout(indented(userFolderEdit, showUserUserFolderButton));
    layout->addWidget(smallPrint(
        "<html>" +
            tr("If you change the the user files location, please also make sure to copy the contents of the "
               "previous user folder. It contains the user presets, logos, imported LUT files, user-defined LensFun "
               "database records and the examples installed along with Lumetra.") +
            "</html>",
        page));
    layout->addStretch();

    // The default button also changes state when the other one is picked, so listening to it alone
    // is enough.
    connect(defaultUserFolderRadio, &QRadioButton::toggled, this, &programOptions::userDataToggle);
    connect(showDefaultUserFolderButton, &QPushButton::clicked, this, &programOptions::showDefaultUserFolderSlot);
    connect(showUserUserFolderButton, &QPushButton::clicked, this, &programOptions::showUserUserFolderSlot);
    return page;
}

// Builds the core limits and the live processing options. The core lists hold 1 to threadCount, so
// a count sits at index count - 1: with 8 threads the items are 1 to 8, and a stored count of 6 is
// shown through index 5.
QWidget *programOptions::buildPerformancePage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout();
    // Read once, so the lists keep this length for the life of the page. Without a store they hold
    // the single entry 1.
    const int n = settingsStore ? settingsStore->threadCount : 1;
    coreCountBox = new QComboBox(page);
    coreCountBatchBox = new QComboBox(page);
    for (int i = 1; i <= n; ++i) {
        coreCountBox->addItem(QString::number(i));
        coreCountBatchBox->addItem(QString::number(i));
    }
    coreCountBox->setMaximumWidth(scaled(100));
    coreCountBatchBox->setMaximumWidth(scaled(100));
    grid->addWidget(new QLabel(withColon(tr("Maximum number of cores to use in normal mode")), page), 0, 0);
    grid->addWidget(coreCountBox, 0, 1);
    grid->addWidget(new QLabel(withColon(tr("Maximum number of cores to use in batch mode")), page), 1, 0);
    grid->addWidget(coreCountBatchBox, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    liveAntiAliasingBox = new QCheckBox(tr("Live anti-aliasing"), page);
    liveToneMappingBox = new QCheckBox(tr("Live tone mapping"), page);
    liveZoomPanBox = new QCheckBox(tr("Live tone mapping while zooming and panning"), page);
    layout->addWidget(liveAntiAliasingBox);
    layout->addWidget(liveToneMappingBox);
    layout->addWidget(liveZoomPanBox);
    auto *resampleGrid = new QGridLayout();
    resampleLabel = new QLabel(withColon(tr("Temporarily resample during live tone mapping")), page);
    resampleBox = new QComboBox(page);
    // The data is the divisor that gets stored (1, 2 or 4), not the position. Full resolution must
    // stay first, because liveToneMappingChanged returns to it by index 0.
    resampleBox->addItem(tr("Disabled (full resolution)"), 1);
    resampleBox->addItem("1/2", 2);
    resampleBox->addItem("1/4", 4);
    resampleBox->setMaximumWidth(scaled(230));
    resampleGrid->addWidget(resampleLabel, 0, 0);
    resampleGrid->addWidget(resampleBox, 0, 1);
    resampleGrid->setColumnStretch(2, 1);
    layout->addLayout(resampleGrid);
    layout->addStretch();
    connect(liveToneMappingBox, &QCheckBox::stateChanged, this, &programOptions::liveToneMappingChanged);
    return page;
}

// Builds the automatic processing group and the options for starting a project. The position in
// autoToTmBox is the stored mode, and autoToTMchanged compares against it, so the three items
// cannot be reordered freely.
QWidget *programOptions::buildNewProjectPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *group = new QGroupBox(tr("Auto generate HDR / preprocess for LDR enhancement"), page);
    auto *groupLayout = new QVBoxLayout(group);
    autoToTmBox = new QComboBox(group);
    autoToTmBox->addItem(tr("Disabled"));
    autoToTmBox->addItem(tr("Only when one photo is loaded (LDR)"));
    autoToTmBox->addItem(tr("When one or more photos are loaded (LDR or HDR)"));
    autoGhostBox = new QCheckBox(tr("Automatic ghost removal (when enabled)"), group);
    autoPluginBox = new QCheckBox(tr("Only in plug-in mode"), group);
    auto *note = new QLabel(tr("When enabled, the previously defined settings are used. In order to change them, "
                               "please disable this mode and do HDR generation / LDR preparation defining the new "
                               "settings. Note that the parameters for the LDR and HDR cases are different."),
                            group);
    note->setWordWrap(true);
    // A label takes no input, so disabling it only greys the text and sets it apart as a side
    // note.
    note->setEnabled(false);
    groupLayout->addWidget(autoToTmBox);
    groupLayout->addWidget(autoGhostBox);
    groupLayout->addWidget(autoPluginBox);
    groupLayout->addWidget(note);
    layout->addWidget(group);
    resetColorBox = new QCheckBox(tr("Reset color adjustment settings for new project"), page);
    showFileOpenBox = new QCheckBox(tr("Automatically show file open dialog when starting new project"), page);
    layout->addWidget(resetColorBox);
    layout->addWidget(showFileOpenBox);
    layout->addStretch();
    // Connected last on purpose: adding the first item to an empty combo box already emits
    // currentIndexChanged, and autoToTMchanged uses check boxes that did not exist at that point.
    // QOverload picks the int version of the signal.
    connect(autoToTmBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &programOptions::autoToTMchanged);
    return page;
}

// Builds the naming, EXIF and HDR format controls. The deflate and float size boxes share one row
// with the format box, and toggleHdrFormat shows just the one that suits the chosen format.
QWidget *programOptions::buildSavingResultPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout();
    outputNameEdit = new QLineEdit(page);
    outputNameEdit->setToolTip(
        tr("<html>The following special fields can be used in the default output file name format string:<ul><li>%F "
           "- list of file names, separated with '_'</li><li>%C - common part of the input file names</li><li>%L - "
           "list of uncommon parts of input file names, separated with '_'</li><li>%0 - middle exposed photo file "
           "name</li><li>%N - number of input photos</li><li>%E - input file extension</li><li>%P - current preset "
           "name, preceded by '-'</li><li>%U - current LUT name, preceded by '-LUT_'</li></ul>%C in combination with "
           "%L or just %F must be used. %P is optional. Default is: '%C%L_Lumetra%P'.</html>"));
    artistEdit = new QLineEdit(page);
    // The limit also applies to text set from code: a stored artist longer than 50 characters is
    // shown cut to 50. The description below behaves the same way at 150.
    artistEdit->setMaxLength(50);
    artistEdit->setToolTip("<html>" + tr("Leave this field empty to keep the \"Artist\" field in EXIF untouched.") +
                           "</html>");
    descriptionEdit = new QLineEdit(page);
    descriptionEdit->setMaxLength(150);
    descriptionEdit->setToolTip(
        tr("Leave this field empty to use Lumetra's default.") + "<br>" +
        tr("Use %L tag for a list of input photo file names.") + "<br>" +
        tr("Set it to '%X' to turn off default description (when description is set to an empty string, the already "
           "existing one is not overwritten)."));
    grid->addWidget(new QLabel(withColon(tr("Default output file name")), page), 0, 0);
    grid->addWidget(outputNameEdit, 0, 1);
    grid->addWidget(new QLabel(withColon(tr("Artist (EXIF)")), page), 1, 0);
    grid->addWidget(artistEdit, 1, 1);
    grid->addWidget(new QLabel(withColon(tr("Default description (EXIF)")), page), 2, 0);
    grid->addWidget(descriptionEdit, 2, 1);

    hdrFormatBox = new QComboBox(page);
    // Positions matter here: the index is the stored format, and toggleHdrFormat tests for 0
    // (OpenEXR) and 2 (TIFF).
    hdrFormatBox->addItem("OpenEXR (*.exr)");
    hdrFormatBox->addItem("Radiance RGBE (*.hdr)");
    hdrFormatBox->addItem(tr("32-bit TIFF with EXIF") + " (*.tif)");
    hdrConvertBox = new QComboBox(page);
    const char *spaces[] = {
        "Original (linearize)", "sRGB (linear)", "Adobe RGB (linear)", "Wide Gamut (linear)", "Pro Photo (linear)",
        "ACES 2065-1",          "ACEScg"};
    // Each name gets its position as data, 0 to 6, and that number is what the store holds. The
    // loop bound is written by hand and has to match the length of the array.
    for (int i = 0; i < 7; ++i)
        hdrConvertBox->addItem(spaces[i], i);
    normalizeBox = new QCheckBox(tr("Normalize"), page);
    normalizeBox->setToolTip(tr("Rescale values to 0..1 range."));
    exrFloatBox = new QComboBox(page);
    // The 16 bit item has to come first, since fillFromStore turns the exrFloat flag directly into
    // index 0 or 1.
    exrFloatBox->addItem("16 bit float", false);
    exrFloatBox->addItem("32 bit float", true);
    exrFloatBox->setToolTip(tr("16 bit float format allows producing much smaller files. The 32 bit format is "
                               "comparable with compressed 32 bit TIFF."));
    tiffDeflateBox = new QCheckBox("Deflate (ZIP)", page);
    auto *row = new QHBoxLayout();
    row->addWidget(hdrFormatBox);
    row->addWidget(new QLabel(tr("Output color space") + ": ", page));
    row->addWidget(hdrConvertBox);
    row->addWidget(normalizeBox);
    row->addWidget(exrFloatBox);
    row->addWidget(tiffDeflateBox);
    row->addStretch();
    grid->addWidget(new QLabel(withColon(tr("Default HDR image format")), page), 3, 0);
    grid->addLayout(row, 3, 1);
    layout->addLayout(grid);
    sourceDirBox = new QCheckBox(tr("Default destination directory is the source directory"), page);
    removeExpTimeBox = new QCheckBox(tr("Remove exposure time value from EXIF (HDR only)"), page);
    layout->addWidget(sourceDirBox);
    layout->addWidget(removeExpTimeBox);
    layout->addStretch();
    // Connected after both format-dependent boxes exist, because toggleHdrFormat uses them without
    // a null check.
    connect(hdrFormatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &programOptions::toggleHdrFormat);
    return page;
}

// Builds the logo file, size, location and margin controls. Size and location are stored as item
// data, and two slots read that data to decide whether the scale and margin fields can be edited.
QWidget *programOptions::buildUserLogoPage()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    logoEdit = new pathEdit(false, true, pathEdit::kindPng, QString(), false);
    logoEdit->setParent(page);
    logoEdit->fileFilter = "PNG (*.png)";
    // The menu is given the address of a field inside the store, so it can only be attached when
    // there is a store.
    if (settingsStore)
        logoEdit->attachLastPathMenu(&settingsStore->openSaveDialogs.openLogoLast, false);
    logoSizeBox = new QComboBox(page);
    logoSizeBox->addItem(tr("Original"), 0);
    logoSizeBox->addItem(tr("Scale down on small images") + " (auto)", 1);
    // The value 2 is what switchUserLogoSize looks for; the scale field is enabled for this item
    // only.
    logoSizeBox->addItem(tr("Fixed scale"), 2);
    logoSizeBox->setMaximumWidth(scaled(280));
    logoScaleBox = new QDoubleSpinBox(page);
    logoScaleBox->setDecimals(1);
    // The spin box forces values into this range and rounds them to one decimal, so a stored scale
    // of 75 would appear as 50.0 and 12.34 as 12.3.
    logoScaleBox->setRange(1.0, 50.0);
    logoScaleBox->setSuffix("%");
    logoScaleBox->setToolTip(tr("Largest logo dimension to largest image dimension ratio."));
    logoScaleBox->setMaximumWidth(scaled(100));
    logoLocationBox = new QComboBox(page);
    // The nine places run row by row from the top left, and the position becomes the stored
    // number. "Center" is therefore 4, the value switchUserLogoMargin tests for.
    const char *locations[] = {"Top left",     "Top center",  "Top right",     "Center left", "Center",
                               "Center right", "Bottom left", "Bottom center", "Bottom right"};
    for (int i = 0; i < 9; ++i)
        logoLocationBox->addItem(tr(locations[i]), i);
    logoLocationBox->setMaximumWidth(scaled(150));
    logoMarginBox = new QSpinBox(page);
    logoMarginBox->setRange(0, 1000);
    logoMarginBox->setSuffix("px");
    logoMarginBox->setMaximumWidth(scaled(100));
    logoScaleLabel = new QLabel(withColon(tr("Scale")), page);
    logoMarginLabel = new QLabel(withColon(tr("Margin")), page);
    grid->addWidget(new QLabel(withColon(tr("Logo image file")), page), 1, 0);
    grid->addWidget(logoEdit, 1, 1, 1, 2);
    grid->addWidget(new QLabel(withColon(tr("Size")), page), 2, 0);
    grid->addWidget(logoSizeBox, 2, 1);
    grid->addWidget(logoScaleLabel, 3, 0);
    grid->addWidget(logoScaleBox, 3, 1);
    grid->addWidget(new QLabel(withColon(tr("Location")), page), 4, 0);
    grid->addWidget(logoLocationBox, 4, 1);
    grid->addWidget(logoMarginLabel, 5, 0);
    grid->addWidget(logoMarginBox, 5, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(6, 1);
    connect(logoSizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &programOptions::switchUserLogoSize);
    connect(logoLocationBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &programOptions::switchUserLogoMargin);
    return page;
}

// Collects the RAW, preset, navigator, file dialog and Exiftool options. The demosaic and
// navigator boxes are restored by index, so the order of their items must keep matching the saved
// numbers; a stored algorithm of 3 shows "AHD".
QWidget *programOptions::buildMiscPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout();
    demosaicBox = new QComboBox(page);
    const char *algorithms[] = {"Linear", "VNG", "PPG", "AHD", "DCB"};
    for (int i = 0; i < 5; ++i)
        demosaicBox->addItem(algorithms[i], i);
    demosaicBox->setMaximumWidth(scaled(120));
    sizeDifferenceBox = new QSpinBox(page);
    // Stored values outside 0 to 10 are pulled to the nearest limit when fillFromStore sets them.
    sizeDifferenceBox->setRange(0, 10);
    sizeDifferenceBox->setSuffix("%");
    sizeDifferenceBox->setMaximumWidth(scaled(120));
    grid->addWidget(new QLabel(withColon(tr("RAW demosaic interpolation algorithm")), page), 0, 0);
    grid->addWidget(demosaicBox, 0, 1);
    grid->addWidget(new QLabel(withColon(tr("Allow input photos to differ in size by") + " (" +
                                         tr("only when size reduction is off") + ")"),
                               page),
                    1, 0);
    grid->addWidget(sizeDifferenceBox, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    detectPanoramaBox =
        new QCheckBox(tr("Detect panorama by aspect ratio and set suitable HDR generation settings"), page);
    lastPresetBox = new QCheckBox(tr("Use last tone mapping settings instead of default when starting program"), page);
    zoomWithCtrlBox = new QCheckBox(tr("Require Ctrl key pressed to zoom with mouse wheel"), page);
    layout->addWidget(detectPanoramaBox);
    layout->addWidget(lastPresetBox);
    layout->addWidget(zoomWithCtrlBox);
    auto *navigatorRow = new QHBoxLayout();
    navigatorBox = new QComboBox(page);
    // "Never" has to stay at index 0, which toggleNavigatorHideEnable takes to mean that no hide
    // delay is needed.
    navigatorBox->addItem(tr("Never"));
    navigatorBox->addItem(tr("While panning"));
    navigatorBox->addItem(tr("While zooming and panning"));
    navigatorHideLabel = new QLabel(tr("Hide:"), page);
    navigatorHideBox = new QComboBox(page);
    navigatorHideBox->addItem(tr("Fast"));
    navigatorHideBox->addItem(tr("Slow"));
    navigatorHideBox->addItem(tr("Very slow"));
    // One text serves both the label and the box. The times appear here as words only; the box
    // itself holds just the position 0, 1 or 2.
    const QString delays = tr("Fast: 200 ms\nSlow: 700 ms\nVery slow: 1.5 s");
    navigatorHideLabel->setToolTip(delays);
    navigatorHideBox->setToolTip(delays);
    navigatorRow->addWidget(new QLabel(tr("Show navigator:"), page));
    navigatorRow->addStretch();
    navigatorRow->addWidget(navigatorBox);
    navigatorRow->addWidget(navigatorHideLabel);
    navigatorRow->addWidget(navigatorHideBox);
    layout->addLayout(navigatorRow);
    nativeDialogsBox = new QCheckBox(tr("Use system native open/save file dialogs"), page);
    aebExifBox = new QCheckBox(
        tr("Prefer EXIF AEB EV (when available) over calculated EXIF values from exposure parameters"), page);
    layout->addWidget(nativeDialogsBox);
    layout->addWidget(aebExifBox);
    auto *exiftoolRow = new QHBoxLayout();
    oldExiftoolBox = new QCheckBox(tr("Use old Exiftool version"), page);
    clearExiftoolButton = new QPushButton(tr("Clear old Exiftool's temp files"), page);
    exiftoolRow->addWidget(oldExiftoolBox);
    exiftoolRow->addWidget(clearExiftoolButton);
    exiftoolRow->addStretch();
    layout->addLayout(exiftoolRow);
    layout->addStretch();

    // With no project or no Exiftool object the list is empty and the tooltip shows "?". When
    // there are several folders, only the first is named. The list is taken when the page is
    // built, and fillFromStore does not refresh it.
    const QStringList folders = project && project->exiftool ? project->exiftool->listTempFolders() : QStringList();
    clearExiftoolButton->setToolTip(folders.isEmpty() ? QString("?") : folders.first());

    connect(navigatorBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &programOptions::toggleNavigatorHideEnable);
    connect(oldExiftoolBox, &QCheckBox::stateChanged, this, &programOptions::toggleClearExiftoolTempEnable);
    connect(clearExiftoolButton, &QPushButton::clicked, this, &programOptions::clearExiftoolTempSlot);
    return page;
}

// Copies the store into the controls of all pages and never writes back, so every page must be
// built before it runs. Values go in first; the enabling rules are applied at the end, when the
// controls they read hold their final state.
void programOptions::fillFromStore()
{
    // Without a store the controls keep the state they were built with, and the enabling rules
    // below are not applied either.
    if (!settingsStore)
        return;
    const programOptionsSettings &s = *settingsStore;

    skinBox->setCurrentIndex(s.userInterface.activeSkin);
    scaleBox->setCurrentIndex(s.userInterface.activeScale);
    // A stored 1.25 is found at index 7 and passes the check below. A stored 1.1 is not in the
    // list: findData returns 0, whose data 0.0 differs from 1.1, so the box falls back to "System
    // defined".
    int ratioIndex = findData(pixelRatioBox, s.userInterface.activePixelRatio);
    if (std::fabs(pixelRatioBox->itemData(ratioIndex).toDouble() - s.userInterface.activePixelRatio) > 1e-9)
        ratioIndex = findData(pixelRatioBox, 0.0);
    pixelRatioBox->setCurrentIndex(ratioIndex);
    highDpiBox->setChecked(s.userInterface.activeHighDpi);

    // The radio buttons are set quietly: their toggle slots re-check the folder fields with
    // messages, which belongs to the user's own switch, not to every show.
    for (QRadioButton *radio : {systemTempRadio, userTempRadio, defaultUserFolderRadio, userUserFolderRadio})
        radio->blockSignals(true);
    // Qt ignores an attempt to uncheck the checked button of an exclusive group. When standard is
    // false, this call may do nothing, and checking the other button then unchecks this one.
    // Blocking signals does not stop that exchange.
    systemTempRadio->setChecked(s.scratchpad.standard);
    userTempRadio->setChecked(!s.scratchpad.standard);
    // An empty stored path is shown as the system temp folder, so the field does not start out
    // blank.
    scratchpadEdit->setPath(s.scratchpad.path.isEmpty() ? systemTempFolder() : s.scratchpad.path, true, false);

    const QString defaultFolder = defaultUserFolder();
    // The comparison is on plain text, so the stored path is first given the platform's
    // separators; on Windows a path kept with "/" would otherwise not equal a default written with
    // "\".
    const bool standardUserFolder = QDir::toNativeSeparators(s.userFolder) == defaultFolder;
    defaultUserFolderRadio->setChecked(standardUserFolder);
    userUserFolderRadio->setChecked(!standardUserFolder);
    userFolderEdit->setPath(s.userFolder.isEmpty() ? defaultFolder : s.userFolder, true, false);
    // Must cover the same four buttons as the blocking loop. One left blocked would no longer tell
    // its toggle slot about the user's clicks.
    for (QRadioButton *radio : {systemTempRadio, userTempRadio, defaultUserFolderRadio, userUserFolderRadio})
        radio->blockSignals(false);
    // With the toggle signals blocked, nothing else here sets these states, so each folder field
    // is enabled by hand to match its radio button.
    systemTempLabel->setEnabled(s.scratchpad.standard);
    scratchpadEdit->setEnabled(!s.scratchpad.standard);
    defaultUserFolderLabel->setEnabled(standardUserFolder);
    userFolderEdit->setEnabled(!standardUserFolder);
    updateFreeSpace();

    // Counts start at 1 and indexes at 0. A stored 0 would give -1, which in Qt leaves the box
    // with no selection.
    coreCountBox->setCurrentIndex(s.performance.coreCount - 1);
    coreCountBatchBox->setCurrentIndex(s.performance.coreCountBatch - 1);
    liveAntiAliasingBox->setChecked(s.performance.liveAntiAliasing);
    liveToneMappingBox->setChecked(s.performance.liveToneMapping);
    liveZoomPanBox->setChecked(s.performance.liveToneMappingWhileZoomingAndPanning);
    // A divisor that is not in the list shows as the first item, full resolution.
    resampleBox->setCurrentIndex(findData(resampleBox, s.performance.resample));

    fillExternalEditors();

    autoToTmBox->setCurrentIndex(s.newProject.autoToTm);
    autoGhostBox->setChecked(s.newProject.autoToTmAutoGhostRemoval);
    autoPluginBox->setChecked(s.newProject.autoToTmPlugin);
    resetColorBox->setChecked(s.newProject.resetColorAdjustment);
    showFileOpenBox->setChecked(s.newProject.showFileOpen);

    outputNameEdit->setText(s.savingResult.defaultOutputFileName);
    artistEdit->setText(s.savingResult.artist);
    descriptionEdit->setText(s.savingResult.defaultDescription);
    hdrFormatBox->setCurrentIndex(s.savingResult.hdrFormat);
    hdrConvertBox->setCurrentIndex(findData(hdrConvertBox, s.savingResult.hdrConvertTo));
    normalizeBox->setChecked(s.savingResult.hdrNormalize);
    exrFloatBox->setCurrentIndex(s.savingResult.exrFloat ? 1 : 0);
    tiffDeflateBox->setChecked(s.savingResult.hdrFormatTiffCompression);
    sourceDirBox->setChecked(s.savingResult.saveToSourceDirByDefault);
    removeExpTimeBox->setChecked(s.savingResult.hdrRemoveExpTime);

    if (s.userLogo.path.isEmpty())
        logoEdit->setPath(QString(), true, true);
    else
        logoEdit->setPath(s.userLogo.path, false, false);
    // Size and location are looked up by data, so an unknown stored number falls back to
    // "Original" or "Top left".
    logoSizeBox->setCurrentIndex(findData(logoSizeBox, s.userLogo.size));
    logoScaleBox->setValue(s.userLogo.fixedScale);
    logoLocationBox->setCurrentIndex(findData(logoLocationBox, s.userLogo.location));
    logoMarginBox->setValue(s.userLogo.margin);

    demosaicBox->setCurrentIndex(s.loadRaw.demosaicAlgorithm);
    sizeDifferenceBox->setValue(s.misc.allowedSizeDifference);
    detectPanoramaBox->setChecked(s.misc.detectPanorama);
    lastPresetBox->setChecked(s.misc.useLastPresetAsDefault);
    zoomWithCtrlBox->setChecked(s.misc.zoomWithCtrl);
    navigatorBox->setCurrentIndex(s.misc.showNavigator);
    navigatorHideBox->setCurrentIndex(s.misc.navigatorHideDelay);
    nativeDialogsBox->setChecked(s.openSaveDialogs.native);
    aebExifBox->setChecked(s.misc.forceUseAebExif);
    oldExiftoolBox->setChecked(s.misc.useOldExiftool);

    // Qt emits change signals only when a value really changes. If the stored value equals the one
    // already shown, no slot has run, so each rule is called directly to bring the dependent
    // controls into line on every show.
    liveToneMappingChanged(liveToneMappingBox->checkState());
    autoToTMchanged(autoToTmBox->currentIndex());
    toggleHdrFormat();
    switchUserLogoSize();
    switchUserLogoMargin();
    toggleNavigatorHideEnable();
    toggleClearExiftoolTempEnable();
}

// Allows the two dependent options only while live tone mapping is on. Switching it off also
// resets them, so switching it on again brings back the defaults and not the earlier choices. As
// fillFromStore calls this last, a stored zoom option shows unchecked while live mapping is off.
void programOptions::liveToneMappingChanged(int state)
{
    // The argument is a Qt::CheckState passed as an int, where 0 means unchecked.
    const bool on = state != 0;
    liveZoomPanBox->setEnabled(on);
    resampleLabel->setEnabled(on);
    resampleBox->setEnabled(on);
    if (!on) {
        liveZoomPanBox->setChecked(false);
        resampleBox->setCurrentIndex(0);
    }
}

// Mode 0 disables both boxes, mode 1 enables only the plug-in one, and mode 2 enables both. The
// check marks are left alone, so a choice survives while its box is disabled.
void programOptions::autoToTMchanged(int idx)
{
    autoPluginBox->setEnabled(idx > 0);
    autoGhostBox->setEnabled(idx > 1);
}

// Shows the float size for OpenEXR, the deflate option for TIFF and neither for Radiance at index
// 1. Hidden boxes keep their values, so changing the format back and forth loses nothing.
void programOptions::toggleHdrFormat()
{
    tiffDeflateBox->setVisible(hdrFormatBox->currentIndex() == 2);
    exrFloatBox->setVisible(hdrFormatBox->currentIndex() == 0);
}

void programOptions::switchUserLogoSize()
{
    // Tests the item's data and not its position, so the size items could be reordered without
    // touching this rule.
    const bool fixed = logoSizeBox->currentData().toInt() == 2;
    logoScaleBox->setEnabled(fixed);
    logoScaleLabel->setEnabled(fixed);
}

void programOptions::switchUserLogoMargin()
{
    // A centred logo touches no edge, so a margin has nothing to act on. The number stays in the
    // disabled field and applies again once another place is chosen.
    const bool margin = logoLocationBox->currentData().toInt() != 4;
    logoMarginBox->setEnabled(margin);
    logoMarginLabel->setEnabled(margin);
}

// The delay only matters if the navigator can appear, so its label and box are greyed out together
// for "Never". The chosen delay is kept.
void programOptions::toggleNavigatorHideEnable()
{
    const bool on = navigatorBox->currentIndex() != 0;
    navigatorHideLabel->setEnabled(on);
    navigatorHideBox->setEnabled(on);
}
