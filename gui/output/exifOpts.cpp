/*
 * Builds the group of metadata controls and fills it from the saved results' settings. The
 * controls are public members that the owner reads directly; nothing here writes back to the
 * store. The group's own check mark is also left to the owner, and while it is off Qt disables the
 * controls inside.
 */
#include "gui/output/exifOpts.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/skin.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

exifOpts::exifOpts(bool showDescription)
{
    const double s = uiScale();
    setTitle(tr("Transfer EXIF"));
    setCheckable(true);
    auto *layout = new QVBoxLayout(this);
    auto *first = new QHBoxLayout;
    keepGps = new QCheckBox(tr("Keep geolocation"), this);
    keepGps->setToolTip("<html>" +
                        tr("When turned on, the geolocation tags, if available, are transferred to the output "
                           "image file.") +
                        "</html>");
    keepMakerNotes = new QCheckBox(tr("Keep MakerNotes"), this);
    keepMakerNotes->setToolTip(
        "<html>" +
        tr("Uncheck to remove MakerNotes. Removing it may be necessary in case of some photos with large segmented "
           "EXIF, otherwise some other software may not be able to read entire EXIF properly (i.e. will not show "
           "location information).") +
        "</html>");
    auto *dpiLabel = new QLabel("Dpi:", this);
    dpiLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    dpi = new QSpinBox(this);
    // Without a settings store the box shows 10, the lower end of this range.
    dpi->setRange(10, 9999);
    dpi->setMaximumWidth(int(50 * s));
    first->addWidget(keepGps);
    first->addWidget(keepMakerNotes);
    first->addWidget(dpiLabel);
    first->addWidget(dpi);
    layout->addLayout(first);

    description = new QTextEdit(this);
    // Tab moves on to the next control instead of inserting a tab character.
    description->setTabChangesFocus(true);
    // The style must be applied before font() is read, otherwise the height below could be
    // computed from a font that is not the one shown.
    ensurePolished();
    // Room for three and a half lines: with a line spacing of 16 pixels the limit is 56.
    description->setMaximumHeight(int(3.5 * QFontMetrics(font()).lineSpacing()));
    description->setToolTip(tr("When it is set to an empty string, the already existing one is not overwritten."));
    if (showDescription) {
        auto *second = new QHBoxLayout;
        second->addWidget(new QLabel(tr("Description") + ":", this));
        second->addWidget(description);
        layout->addLayout(second);
    } else {
        // The field still exists when it is not wanted, so the description pointer remains valid
        // for the owner.
        description->hide();
    }

    if (settingsStore) {
        keepGps->setChecked(settingsStore->savingResult.transferExifGps);
        keepMakerNotes->setChecked(settingsStore->savingResult.transferExifMakerNotes);
        dpi->setValue(settingsStore->savingResult.dpi);
    }
}
