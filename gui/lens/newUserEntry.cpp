/*
 * Builds a modal form whose fields start from the constructor's arguments and whose buttons end it
 * with accept or reject. The constructor creates the fields, lays them out and finally calls
 * toggleCompact, so the mount list's enabled state matches the check box from the start. Later
 * clicks on the check box run the same slot.
 */
#include "gui/lens/newUserEntry.h"

#include "gui/core/skin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace
{

// Range and decimals first: the value is then clamped and rounded as the field shows it.
QDoubleSpinBox *numberField(QWidget *parent, double minimum, double maximum, int decimals, double value)
{
    auto *field = new QDoubleSpinBox(parent);
    field->setRange(minimum, maximum);
    field->setDecimals(decimals);
    field->setValue(value);
    return field;
}

} // namespace

newUserEntry::newUserEntry(QWidget *parent, const QString &camera, const QString &lens, double aspect,
                           double cameraCrop, double lensCrop, double focal, double fNumber, bool compact,
                           int genericMount)
    : styledDialog(parent, false, false, true, true, true), genericMountIndex(genericMount)
{
    setTitle(tr("LensFun database") + ": " + tr("New from current settings"));
    setModal(true);
    const double s = uiScale();
    setMinimumWidth(int(400 * s));

    cameraEdit = new QLineEdit(camera, this);
    lensEdit = new QLineEdit(lens, this);
    // The range applies to the passed value too: a crop of 0 becomes 0.01, 12 becomes 8 and 1.5234
    // is kept as 1.523.
    cameraCropFactor = numberField(this, 0.01, 8, 3, cameraCrop);
    lensCropFactor = numberField(this, 0.01, 8, 3, lensCrop);
    focalLength = numberField(this, 1, 999, 1, focal);
    focalLength->setSuffix(QStringLiteral(" mm"));
    // Zero is within this range, so an f-number passed as 0 stays 0, whereas a focal length of 0
    // is raised to 1.
    aperture = numberField(this, 0, 60, 1, fNumber);
    mountCombo = new QComboBox(this);
    aspectRatio = numberField(this, 0.01, 5, 3, aspect);
    compactCheck = new QCheckBox(tr("Compact"), this);
    compactCheck->setChecked(compact);
    // clicked fires for the user's clicks but not for setChecked, so code that changes the box has
    // to call toggleCompact itself.
    connect(compactCheck, &QCheckBox::clicked, this, &newUserEntry::toggleCompact);

    auto *grid = new QGridLayout;
    const QString cropFactor = tr("Crop factor");
    const QString cameraWord = tr("Camera"), lensWord = tr("Lens");
    grid->addWidget(new QLabel(cameraWord + ": ", this), 0, 0);
    grid->addWidget(cameraEdit, 0, 1);
    grid->addWidget(new QLabel(cropFactor + " (" + cameraWord + "): ", this), 1, 0);
    grid->addWidget(cameraCropFactor, 1, 1);
    grid->addWidget(new QLabel(lensWord + ": ", this), 2, 0);
    grid->addWidget(lensEdit, 2, 1);
    grid->addWidget(new QLabel(tr("Mount") + ": ", this), 3, 0);
    grid->addWidget(mountCombo, 3, 1);
    grid->addWidget(new QLabel(cropFactor + " (" + lensWord + "): ", this), 4, 0);
    grid->addWidget(lensCropFactor, 4, 1);
    grid->addWidget(new QLabel(tr("Focal length") + ": ", this), 5, 0);
    grid->addWidget(focalLength, 5, 1);
    grid->addWidget(new QLabel(tr("Aspect ratio") + ": ", this), 6, 0);
    grid->addWidget(aspectRatio, 6, 1);
    grid->addWidget(new QLabel(tr("Aperture") + ": ", this), 7, 0);
    grid->addWidget(aperture, 7, 1);
    grid->addWidget(compactCheck, 8, 1);

    auto *note = new QLabel(tr("The initial values were taken from the photo's EXIF. If they are valid, you should "
                               "not change them (especially the camera and lens names). Otherwise the new database "
                               "entry won't be auto detected for the given camera and lens."),
                            this);
    // Disabling the label only greys its text, as it takes no input anyway.
    note->setEnabled(false);
    note->setWordWrap(true);
    note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    okButton = new QPushButton(QStringLiteral("Ok"), this);
    okButton->setStyleSheet(QStringLiteral("QWidget { font: bold; }"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto *layout = new QVBoxLayout(this);
    // The top margin includes the title bar's height, so the grid starts below the bar.
    layout->setContentsMargins(int(8 * s), titleBarHeight() + int(6 * s), int(8 * s), int(8 * s));
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addStretch();
    layout->addLayout(buttons);
    okButton->setFocus();
    // Runs after the layout is complete, so that the size covers all its rows and buttons.
    adjustSize();
    // The mount list is still empty here, so no entry can be selected yet. After filling it, the
    // caller has to call this again to get the generic mount chosen for a compact camera.
    toggleCompact();
}

void newUserEntry::toggleCompact()
{
    const bool compact = compactCheck->isChecked();
    mountCombo->setEnabled(!compact);
    // The index refers to the caller's list and must match its order. Unchecking only enables the
    // list again; the mount chosen earlier does not come back.
    if (compact)
        mountCombo->setCurrentIndex(genericMountIndex);
}

void newUserEntry::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and leave the focus where the user had it.
    if (!event->spontaneous())
        okButton->setFocus();
    styledDialog::showEvent(event);
}
