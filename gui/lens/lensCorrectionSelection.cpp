// Camera and lens selection of the lens-correction dialog: the camera and lens menus, favourites,
// the filter, the automatic detection from EXIF, user entries and the database commands.
#include "gui/lens/lensCorrection.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/input/exiftoolDaemon.h"
#include "engine/lens/lensDetection.h"
#include "engine/lens/lensMatching.h"
#include "engine/lens/lensUserEntry.h"
#include "gui/lens/filterOptions.h"
#include "gui/lens/lensSelection.h"
#include "gui/lens/myComboBox_returnAccept.h"
#include "gui/lens/myTextSizeQPushButton.h"
#include "gui/lens/newUserEntry.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

namespace
{

// The busy cursor for the life of one operation; operations nest.
struct busyCursor_t {
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. The destructor
    // provides it on every return path. A copy would pop without having pushed, so use this only
    // as a local variable.
    busyCursor_t() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~busyCursor_t() { QApplication::restoreOverrideCursor(); }
};

QString rightsText()
{
    // A free function has no translation context of its own; calling tr through the class files
    // the text under lensCorrection.
    return lensCorrection::tr("Lumetra may not have the rights to access the folder. You should either grant the "
                              "rights in your Operating System's security settings or change the location of the "
                              "User Folder in the Lumetra's Options.");
}

QString userEntryFolder()
{
    return (settingsStore ? settingsStore->userFolder : QString()) + "/lensfun-user";
}

} // namespace

void lensCorrection::connectSelection()
{
    // The selection gets a function and not a database pointer, so it asks for the current
    // project's database at each use and follows a change of project.
    selection = new lensSelection([this] { return project ? project->lensDatabase() : nullptr; }, this);
    selection->setFilterControls(filterDialog->filterCombo, filterDialog->compatibleOnlyCheck,
                                 filterDialog->favouriteOnlyCheck);
    // A camera picked in the menu passes true, which makes cameraSelectedSlot choose a lens too. A
    // lens picked in the menu passes -1 and so applies to all photos.
    connect(selection, &lensSelection::cameraChosen, this, [this](int i) { cameraSelectedSlot(i, true); });
    connect(selection, &lensSelection::lensChosen, this, [this](int i) { lensSelectedSlot(i, -1); });
    // The menus are filled each time they are about to open, so they reflect the database, the
    // filter and the camera of that moment.
    connect(cameraMenu, &QMenu::aboutToShow, this, &lensCorrection::selectCameraSlot);
    connect(lensMenu, &QMenu::aboutToShow, this, &lensCorrection::selectLensSlot);
    // Both stars share one slot, which tells them apart by the sender; calling markFavourite
    // directly would be taken as the lens star.
    connect(cameraStar, &QPushButton::clicked, this, &lensCorrection::markFavourite);
    connect(lensStar, &QPushButton::clicked, this, &lensCorrection::markFavourite);
    // The lambdas drop the checked flag that clicked carries. Connected directly, that flag could
    // be converted to the imgIdx argument and select photo 0.
    connect(detectSelectedButton, &QPushButton::clicked, this, [this] { setCameraAndLensFromExif(); });
    connect(detectAllButton, &QPushButton::clicked, this, [this] { setCameraAndLensFromExifAll(); });
    // The favourites option is an input of the detection, so changing it can give another result
    // and the buttons become usable again.
    connect(searchFavouritesCheck, &QCheckBox::stateChanged, this, &lensCorrection::enableAutoDetect);
}

bool lensCorrection::detectionAvailable() const
{
    return project && project->lensDatabase();
}

void lensCorrection::updateCameraIcon()
{
    cameraButton->setIcon(lensSelection::entryIcon(selectedCamera.user, selectedCamera.favourite));
}

void lensCorrection::updateLensIcon()
{
    lensButton->setIcon(lensSelection::entryIcon(selectedLens.user, selectedLens.favourite));
}

void lensCorrection::selectCameraSlot()
{
    busyCursor_t busy;
    selection->fillCameraMenu(cameraMenu);
}

void lensCorrection::filterLensSlot(int *nFound, int *firstIdxFound)
{
    // The list depends on selectedCamera, so the camera must be set before this call. The two
    // pointers carry back how many lenses fit and the index of the first one.
    selection->fillLensMenu(lensMenu, selectedCamera, nFound, firstIdxFound);
}

void lensCorrection::selectLensSlot()
{
    busyCursor_t busy;
    filterLensSlot();
}

// Makes camera i the selected one. Detection passes selectedByUser as false and chooses the lens
// itself; a choice by the user goes on to pick a fitting lens, so that the coefficients are looked
// up again for the new camera.
void lensCorrection::cameraSelectedSlot(int i, bool selectedByUser)
{
    const lensfunDb *db = project ? project->lensDatabase() : nullptr;
    if (!db || i < 0 || i >= db->cameras.size())
        return;
    selectedCamera = db->cameras.at(i);
    {
        const QSignalBlocker blocker(cameraStar);
        cameraStar->setChecked(selectedCamera.favourite);
    }
    cameraButton->fitButtonFont(lensSelection::buttonText(selectedCamera.maker, selectedCamera.model));
    updateCameraIcon();
    cameraButton->setToolTip(lensSelection::cameraTooltip(selectedCamera));
    if (!selectedByUser)
        return;

    // A compact camera has a built-in lens, so the first lens the filter finds for it is taken
    // without asking.
    if (selectedCamera.compact) {
        int found = 0, first = -1;
        filterLensSlot(&found, &first);
        if (found > 0 && first != -1) {
            lensSelectedSlot(first, -1);
            return;
        }
    }
    // For other cameras, or a compact one without a match, the first lens of the maker Generic
    // replaces the lens chosen for the previous camera.
    for (int j = 0; j < db->lenses.size(); ++j)
        if (db->lenses.at(j).maker == QLatin1String("Generic")) {
            lensSelectedSlot(j, -1);
            return;
        }
    // Without a Generic lens the current lens stays, and its data is looked up for the new camera.
    setParams(true, -1);
}

// Makes lens i the selected one, for photo imgIdx or for all photos when it is -1. It first fills
// the records from the database, then fits the slider ranges to the lens, and finally shows the
// result through setParams.
void lensCorrection::lensSelectedSlot(int i, int imgIdx)
{
    const lensfunDb *db = project ? project->lensDatabase() : nullptr;
    if (!db || i < 0 || i >= db->lenses.size())
        return;
    selectedLens = db->lenses.at(i);

    double focalMin = 0, focalMax = 0, apertureMin = 0, apertureMax = 0;
    const int photos = std::min<int>(project->photos.size(), maxPhotos);
    // Each photo is looked up at its own focal length and aperture, so the photos of one series
    // can get different coefficients. The limits are overwritten by each lookup, and the last one
    // counts for the sliders.
    for (int j = 0; j < photos; ++j)
        if (imgIdx == -1 || j == imgIdx)
            db->getInterpolatedCalibData(selectedCamera, selectedLens, photoFocalLength[j], photoAperture[j],
                                         photoCalib[j], &focalMin, &focalMax, &apertureMin, &apertureMax);

    // These blockers last to the end of the method. Setting a range can clamp the value, and the
    // signal from that would start setParams in the middle of the update.
    const QSignalBlocker b1(focalLengthSlider), b2(apertureSlider), b3(cropFactorSlider);
    QString focalText, cropText;
    if (selectedLens.maker == QLatin1String("Generic")) {
        focalText = "1-1000";
        cropText = "1";
        focalLengthSlider->setRange(1, 999);
        apertureSlider->setRange(1, 60);
        focalLengthSlider->setEnabled(true);
        apertureSlider->setEnabled(true);
    } else {
        // The ranges first: the value shown in the text is the one the slider keeps within them.
        focalLengthSlider->setRange(focalMin, focalMax);
        // A zoom of 24 to 70 can be adjusted; a prime with 50 and 50 leaves the slider fixed on
        // its one value.
        focalLengthSlider->setEnabled(focalMax > focalMin);
        // An empty or reversed aperture range is pinned to the slider's present value, read before
        // setRange can change it. With 0 and 0 from the lookup and 5.6 on the slider, the range
        // becomes 5.6 to 5.6 and the slider is disabled.
        if (apertureMin >= apertureMax)
            apertureMin = apertureMax = apertureSlider->value();
        apertureSlider->setRange(apertureMin, apertureMax);
        apertureSlider->setEnabled(apertureMax > apertureMin);
        const QString focal = QString::number(focalLengthSlider->value(), 'g', 6);
        // A zoom from 24 to 70 set to 35 reads "24-70 (35)", while a prime shows just its single
        // value.
        focalText = focalMin == focalMax
                        ? focal
                        : QString("%1-%2 (%3)")
                              .arg(QString::number(focalMin, 'g', 6), QString::number(focalMax, 'g', 6), focal);
        cropText = QString::number(selectedLens.cropfactor, 'g', 6);
    }
    lensButton->fitButtonFont(lensSelection::buttonText(selectedLens.maker, selectedLens.model));
    updateLensIcon();
    {
        const QSignalBlocker blocker(lensStar);
        lensStar->setChecked(selectedLens.favourite);
    }
    lensButton->setToolTip(
        lensSelection::lensTooltip(selectedLens, cropText, focalText, lensSelection::mountsText(*db, selectedLens)));
    cropFactorSlider->setValue(photoCalib[0].cropfactor_ratio);
    // Runs last because it shows the record in sliders whose ranges must already fit the lens; a
    // value set earlier could be clamped to the range of the previous lens.
    setParams(true, imgIdx);
}

void lensCorrection::markFavourite()
{
    const bool camera = sentBy(cameraStar);
    QPushButton *star = camera ? cameraStar : lensStar;
    // Nothing chosen yet: there is no record to mark, and its key would name no camera or lens.
    if ((camera ? selectedCamera.fileIndex : selectedLens.fileIndex) < 0) {
        const QSignalBlocker blocker(star);
        star->setChecked(false);
        return;
    }
    if (camera) {
        selection->setCameraFavourite(selectedCamera, star->isChecked());
        // The icon is drawn from the favourite flag of the selected record, so it is renewed after
        // the marking.
        updateCameraIcon();
    } else {
        selection->setLensFavourite(selectedLens, star->isChecked());
        updateLensIcon();
    }
}

// Detects camera and lens for one photo, the one shown when imgIdx is negative, and applies what
// was found. It returns -2 when there is no such photo, otherwise the result of the detection,
// where 0 means success. The order is camera, then focal length and aperture, then lens, because
// the lens lookup uses the other three.
int lensCorrection::setCameraAndLensFromExif(int imgIdx, bool disableAutoDetect)
{
    busyCursor_t busy;
    const int n = imgIdx < 0 ? photoCombo->currentIndex() : imgIdx;
    if (!project || n < 0 || n >= project->photos.size() || n >= maxPhotos)
        return -2;
    // Silent, because the record is not filled yet and a paramsChanged now would write the old
    // control values into it.
    resetCenter(true);
    const lensDetection_t d = detectPhotoCameraAndLens(project, n, selectedCamera, !searchFavouritesCheck->isChecked());
    if (d.camera >= 0)
        cameraSelectedSlot(d.camera, false);
    // Stored before lensSelectedSlot, which interpolates the coefficients from these two numbers.
    photoAperture[n] = d.aperture;
    photoFocalLength[n] = d.focal;
    {
        const QSignalBlocker b1(focalLengthSlider), b2(apertureSlider);
        // The range is opened before the value is set. With a former lens limited to 24 to 70, a
        // detected 200 would be clamped to 70. lensSelectedSlot narrows the range again when a
        // lens was found.
        focalLengthSlider->setRange(1, 999);
        focalLengthSlider->setValue(d.focal);
        apertureSlider->setRange(1, 60);
        apertureSlider->setValue(d.aperture);
    }
    if (d.lens >= 0)
        lensSelectedSlot(d.lens, n);
    // Only a full success turns the button off. With a single photo, detecting all would repeat
    // the same work, so that button goes off too. The loops over all photos pass false and set the
    // buttons themselves.
    if (d.result == 0 && disableAutoDetect) {
        detectSelectedButton->setEnabled(false);
        if (project->photos.size() == 1)
            detectAllButton->setEnabled(false);
    }
    return d.result;
}

// Runs the detection photo by photo. The return value is the last result that was not 0, so one
// failure is not hidden by later successes: 0, -2, 0 gives -2.
int lensCorrection::setCameraAndLensFromExifAll()
{
    busyCursor_t busy;
    int result = 0;
    const int photos = project ? std::min<int>(project->photos.size(), maxPhotos) : 0;
    for (int i = 0; i < photos; ++i) {
        const int r = setCameraAndLensFromExif(i, false);
        if (r != 0)
            result = r;
        // Writes the controls into record i. With a lock closed it reaches the other records too,
        // so a later photo overwrites that group of the earlier ones.
        paramsChanged(i);
    }
    // The loop left the controls on the last photo handled; passing true makes setParams bring
    // back the values of the photo shown.
    showImageChanged(photoCombo->currentIndex(), true);
    // This must stay behind the calls above, because paramsChanged enables both buttons.
    detectSelectedButton->setEnabled(false);
    detectAllButton->setEnabled(false);
    return result;
}

void lensCorrection::enableAutoDetect()
{
    detectSelectedButton->setEnabled(true);
    detectAllButton->setEnabled(true);
}

void lensCorrection::showLensfunUser()
{
    lensSelection::openFolder(this, userEntryFolder(), rightsText());
}

void lensCorrection::showLensfunDb()
{
    // The folder actually read: the program's own data, or the system's when that holds none.
    const QString folder = project && project->lensDatabase()
                               ? project->lensDatabase()->dbFolder
                               : QCoreApplication::applicationDirPath() + "/lensfun/data/db";
    lensSelection::openFolder(this, folder, tr("Folder does not exist?"));
}

// Reads the controls and not the records, so an entry stores what the dialog displays. The values
// of all distortion and TCA models are taken along, with the model numbers telling which one is
// chosen.
lensUserCoefficients_t lensCorrection::currentCoefficients() const
{
    lensUserCoefficients_t c;
    c.distortion = distortionGroup->isChecked();
    c.distortionModel = distortionModelCombo->currentData().toInt();
    c.a = ptlensA->value();
    c.b = ptlensB->value();
    c.c = ptlensC->value();
    c.poly3K1 = poly3K1->value();
    c.poly5K1 = poly5K1->value();
    c.poly5K2 = poly5K2->value();
    c.tca = tcaGroup->isChecked();
    c.tcaModel = tcaModelCombo->currentData().toInt();
    c.kr = kr->value();
    c.kb = kb->value();
    c.br = br->value();
    c.vr = vr->value();
    c.bb = bb->value();
    c.vb = vb->value();
    c.vignetting = vignettingGroup->isChecked();
    c.k1 = vignettingK1->value();
    c.k2 = vignettingK2->value();
    c.k3 = vignettingK3->value();
    return c;
}

namespace
{
// Many neighbouring parameters have the same type, so the compiler cannot catch two swapped
// arguments. Both callers pass them on in the order of their own parameter lists.
lensUserEntry_t entryOf(const QString &fileName, const QString &cameraMaker, const QString &camera,
                        const QString &mount, const QString &lensMaker, const QString &lens, double aspectRatio,
                        double crop_camera, double crop_lens, double fl, double ap, bool compact)
{
    lensUserEntry_t e;
    e.fileName = fileName;
    e.cameraMaker = cameraMaker;
    e.camera = camera;
    e.mount = mount;
    e.lensMaker = lensMaker;
    e.lens = lens;
    e.aspectRatio = aspectRatio;
    e.cropCamera = crop_camera;
    e.cropLens = crop_lens;
    e.focal = fl;
    e.aperture = ap;
    e.compact = compact;
    return e;
}
} // namespace

// Writes a new entry from the current controls. A failure is reported to the user here, so the
// caller needs only the result to decide whether to reload the database.
bool lensCorrection::storeNewEntry(const QString &fileName, const QString &cameraMaker, const QString &camera,
                                   const QString &mount, const QString &lensMaker, const QString &lens,
                                   double aspectRatio, double crop_camera, double crop_lens, double fl, double ap,
                                   bool compact)
{
    const lensUserEntry_t entry = entryOf(fileName, cameraMaker, camera, mount, lensMaker, lens, aspectRatio,
                                          crop_camera, crop_lens, fl, ap, compact);
    if (writeUserLensEntry(entry, currentCoefficients()))
        return true;
    styledMessageBox box(this, mbError, tr("Unable to create: '%1'.").arg(fileName) + "<br><br>" + rightsText(), mbOk);
    box.exec();
    return false;
}

// Merges the current controls into an existing entry. Files that cannot be opened or created are
// reported here; the caller handles 0 as success and -2 as a corrupt file.
int lensCorrection::updateEntry(const QString &fileName, const QString &cameraMaker, const QString &camera,
                                const QString &mount, const QString &lensMaker, const QString &lens, double aspectRatio,
                                double crop_camera, double crop_lens, double fl, double ap, bool compact)
{
    const lensUserEntry_t entry = entryOf(fileName, cameraMaker, camera, mount, lensMaker, lens, aspectRatio,
                                          crop_camera, crop_lens, fl, ap, compact);
    lensEntryFailure_t failure = lensEntryFailure_t::none;
    const int result = mergeUserLensEntry(entry, currentCoefficients(), &failure);
    if (failure == lensEntryFailure_t::unreadable || failure == lensEntryFailure_t::unwritable) {
        const QString text =
            failure == lensEntryFailure_t::unreadable ? tr("Unable to open: '%1'.") : tr("Unable to create: '%1'.");
        styledMessageBox box(this, mbError, text.arg(fileName) + "<br><br>" + rightsText(), mbOk);
        box.exec();
    }
    return result;
}

// Collects the names and numbers for a user entry, lets the user edit them, and then either merges
// into an existing file or creates a new one. Each path asks for confirmation first, and the
// database is reloaded only after a successful write.
void lensCorrection::newLensfunUser()
{
    if (!project || !project->lensDatabase())
        return;
    const lensfunDb &db = *project->lensDatabase();
    const int n = photoCombo->currentIndex();
    QString camera = "unknown", lens = "unknown", mount = "Generic";
    double focal = 1.0, aperture = 1.0;
    if (n >= 0 && n < project->photos.size() && project->exiftool) {
        QString c, l;
        double f = 0, a = 0;
        project->exiftool->detectCameraAndLens(lensExifSourcePath(project, n), c, l, f, a);
        // Only the values delivered replace the start values.
        if (!c.isEmpty())
            camera = c;
        if (!l.isEmpty())
            lens = l;
        if (f > 0)
            focal = f;
        if (a > 0)
            aperture = a;
    }
    // For a compact camera the lens has no name of its own, so the camera's name stands for both.
    if (selectedCamera.compact)
        lens = camera;
    // The mount comes from the first database camera whose model equals the name exactly;
    // otherwise it stays Generic.
    for (const lensfunCamera_t &known : db.cameras)
        if (known.model == camera) {
            mount = known.mount;
            break;
        }
    // These positions in db.mounts also serve as rows of the mount combo box, which works because
    // the items are added below in the same order. An unknown mount leaves mountIndex at -1 and
    // selects Generic.
    int genericIndex = 0, mountIndex = -1;
    for (int i = 0; i < db.mounts.size(); ++i) {
        if (db.mounts.at(i).name == QLatin1String("Generic"))
            genericIndex = i;
        if (db.mounts.at(i).name == mount)
            mountIndex = i;
    }

    newUserEntry *dialog =
        new newUserEntry(this, camera, lens, selectedLens.aspectRatio, selectedCamera.cropfactor,
                         selectedLens.cropfactor, focal, aperture, selectedCamera.compact, genericIndex);
    for (const lensfunMount_t &m : db.mounts)
        dialog->mountCombo->addItem(m.name);
    dialog->mountCombo->setCurrentIndex(mountIndex >= 0 ? mountIndex : genericIndex);
    // The dialog has a parent, which would keep it until the parent goes, so both outcomes delete
    // it. The accepted path reads the fields first.
    if (!dialog->exec()) {
        delete dialog;
        return;
    }
    camera = dialog->cameraEdit->text();
    lens = dialog->lensEdit->text();
    mount = dialog->mountCombo->currentText();
    const double cropCamera = dialog->cameraCropFactor->value();
    const double cropLens = dialog->lensCropFactor->value();
    focal = dialog->focalLength->value();
    aperture = dialog->aperture->value();
    const double aspectRatio = dialog->aspectRatio->value();
    const bool compact = dialog->compactCheck->isChecked();
    delete dialog;
    // The makers are not asked for separately; they are derived from the names as edited, so this
    // has to follow the dialog.
    const QString cameraMaker = firstWord(camera), lensMaker = firstWord(lens);

    const QString folder = userEntryFolder();
    // The name is built from camera, lens and the compact flag, so the same combination leads to
    // the same file and takes the update path below instead of overwriting it.
    const QString fileName = userLensEntryFileName(folder, camera, lens, compact);
    // mkdir creates only the last level, so the user folder itself must already exist. An existing
    // entry folder does no harm.
    QDir().mkdir(folder); // a failure shows up as a failure to write the file

    if (QFileInfo::exists(fileName)) {
        styledMessageBox ask(
            this, mbConfirmation,
            tr("The user LensFun entry for the camera: '%1' and lens: '%2' already exists. Do you want to update and "
               "expand it with parameters for other aperture and focal length?")
                    .arg(camera, lens) +
                "<br><br>" +
                tr("If you want to turn off chromatic aberration, distortion or vignetting, you need to do it manually "
                   "in the XML file (remove tags), or just remove that user definition file before. The updation "
                   "allows only parameter expansion or replacement and is mostly suitable for adding values for "
                   "various zoom and aperture."),
            mbYes | mbNo);
        if (ask.exec() != mbYes)
            return;
        const int result = updateEntry(fileName, cameraMaker, camera, mount, lensMaker, lens, aspectRatio, cropCamera,
                                       cropLens, focal, aperture, compact);
        if (result == 0) {
            reloadLensfunDb();
        } else if (result == -2) {
            styledMessageBox box(this, mbError,
                                 tr("Failed to update: '%1'. The existing file is corrupt.").arg(fileName), mbOk);
            box.exec();
        }
        return;
    }
    styledMessageBox ask(this, mbConfirmation,
                         tr("Do you want to create user LensFun entry for the camera: '%1' and lens: '%2' from the "
                            "current settings? They will be stored under the following file name:<br><br>'%3'.")
                             .arg(camera, lens, fileName),
                         mbYes | mbNo);
    if (ask.exec() != mbYes)
        return;
    if (storeNewEntry(fileName, cameraMaker, camera, mount, lensMaker, lens, aspectRatio, cropCamera, cropLens, focal,
                      aperture, compact))
        reloadLensfunDb();
}

// Reads the database anew and detects every photo again, so a new entry takes effect at once.
// Coefficients set by hand are replaced wherever the detection finds a lens.
void lensCorrection::reloadLensfunDb()
{
    if (!project || !project->lensDatabase())
        return;
    {
        busyCursor_t busy;
        // Holds back the dialog's own signals while the database contents are being exchanged. The
        // block ends before the detection, which works on the newly loaded lists.
        const QSignalBlocker blocker(this);
        project->lensDatabase()->listFiles();
        project->lensDatabase()->loadDatabase();
    }
    busyCursor_t busy;
    const int photos = std::min<int>(project->photos.size(), maxPhotos);
    for (int i = 0; i < photos; ++i) {
        // Detection is repeated because the positions of cameras and lenses in the lists may have
        // moved with the reload.
        setCameraAndLensFromExif(i, false);
        paramsChanged(i);
    }
    showImageChanged(photoCombo->currentIndex(), true);
    // Disabled last, since the paramsChanged calls above enable them.
    detectSelectedButton->setEnabled(false);
    detectAllButton->setEnabled(false);
}
