/*
 * Builds a modal dialog with a size list and a rotation check box, preset from the stored settings
 * or from defaults when there is no store. The choice stays in the controls; nothing here writes
 * it back. run() shows the dialog unless a hook supplies the answer. The filter string for
 * choosing photos is built independently of the dialog.
 */
#include "gui/mainwindow/loadOptions.h"

#include "engine/core/programOptionsSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

loadOptions::loadOptions(QWidget *parent, bool raw, bool jpeg2000)
    : styledDialog(parent, false, false, true, false, false)
{
    setModal(true);
    setTitle(tr("Import options"));
    // Without a settings store scale 2 is assumed, which keeps the 300 pixel width, as does any
    // value not tested below.
    const int scale = settingsStore ? settingsStore->userInterface.scale : 2;
    int width = 300;
    if (scale == 1)
        width = 270;
    else if (scale == 3)
        width = 330;
    else if (scale == 4)
        width = 360;
    else if (scale == 0)
        width = int(3.125 * (QApplication::primaryScreen() ? QApplication::primaryScreen()->logicalDotsPerInch() : 96));
    // Scale 0 has taken the width from the screen's DPI: 96 gives 300, the same as the default,
    // and 120 gives 375. With no primary screen, 96 is assumed.
    setMinimumWidth(width);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout();
    row->addWidget(new QLabel(tr("Resize") + ":", this));
    sizeCombo = new QComboBox(this);
    // The item data holds the divisor, since list positions differ between formats: 1/4 is at
    // index 2 for JPEG 2000 and at index 3 for the other non-raw formats.
    sizeCombo->addItem(tr("Disabled (full resolution)"), 1);
    // Raw photos get only 1/2, even if jpeg2000 is set too. JPEG 2000 runs to 8 but keeps just 2,
    // 4 and 8; the rest get each step from 1/2 to 1/8.
    const int last = raw ? 2 : (jpeg2000 ? 8 : 8);
    for (int d = 2; d <= last; ++d)
        if (!jpeg2000 || d == 2 || d == 4 || d == 8)
            sizeCombo->addItem(QString("1/%1").arg(d), d);
    const int stored = settingsStore ? settingsStore->optionsOnLoad.resize : 1;
    const int index = sizeCombo->findData(stored);
    // A stored divisor that this list lacks, such as 3 for a raw photo, is not found and falls
    // back to full resolution.
    sizeCombo->setCurrentIndex(index < 0 ? 0 : index);
    row->addWidget(sizeCombo, 1);
    layout->addLayout(row);

    autoRotate = new QCheckBox(tr("Rotate automatically"), this);
    autoRotate->setChecked(settingsStore ? settingsStore->optionsOnLoad.autoRotation : true);
    layout->addWidget(autoRotate);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    ok->setFocus();
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns a reference to the one shared hook, so that a caller can set or clear it; it starts
// empty.
std::function<int(loadOptions *)> &loadOptions::answerHook()
{
    static std::function<int(loadOptions *)> hook;
    return hook;
}

int loadOptions::run()
{
    // With a hook set no window opens, and its result replaces that of exec(), so it should return
    // QDialog's accepted or rejected code.
    if (answerHook())
        return answerHook()(this);
    return exec();
}

QString photoNameFilters()
{
    // The first entry repeats the extensions of the later ones, so a new format has to be added in
    // both places.
    const QStringList entries = {
        QCoreApplication::translate("mainWindow", "All supported formats") +
            " (*.jpg *.jpeg *.heic *.heif *.hevc *.hif *.avif *.avifs *.jfif *.j2k *.jp2 *.jxl *.tif *.tiff *.exr "
            "*.hdr *.bmp *.png *.fit *.fits *.fts *.lmpx *.3fr *.raw *.rw2 *.crw *.cr2 *.cr3 *.mrw *.nef *.orf *.gpr "
            "*.dng *.pef *.arw *.dcr *.kdc *.srf *.sr2 *.raf *.mdc *.erf *.x3f *.dcs *.rwl *.nrw *.srw)",
        "Lumetra (*.lmpx)",
        "JPEG (*.jpg *.jpeg *.jfif)",
        "HEIC (*.heic *.heif *.hevc *.hif)",
        "AVIF (*.avif *.avifs)",
        "JPEG XL (*.jxl)",
        "JPEG 2000 (*.jp2 *.j2k)",
        "TIFF 8/16/32-bit (*.tif *.tiff)",
        "PNG (*.png)",
        "BMP (*.bmp)",
        "OpenEXR (*.exr)",
        "Radiance RGBE (*.hdr)",
        "FITS (*.fts *.fit *.fits)",
        "Canon RAW (*.crw *.cr2 *.cr3)",
        "Nikon RAW (*.nef *.nrw)",
        "Fuji RAW (*.raf)",
        "Olympus RAW (*.orf)",
        "Sony RAW (*.srf *.sr2 *.arw)",
        "Samsung RAW (*.srw)",
        "Pentax RAW (*.pef)",
        "Minolta RAW (*.mrw *.mdc)",
        "Kodak RAW (*.dcr *.dcs *.kdc)",
        "Leica RAW (*.raw *.dng)",
        "Sigma RAW (*.x3f)",
        "Hasselblad RAW (*.3fr)",
        "Epson RAW (*.erf)",
        "Panasonic RAW (*.raw *.rw2 *.rwl)",
        "GoPro RAW(*.gpr)",
        "Adobe Digital Negative (*.dng)",
        "All files (*.*)",
    };
    // Two semicolons are the separator that QFileDialog expects between filters.
    return entries.join(";;");
}
