// A photographer opens the manual lens correction on a real bracket: the camera and lens found in
// the photos' EXIF are on the buttons, another lens is picked from the filtered menu, and the
// settings are kept as a user entry of the lens database.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/imageInfo.h"
#include "engine/image/processingProject.h"
#include "engine/lens/lensfunDb.h"
#include "gui/hdr/generateHDR.h"
#include "gui/lens/filterOptions.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/lens/lensSelection.h"
#include "gui/lens/myComboBox_returnAccept.h"
#include "gui/lens/myTextSizeQPushButton.h"
#include "gui/lens/newUserEntry.h"
#include "gui/ui/slider.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// The ghost-hall bracket: a Canon EOS REBEL T2i with the EF-S 18-55mm IS, both in Debian's data.
QStringList hallBracket()
{
    const QString folder = samplePath("brackets/ghost_hall_canon_t2i");
    QStringList paths;
    // QDir matches name filters without regard to case and lists a file once even if both patterns
    // fit it, so no photo is counted twice. Sorting by name gives the drop the same order on each
    // run.
    for (const QFileInfo &file : QDir(folder).entryInfoList({"*.JPG", "*.jpg"}, QDir::Files, QDir::Name))
        paths << file.absoluteFilePath();
    // Anything but exactly three photos counts as a missing bracket and makes the stories skip.
    // They later wait for three loaded photos, so a partial folder would otherwise run into the
    // timeout.
    return paths.size() == 3 ? paths : QStringList();
}

// Looks through one menu level for an exact, case-sensitive text and gives the first match, or
// nullptr. An entry inside a submenu is found by a second call on that submenu. The action still
// belongs to its menu.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Clicks from the event loop, so that a menu or dialog the click opens does not hold the hand.
void clickLater(QWidget *widget, QPoint at = QPoint())
{
    // The widget is also the timer's context, so the click is dropped if the widget is destroyed
    // first. A null point stands for the middle of the widget, which means that the position (0,
    // 0) itself cannot be asked for.
    QTimer::singleShot(0, widget, [widget, at] {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    });
}

// Brings an icon to one size and pixel format so that two of them can be compared with ==. An
// empty icon gives a null image, which the check for a missing mark relies on.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A copy of what the two buttons show at one moment. The story changes the buttons several times
// before the checks run, so each stage has to keep its own copy.
struct buttonsSeen_t {
    QString camera, cameraTip, lens, lensTip;
    QImage cameraIcon, lensIcon;
};

buttonsSeen_t buttonsOf(lensCorrection *dialog)
{
    // The values are matched to the members by position: camera, its tip, lens, its tip, then the
    // two icons. Swapping two texts here or in the struct would still compile and mix up the
    // checks.
    return {
        dialog->cameraButton->text(),  dialog->cameraButton->toolTip(),         dialog->lensButton->text(),
        dialog->lensButton->toolTip(), iconImage(dialog->cameraButton->icon()), iconImage(dialog->lensButton->icon())};
}

} // namespace

class lensSelectionStory : public windowStory
{
};

// The test thread waits in waitUntil while a timer plays the photographer. Each tick looks whether
// the widget that the current stage waits for is there, copies what it shows, moves to the next
// stage and posts one click. Most checks run afterwards on the copies, because by then the dialogs
// are closed.
TEST_F(lensSelectionStory, detectedCameraAndLensPickAnotherLensAndStoreAUserEntry)
{
    const QStringList bracket = hallBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the ghost-hall bracket is not in the samples";
    ASSERT_TRUE(startProgram());
    // The database is reached through the project, so this can be asked only after the program has
    // started. Without cameras nothing could be detected, and the story is skipped rather than
    // failed.
    if (!window->project->lensDatabase() || window->project->lensDatabase()->cameras.isEmpty())
        GTEST_SKIP() << "no Lensfun data: neither the program's own nor Debian's liblensfun-data-v1";
    answerMessageBoxes();
    generateHDR *hdrDialog = window->generateHdrDialog;

    // The order matters to whoever reads a timeout, since the message prints the stage as a
    // number: "stopped at stage 3" means that the filter dialog did not close, and 11 that only
    // "Generate HDR" stayed open.
    enum stage_t {
        waitGenerate,
        waitLensDialog,
        waitFilter,
        waitFilterClosed,
        waitLensMenu,
        waitCanonMenu,
        waitLensChosen,
        waitDatabaseMenu,
        waitNewEntry,
        waitStored,
        waitLensDialogClosed,
        done
    } stage = waitGenerate;
    lensCorrection *lens = nullptr;
    buttonsSeen_t detected, picked, stored;
    QStringList canonLenses;
    QString newEntryCamera, newEntryLens, newEntryMount;
    QStringList shownDistortionValues; // the coefficient fields of the model shown, as the file writes them
    bool shownDistortion = false;
    // Stays -1 if the stage with the picked lens is not reached; the check before the models table
    // is indexed relies on that.
    int shownDistortionModel = -1;
    const QString entryFolder = settingsStore->userFolder + "/lensfun-user";
    // The entry is expected under camera#lens, with the slash and the dots of the lens name
    // replaced by underscores: "f/3.5-5.6 IS" becomes "f_3_5-5_6 IS". A slash left in the name
    // would point to a subfolder.
    const QString entryFile = entryFolder + "/Canon EOS REBEL T2i#Canon EF-S 18-55mm f_3_5-5_6 IS.xml";

    // Declared after the locals its handler captures by reference. Locals are destroyed in reverse
    // order, so when an ASSERT leaves the test early the timer is gone before the variables it
    // writes to.
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        switch (stage) {
        case waitGenerate:
            if (generateHdrReady(3)) {
                // The stage moves on before the click is posted, so the next tick waits for the
                // dialog instead of clicking the button a second time.
                stage = waitLensDialog;
                clickLater(hdrDialog->lensManualButton);
            }
            break;
        case waitLensDialog:
            lens = hdrDialog->findChild<lensCorrection *>();
            // Being visible is not enough: a message box may still lie over the dialog, and then
            // the active modal widget is the box. The index check also holds the hand back until a
            // lens record is selected, so that the copied buttons show the detection's result.
            if (lens && lens->isVisible() && QApplication::activeModalWidget() == lens &&
                lens->selectedLens.fileIndex >= 0) {
                EXPECT_TRUE(previewSettled(lens->preview));
                detected = buttonsOf(lens);
                const QImage shot = lens->grab().toImage();
                keepPicture(shot, "story lens selection 1 detected");
                stage = waitFilter;
                clickLater(lens->filterButton);
            }
            break;
        case waitFilter:
            if (lens->filterDialog->isVisible()) {
                QLineEdit *edit = lens->filterDialog->filterCombo->lineEdit();
                edit->setFocus();
                QTest::keyClicks(edit, "17-85");
                // Return is delivered at once, inside this call. The stage is changed first so
                // that anything that runs meanwhile, another tick included, already finds the next
                // one.
                stage = waitFilterClosed;
                QTest::keyClick(edit, Qt::Key_Return);
            }
            break;
        case waitFilterClosed:
            if (!lens->filterDialog->isVisible() && QApplication::activeModalWidget() == lens) {
                stage = waitLensMenu;
                clickLater(lens->lensButton);
            }
            break;
        case waitLensMenu:
            if (lens->lensMenu->isVisible()) {
                QAction *canon = actionNamed(lens->lensMenu, "Canon");
                if (!canon) {
                    lens->lensMenu->close();
                    stage = waitLensDialogClosed;
                    break;
                }
                stage = waitCanonMenu;
                // A menu entry is not a widget of its own. The click goes to the menu, at the
                // middle of the rectangle that actionGeometry gives in the menu's own coordinates.
                clickLater(lens->lensMenu, lens->lensMenu->actionGeometry(canon).center());
            }
            break;
        case waitCanonMenu: {
            QMenu *canon = actionNamed(lens->lensMenu, "Canon")->menu();
            if (canon->isVisible()) {
                // Both ways out of this block leave the stage, so the list is filled only once and
                // can be compared as a whole with the expected single lens.
                for (QAction *a : canon->actions())
                    canonLenses << a->text();
                QAction *pick = actionNamed(canon, "Canon EF-S 17-85mm f/4-5.6 IS USM");
                if (!pick) {
                    lens->lensMenu->close();
                    stage = waitLensDialogClosed;
                    break;
                }
                stage = waitLensChosen;
                clickLater(canon, canon->actionGeometry(pick).center());
            }
            break;
        }
        case waitLensChosen:
            // The closed menu alone does not prove a choice, as a menu also closes when it is
            // dismissed. The selected model must be the new one before the buttons are copied.
            if (!lens->lensMenu->isVisible() && lens->selectedLens.model.contains("17-85")) {
                EXPECT_TRUE(previewSettled(lens->preview));
                picked = buttonsOf(lens);
                shownDistortion = lens->distortionGroup->isChecked();
                shownDistortionModel = lens->distortionModelCombo->currentData().toInt();
                // The model number decides which fields count: 0 has three coefficients, 2 has
                // two, and the remaining case reads the single one of poly3. Seven decimals give
                // text that can be compared with the file's attributes, for example 0.0123 as
                // "0.0123000".
                for (slider *field : shownDistortionModel == 0
                                         ? QList<slider *>{lens->ptlensA, lens->ptlensB, lens->ptlensC}
                                     : shownDistortionModel == 2 ? QList<slider *>{lens->poly5K1, lens->poly5K2}
                                                                 : QList<slider *>{lens->poly3K1})
                    shownDistortionValues << QString::number(field->value(), 'f', 7);
                keepPicture(lens->grab().toImage(), "story lens selection 2 picked");
                stage = waitDatabaseMenu;
                clickLater(lens->databaseButton);
            }
            break;
        case waitDatabaseMenu:
            if (lens->databaseMenu->isVisible()) {
                stage = waitNewEntry;
                clickLater(lens->databaseMenu, lens->databaseMenu->actionGeometry(lens->newEntryAction).center());
            }
            break;
        case waitNewEntry:
            // The cast gives null both when no modal widget is open and when the active one is
            // still the lens dialog, so this one test covers all the waiting. The pointer is used
            // within this tick only, and the texts are copied before OK closes the dialog.
            if (auto *entry = qobject_cast<newUserEntry *>(QApplication::activeModalWidget())) {
                newEntryCamera = entry->cameraEdit->text();
                newEntryLens = entry->lensEdit->text();
                newEntryMount = entry->mountCombo->currentText();
                keepPicture(entry->grab().toImage(), "story lens selection 3 new entry");
                stage = waitStored;
                clickLater(entry->okButton);
            }
            break;
        case waitStored:
            // The file may exist before the dialog shows the entry. The stage therefore also waits
            // until the lens dialog is the active one again and both selections are flagged as
            // user entries; an earlier copy could still hold the previous buttons.
            if (QFileInfo::exists(entryFile) && QApplication::activeModalWidget() == lens &&
                lens->selectedCamera.user && lens->selectedLens.user) {
                EXPECT_TRUE(previewSettled(lens->preview));
                stored = buttonsOf(lens);
                keepPicture(lens->grab().toImage(), "story lens selection 4 stored");
                stage = waitLensDialogClosed;
                clickLater(lens->cancelButton);
            }
            break;
        case waitLensDialogClosed:
            if (!lens || !lens->isVisible()) {
                stage = done;
                clickLater(hdrDialog->cancelButton);
            }
            break;
        case done:
            break;
        }
    });
    // The hand must already be running when the photos are dropped, since it does all the clicking
    // in the dialogs that follow.
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    // Reaching the last stage only means that the click on Cancel was posted. The second condition
    // waits until that click has closed the dialog. The limit is four minutes.
    ASSERT_TRUE(waitUntil([&] { return stage == done && !hdrDialog->isVisible(); }, 240000))
        << "stopped at stage " << int(stage);
    hand.stop();

    // Detection: the camera and lens the EXIF names, as Debian's data files spell them.
    EXPECT_EQ(detected.camera, "Canon EOS REBEL T2i");
    EXPECT_EQ(detected.lens, "Canon EF-S 18-55mm f/3.5-5.6 IS");
    EXPECT_EQ(detected.cameraTip, "<b><u>Camera</u></b><br><b>Maker:</b> Canon<br><b>Model:</b> Canon EOS REBEL "
                                  "T2i<br><b>Crop factor:</b> 1.613<br><b>Mount:</b> Canon EF-S");
    EXPECT_TRUE(detected.lensTip.contains("<b>Model:</b> Canon EF-S 18-55mm f/3.5-5.6 IS<br>"))
        << detected.lensTip.toStdString();
    // The number in brackets is the focal length of the photo and not part of the lens range: it
    // is still 18 below, when the 17-85 is picked.
    EXPECT_TRUE(detected.lensTip.contains("<b>Focal length:</b> 18-55 (18) mm")) << detected.lensTip.toStdString();
    EXPECT_TRUE(detected.lensTip.contains("<b>Mounts:</b> Canon EF-S")) << detected.lensTip.toStdString();

    // The filtered menu offers only the 17-85 lenses that fit the camera; the one picked is shown.
    EXPECT_EQ(canonLenses, QStringList{"Canon EF-S 17-85mm f/4-5.6 IS USM"});
    EXPECT_EQ(picked.camera, "Canon EOS REBEL T2i");
    EXPECT_EQ(picked.lens, "Canon EF-S 17-85mm f/4-5.6 IS USM");
    EXPECT_TRUE(picked.lensTip.contains("<b>Model:</b> Canon EF-S 17-85mm f/4-5.6 IS USM<br>"));
    EXPECT_TRUE(picked.lensTip.contains("<b>Focal length:</b> 17-85 (18) mm")) << picked.lensTip.toStdString();
    // The mark would cover the middle of the 16 x 16 icon, so a transparent pixel at (8, 8) counts
    // as no mark, just as an empty icon does.
    EXPECT_TRUE(picked.cameraIcon.isNull() || picked.cameraIcon.pixelColor(8, 8).alpha() == 0)
        << "a plain database camera has no mark";

    // The new entry starts from the photo's EXIF and the camera's database mount.
    EXPECT_EQ(newEntryCamera, "Canon EOS REBEL T2i");
    // The 17-85 is still the selected lens when this dialog opens. Finding the 18-55 here shows
    // that the name comes from the photo and not from the selection.
    EXPECT_EQ(newEntryLens, "Canon EF-S 18-55mm f/3.5-5.6 IS");
    EXPECT_EQ(newEntryMount, "Canon EF-S");

    // The file written: one camera and one lens of those names, with the coefficients shown.
    ASSERT_TRUE(QFileInfo::exists(entryFile)) << entryFile.toStdString();
    QDomDocument doc;
    QFile file(entryFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(doc.setContent(&file));
    EXPECT_EQ(doc.elementsByTagName("camera").size(), 1);
    EXPECT_EQ(doc.elementsByTagName("lens").size(), 1);
    EXPECT_EQ(doc.elementsByTagName("camera").at(0).firstChildElement("model").text(), "Canon EOS REBEL T2i");
    EXPECT_EQ(doc.elementsByTagName("lens").at(0).firstChildElement("model").text(), "Canon EF-S 18-55mm f/3.5-5.6 IS");
    EXPECT_EQ(doc.elementsByTagName("lens").at(0).firstChildElement("mount").text(), "Canon EF-S");
    const QDomNodeList distortion = doc.elementsByTagName("distortion");
    // A distortion element is expected only if the distortion group was switched on when the
    // values were read; otherwise the file must have none.
    ASSERT_EQ(distortion.size(), shownDistortion ? 1 : 0);
    if (shownDistortion) {
        const QDomElement d = distortion.at(0).toElement();
        // Indexed by the number the model list holds: 0, 1 and 2 in this order. It has to agree
        // with the choice of fields made when the lens was picked.
        const char *const models[] = {"ptlens", "poly3", "poly5"};
        const QStringList names = shownDistortionModel == 0   ? QStringList{"a", "b", "c"}
                                  : shownDistortionModel == 2 ? QStringList{"k1", "k2"}
                                                              : QStringList{"k1"};
        ASSERT_GE(shownDistortionModel, 0);
        EXPECT_EQ(d.attribute("model"), models[shownDistortionModel]);
        EXPECT_EQ(d.attribute("focal"), "18");
        QStringList written;
        // A missing attribute reads as an empty string, which can't equal a formatted number, so
        // an omitted coefficient fails the comparison below. The names must stand in the same
        // order as the fields read from the dialog.
        for (const QString &name : names)
            written << d.attribute(name);
        EXPECT_EQ(written, shownDistortionValues);
    }

    // After the reload the detection finds the user entry: the buttons carry the user mark.
    EXPECT_EQ(stored.camera, "Canon EOS REBEL T2i");
    EXPECT_EQ(stored.lens, "Canon EF-S 18-55mm f/3.5-5.6 IS");
    // The expected icon goes through the same conversion as the copied one, so equal marks give
    // equal pixels.
    EXPECT_EQ(stored.cameraIcon, iconImage(lensSelection::entryIcon(true, false)));
    EXPECT_EQ(stored.lensIcon, iconImage(lensSelection::entryIcon(true, false)));
}

namespace
{

// Rewinds first, because the open file's position is wherever its last user left it. The photo
// keeps the file. A missing or unseekable file gives an empty array, which middleDifference turns
// into -1 and so into a failed check.
QByteArray photoAsStored(imageInfo_t *photo)
{
    QTemporaryFile *file = photo->tempFiles[0].get();
    if (!file || !file->seek(0))
        return QByteArray();
    return file->readAll();
}

// Mean absolute difference, in 16-bit steps, between an RGB image of w1 x h1 and the same-sized
// middle of an RGB image of w0 x h0 (what a crop around the centre keeps); -1 when it does not fit.
double middleDifference(const QByteArray &whole, int w0, int h0, const QByteArray &middle, int w1, int h1)
{
    // A pixel takes 6 bytes: three channels of two bytes. The sizes are checked before any sample
    // is read, so short or empty data end here and not in a read past the buffer.
    if (w1 > w0 || h1 > h0 || w1 < 1 || h1 < 1 || whole.size() < qsizetype(w0) * h0 * 6 ||
        middle.size() < qsizetype(w1) * h1 * 6)
        return -1;
    const auto *p = reinterpret_cast<const uint16_t *>(whole.constData());
    const auto *q = reinterpret_cast<const uint16_t *>(middle.constData());
    // Whole-number division puts the odd column or row on the right or at the bottom: 100 columns
    // cropped to 97 give x0 = 1, with one column lost on the left and two on the right.
    const int x0 = (w0 - w1) / 2, y0 = (h0 - h1) / 2;
    double sum = 0;
    // x counts samples and not pixels, hence w1 * 3. With w0 = 100, x0 = 1 and y + y0 = 2, the row
    // starts at sample (2 * 100 + 1) * 3 = 603 of the whole image.
    for (int y = 0; y < h1; ++y)
        for (int x = 0; x < w1 * 3; ++x)
            sum += std::abs(int(p[(size_t(y + y0) * w0 + x0) * 3 + x]) - int(q[size_t(y) * w1 * 3 + x]));
    return sum / (double(w1) * h1 * 3);
}

} // namespace

// A user entry bends the 18-55 strongly (PanoTools a = 0.35); "Reset parameters" brings every
// coefficient back to zero, the fields read zero, and "Apply" leaves the photos as they were.
TEST_F(lensSelectionStory, resetParametersClearsAStrongPanoToolsCoefficient)
{
    const QStringList bracket = hallBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the ghost-hall bracket is not in the samples";
    // The entry is in place before the program starts, so that the lens database can find it from
    // its first load on. The folder is made here because the program has not run yet.
    QDir().mkpath(root + "/user/lensfun-user");
    QFile entry(root + "/user/lensfun-user/strong.xml");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Maker, model and mount are spelled as in the record the detection finds for these photos,
    // and the focal length is the 18 mm they were taken at. The coefficient can thus show up in
    // the dialog without being interpolated.
    entry.write(R"XML(<lensdatabase version="2">
    <lens><maker>Canon</maker><model>Canon EF-S 18-55mm f/3.5-5.6 IS</model><mount>Canon EF-S</mount>
        <cropfactor>1.611</cropfactor>
        <calibration><distortion model="ptlens" focal="18" a="0.35" b="0" c="0"/></calibration></lens>
</lensdatabase>
)XML");
    // Closing writes out what QFile still buffers; the program would otherwise read an incomplete
    // file.
    entry.close();
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "GenerateHDR/AutoLensCorrection=false"}));
    if (!window->project->lensDatabase() || window->project->lensDatabase()->cameras.isEmpty())
        GTEST_SKIP() << "no Lensfun data: neither the program's own nor Debian's liblensfun-data-v1";
    answerMessageBoxes();
    generateHDR *hdrDialog = window->generateHdrDialog;

    enum { waitGenerate, waitLensDialog, waitResetMenu, waitReset, waitApplied, done } stage = waitGenerate;
    lensCorrection *lens = nullptr;
    std::vector<QByteArray> asLoaded, applied;
    int loadedWidth = 0, loadedHeight = 0, appliedWidth = 0, appliedHeight = 0;
    // The starting values are chosen to fail: 0 is not the strong coefficient and 1 is not a reset
    // field. A stage that is never reached can't pass for a good result.
    double shownA = 0, fieldA = 1, fieldB = 1, fieldC = 1;
    QList<double> recordA;
    bool distortionOn = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        switch (stage) {
        case waitGenerate:
            if (generateHdrReady(3)) {
                // The photos are copied before the lens dialog opens, because "Apply" changes the
                // project's photos and these are the reference.
                for (imageInfo_t *photo : window->project->photos)
                    asLoaded.push_back(photoAsStored(photo));
                loadedWidth = window->project->width;
                loadedHeight = window->project->height;
                stage = waitLensDialog;
                clickLater(hdrDialog->lensManualButton);
            }
            break;
        case waitLensDialog:
            lens = hdrDialog->findChild<lensCorrection *>();
            if (lens && lens->isVisible() && QApplication::activeModalWidget() == lens &&
                lens->selectedLens.fileIndex >= 0) {
                EXPECT_TRUE(previewSettled(lens->preview));
                shownA = lens->ptlensA->value();
                keepPicture(lens->grab().toImage(), "story lens reset 1 strong entry");
                stage = waitResetMenu;
                clickLater(lens->resetButton);
            }
            break;
        case waitResetMenu:
            if (lens->resetMenu->isVisible()) {
                QAction *reset = actionNamed(lens->resetMenu, "Reset parameters");
                if (!reset) {
                    lens->resetMenu->close();
                    stage = done;
                    break;
                }
                stage = waitReset;
                clickLater(lens->resetMenu, lens->resetMenu->actionGeometry(reset).center());
            }
            break;
        case waitReset:
            if (!lens->resetMenu->isVisible() && QApplication::activeModalWidget() == lens) {
                EXPECT_TRUE(previewSettled(lens->preview));
                fieldA = lens->ptlensA->value();
                fieldB = lens->ptlensB->value();
                fieldC = lens->ptlensC->value();
                distortionOn = lens->distortionGroup->isChecked();
                // The fields show one set of values while the dialog keeps a record per photo.
                // Reading all the records shows whether the reset reached the photos that are not
                // on display.
                for (int i = 0; i < lens->photoCombo->count(); ++i)
                    recordA << lens->photoCalib[i].lens.ptlens.a;
                keepPicture(lens->grab().toImage(), "story lens reset 2 after reset");
                stage = waitApplied;
                clickLater(lens->applyButton);
            }
            break;
        case waitApplied:
            // A hidden lens dialog is not enough: "Generate HDR" must be back with its Cancel
            // button enabled, as a click on a disabled button would do nothing and the story would
            // not end.
            if (!lens->isVisible() && hdrDialog->isVisible() && hdrDialog->cancelButton->isEnabled()) {
                for (imageInfo_t *photo : window->project->photos)
                    applied.push_back(photoAsStored(photo));
                appliedWidth = window->project->width;
                appliedHeight = window->project->height;
                stage = done;
                clickLater(hdrDialog->cancelButton);
            }
            break;
        case done:
            break;
        }
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done && !hdrDialog->isVisible(); }, 240000))
        << "stopped at stage " << int(stage);
    hand.stop();

    // Stops the test if the strong entry was not on show, since zeros after the reset would then
    // prove nothing. The small tolerance is for rounding in the field; the zeros below need none.
    ASSERT_NEAR(shownA, 0.35, 1e-6) << "the detection shows the user's entry";
    EXPECT_EQ(fieldA, 0.0);
    EXPECT_EQ(fieldB, 0.0);
    EXPECT_EQ(fieldC, 0.0);
    EXPECT_TRUE(distortionOn) << "the reset keeps the correction switched on";
    for (int i = 0; i < recordA.size(); ++i)
        EXPECT_EQ(recordA[i], 0.0) << "photo " << i;
    // Applied with neutral coefficients, the photos are not bent: at most a sliver is cropped and
    // what stays is the middle of each photo as loaded.
    ASSERT_EQ(applied.size(), asLoaded.size());
    // In whole numbers, a width of 5184 may shrink to 5132 at most (5184 * 99 / 100), which is 52
    // columns.
    EXPECT_GE(appliedWidth, loadedWidth * 99 / 100) << appliedWidth << " of " << loadedWidth;
    EXPECT_GE(appliedHeight, loadedHeight * 99 / 100) << appliedHeight << " of " << loadedHeight;
    for (size_t i = 0; i < applied.size(); ++i) {
        const double d =
            middleDifference(asLoaded[i], loadedWidth, loadedHeight, applied[i], appliedWidth, appliedHeight);
        // Catches the -1 for sizes that do not fit or data that are too short; the upper limit
        // alone would let it pass.
        EXPECT_GE(d, 0) << "photo " << i;
        // 400 steps are about 0.6 percent of the 16-bit range, taken as a mean over all samples.
        EXPECT_LT(d, 400) << "photo " << i << " was bent";
    }
}

// The Lensfun data calibrate "Canon EF 24-105mm f/4L IS USM" on two bodies (crop factors 1 and
// 1.611): the lens menu offers one entry per record and each entry chooses its own record.
TEST_F(lensSelectionStory, aLensCalibratedOnTwoBodiesIsOfferedTwice)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "GenerateHDR/AutoLensCorrection=false"}));
    lensfunDb *db = window->project->lensDatabase();
    if (!db || db->cameras.isEmpty())
        GTEST_SKIP() << "no Lensfun data: neither the program's own nor Debian's liblensfun-data-v1";
    const QString model = "Canon EF 24-105mm f/4L IS USM";
    // The records as the data files hold them, read with the toolkit's XML reader.
    QList<double> fileCrops;
    // Counts the records independently of the program's own reading of the data, so the menu is
    // compared with the files themselves. Subfolders are not searched.
    for (const QFileInfo &f : QDir(db->dbFolder).entryInfoList({"*.xml"}, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        QDomDocument doc;
        // A file that can't be opened or parsed is passed over, so one bad file does not fail the
        // story.
        if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
            continue;
        const QDomNodeList lenses = doc.elementsByTagName("lens");
        for (int i = 0; i < lenses.size(); ++i) {
            const QDomElement e = lenses.at(i).toElement();
            if (e.firstChildElement("model").text() == model)
                fileCrops << e.firstChildElement("cropfactor").text().toDouble();
        }
    }
    if (fileCrops.size() < 2)
        GTEST_SKIP() << "the Lensfun data hold this lens once";
    // Files and menu may list the records in different orders; both lists of crop factors are
    // sorted before they are compared.
    std::sort(fileCrops.begin(), fileCrops.end());
    answerMessageBoxes();
    generateHDR *hdrDialog = window->generateHdrDialog;

    enum {
        waitGenerate,
        waitLensDialog,
        waitLensMenu,
        waitCanonMenu,
        waitChosen,
        waitClosed,
        done
    } stage = waitGenerate;
    lensCorrection *lens = nullptr;
    // entries stays -1 if the submenu is never opened. pick outlives a single menu visit: it is
    // the position of the record to choose, 0 in the first round and 1 in the second.
    int entries = -1, pick = 0;
    QList<double> chosenCrops;
    QStringList chosenTips;
    QTimer hand;
    // The menu stages run twice: lens menu, Canon submenu, choice, then back to the lens menu for
    // the second record before the dialog is closed.
    QObject::connect(&hand, &QTimer::timeout, [&] {
        switch (stage) {
        case waitGenerate:
            if (generateHdrReady(bracket.size())) {
                stage = waitLensDialog;
                clickLater(hdrDialog->lensManualButton);
            }
            break;
        case waitLensDialog:
            lens = lensCorrectionPastItsBox();
            if (lens) {
                stage = waitLensMenu;
                clickLater(lens->lensButton);
            }
            break;
        case waitLensMenu:
            if (lens->lensMenu->isVisible()) {
                QAction *canon = actionNamed(lens->lensMenu, "Canon");
                if (!canon) {
                    lens->lensMenu->close();
                    stage = waitClosed;
                    // Leaving through Cancel lets the story end normally, so a missing submenu is
                    // reported by the checks on entries and choices and not by a timeout.
                    clickLater(lens->cancelButton);
                    break;
                }
                stage = waitCanonMenu;
                clickLater(lens->lensMenu, lens->lensMenu->actionGeometry(canon).center());
            }
            break;
        case waitCanonMenu: {
            QMenu *canon = actionNamed(lens->lensMenu, "Canon")->menu();
            if (canon->isVisible()) {
                QList<QAction *> named;
                for (QAction *a : canon->actions())
                    if (a->text() == model)
                        named << a;
                entries = named.size();
                // With fewer entries than rounds there is nothing left to click. The dialog is
                // closed, and the check for two choices then fails.
                if (pick >= named.size()) {
                    lens->lensMenu->close();
                    stage = waitClosed;
                    clickLater(lens->cancelButton);
                    break;
                }
                keepPicture(canon->grab().toImage(), "story lens selection 5 canon lenses");
                stage = waitChosen;
                clickLater(canon, canon->actionGeometry(named[pick]).center());
            }
            break;
        }
        case waitChosen:
            // The entry's choice runs on the release that closes the menu.
            if (!lens->lensMenu->isVisible() && QApplication::activeModalWidget() == lens) {
                // Both records have the same model text, so the crop factor is what shows which
                // one the entry selected.
                chosenCrops << lens->selectedLens.cropfactor;
                chosenTips << lens->lensButton->toolTip();
                // pick is raised before the test: it becomes 1 after the first choice, which opens
                // the menu again, and 2 after the second, which ends the rounds.
                if (++pick < 2) {
                    stage = waitLensMenu;
                    clickLater(lens->lensButton);
                } else {
                    stage = waitClosed;
                    clickLater(lens->cancelButton);
                }
            }
            break;
        case waitClosed:
            if (!lens->isVisible()) {
                stage = done;
                clickLater(hdrDialog->cancelButton);
            }
            break;
        case done:
            break;
        }
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done && !hdrDialog->isVisible(); }, 240000))
        << "stopped at stage " << int(stage);
    hand.stop();

    EXPECT_EQ(entries, fileCrops.size()) << "one entry per record of the data files";
    ASSERT_EQ(chosenCrops.size(), 2);
    std::sort(chosenCrops.begin(), chosenCrops.end());
    EXPECT_EQ(chosenCrops, fileCrops.mid(0, 2)) << "each entry chooses its own record";
    // Guards the two indexed reads below, which would be out of range if a round had been cut
    // short.
    ASSERT_EQ(chosenTips.size(), 2);
    EXPECT_NE(chosenTips[0], chosenTips[1]) << "the lens button tells the two apart by crop factor";
}
