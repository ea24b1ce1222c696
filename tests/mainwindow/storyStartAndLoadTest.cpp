// A photographer starts the program, looks around before opening anything, and then loads a
// bracket: what the window offers at each moment, and what it tells about the photos.
#include "tests/mainwindow/hiddenRunStory.h"
#include "tests/mainwindow/windowStory.h"

#include "engine/core/commandLine.h"
#include "engine/core/workerThreads.h"
#include "engine/image/processingProject.h"
#include "gui/core/splash.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_deghost.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/hdr/generateHDR.h"
#include "gui/hdr/manualDeghost.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/ui/imageItem.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
QString outsideText(const QString &program, const QStringList &arguments)
{
    QByteArray out;
    if (!runCommand(program, arguments, &out, false))
        return QString();
    return QString::fromUtf8(out).trimmed();
}

/// The tool tip a resting pointer brings up over the widget, or empty when none appears.
QString toolTipOf(QWidget *widget)
{
    QToolTip::hideText();
    const QPoint at = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000))
        return QString();
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
}

/// The colour of a label's text: its brightest pixel, the text being lighter than every dark
/// background of the program.
QColor brightestInk(const QImage &picture)
{
    QColor ink;
    int best = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const int sum = qRed(p) + qGreen(p) + qBlue(p);
            if (sum > best) {
                best = sum;
                ink = QColor(p);
            }
        }
    return ink;
}

/// Environment values a story changes, put back when it ends.
class environmentGuard
{
  public:
    explicit environmentGuard(const char *name) : name(name), had(qEnvironmentVariableIsSet(name)), value(qgetenv(name))
    {
    }
    ~environmentGuard()
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

  private:
    const char *name;
    bool had;
    QByteArray value;
};
} // namespace

class storyStartAndLoad : public windowStory
{
  protected:
    /// A ghost-mask history as painting in "Manual ghost removal" leaves it: undo files in the
    /// session folder and the dialog's Undo usable.
    void paintGhostHistory(manualDeghost *dialog)
    {
        processingProject *p = window->project;
        for (int n = 1; n <= 2; ++n) {
            QFile file(dialog->undoFilePath(n));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("mask step");
        }
        p->ghostMaskUndoCount = 2;
        dialog->undoButton->setEnabled(true);
    }

    static bool ghostHistoryGone(manualDeghost *dialog)
    {
        return !QFile::exists(dialog->undoFilePath(1)) && !QFile::exists(dialog->undoFilePath(2)) &&
               dialog->project->ghostMaskUndoCount == 0 && !dialog->undoButton->isEnabled();
    }
};

TEST_F(storyStartAndLoad, anEmptyWindowOffersOnlyWhatCanBeDone)
{
    // The desktop names its own pictures folder; the file dialog starts there on a first start.
    environmentGuard configHome("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toLocal8Bit());
    QDir().mkpath(root + "/home/.config");
    QDir().mkpath(root + "/home/Bilder");
    {
        QFile dirs(root + "/home/.config/user-dirs.dirs");
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    }
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "OpenSaveDialogs/Native=false"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    // The keys reach the window the user works in.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));

    // Nothing is loaded: only starting a job is offered.
    EXPECT_TRUE(w->newAction->isEnabled());
    EXPECT_EQ(w->newAction->text(), w->tr("New") + "...");
    for (QAction *action : {w->addImagesAction, w->removeImagesAction, w->closeProjectAction, w->generateHdrAction,
                            w->saveAction, w->saveAsAction, w->saveProjectAction})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    for (QPushButton *button : {w->addButton, w->removeButton, w->generateButton})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(w->newButton->isEnabled());
    // The disabled buttons look it: drawn apart from the enabled "New" beside them.
    const QImage removeLook = w->removeButton->grab().toImage();
    w->removeButton->setEnabled(true);
    const QImage removeEnabledLook = w->removeButton->grab().toImage();
    w->updateUiState(true);
    EXPECT_TRUE(removeLook != removeEnabledLook);

    // The keys of the commands that need photos do nothing: no question, no dialog, no save.
    QTest::mouseClick(w->removeButton, Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    EXPECT_FALSE(w->generateHdrDialog->isVisible());
    EXPECT_TRUE(QDir(root + "/out").isEmpty());

    // "New" opens the file dialog for the photos, in the pictures folder and with no name filled in.
    bool dialogSeen = false;
    QString folder, nameField;
    whenReady([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                  dialogSeen = true;
                  folder = dialog->directory().absolutePath();
                  if (auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit"))
                      nameField = edit->text();
                  dialog->reject();
              });
    QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return dialogSeen; }, 20000)) << "Ctrl+N did not ask for photos";
    EXPECT_EQ(QDir(folder).canonicalPath().toStdString(), QDir(root + "/home/Bilder").canonicalPath().toStdString());
    EXPECT_TRUE(nameField.isEmpty()) << nameField.toStdString();
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
}

TEST_F(storyStartAndLoad, theSplashEndsWithWhatTheUserMustKnow)
{
    const int machineThreads = idealThreadCount();
    if (machineThreads <= 2)
        GTEST_SKIP() << "the machine offers " << machineThreads << " threads: two configured ones are not fewer";
    // The user folder cannot be made: a file stands where it belongs.
    const QString userFolder = root + "/user";
    QDir(userFolder).removeRecursively();
    {
        QFile blocker(userFolder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    mainWindow *w = startProgram(
        {"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "Performance/CoreCount=2", "ShowQtAbout=true"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    // The restored layout may have hidden tool bars; the end of the start shows them all.
    w->fileToolBar->hide();
    w->miscToolBar->hide();

    QString aboutTitle, aboutText;
    int boxesBeforeAbout = -1;
    QPointer<splash> splashWindow;
    bool splashOverBox = true;
    whenReady([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                  aboutTitle = box->windowTitle();
                  aboutText = box->text();
                  boxesBeforeAbout = boxTexts.size();
                  // Faded but not yet deleted, a splash still shown would lie over the box.
                  splashOverBox = splashWindow && splashWindow->isVisible();
                  box->accept();
              });
    bool finished = false;
    splashWindow = new splash(0, true);
    QObject::connect(splashWindow, &splash::finished, w, &mainWindow::splashFinished);
    QObject::connect(splashWindow, &splash::finished, [&finished] { finished = true; });
    splashWindow->start();
    splashWindow->startHiding();
    ASSERT_TRUE(waitUntil([&] { return finished && boxTexts.size() >= 2; }, 30000))
        << boxTexts.join(" | ").toStdString();

    const QString cores = QString("The program is running with decreased performance, using 2 out of %1 CPU cores. If "
                                  "it's not intended please go to the Program Options and change the performance "
                                  "settings.")
                              .arg(machineThreads);
    const QString folderText =
        QString("Lumetra has no permissions to access the User Data folder: '%1'. Please allow either the access in "
                "the security preferences of your Operating System, or change the User Data location in Lumetra's "
                "options. Lumetra requires full access rights to some User folder in order to store there user "
                "presets, 3dLUT imports, etc.")
            .arg(QDir::toNativeSeparators(userFolder));
    EXPECT_EQ(boxTexts, QStringList({cores, folderText}));
    EXPECT_EQ(boxesBeforeAbout, 1) << "the toolkit's About box comes between the two warnings";
    EXPECT_TRUE(aboutText.contains("Qt") || aboutTitle.contains("Qt")) << aboutText.toStdString();
    EXPECT_FALSE(splashOverBox) << "the faded splash is still shown while the boxes ask";
    EXPECT_TRUE(startupComplete);
    for (QToolBar *bar : {w->fileToolBar, w->viewToolBar, w->settingsToolBar, w->miscToolBar})
        EXPECT_TRUE(bar->isVisible()) << bar->objectName().toStdString();

    // The newest warning stays in the status bar, written in the colour of a warning (#999977) and
    // not in the bar's own grey.
    ASSERT_TRUE(waitUntil([&] { return w->statusMessageRow->isVisible(); }, 5000));
    EXPECT_EQ(w->statusMessageRow->text, folderText);
    const QColor ink = brightestInk(w->statusMessageRow->textLabel->grab().toImage());
    EXPECT_NEAR(ink.red(), 0x99, 12) << ink.name().toStdString();
    EXPECT_NEAR(ink.green(), 0x99, 12) << ink.name().toStdString();
    EXPECT_NEAR(ink.blue(), 0x77, 12) << ink.name().toStdString();
}

TEST_F(storyStartAndLoad, aLoadedBracketNamesItsColoursAndDropsOldGhostSteps)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    // Ghost removal was on in the last session: its dialog exists from the start.
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "GenerateHDR/GhostRemoval=true"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    manualDeghost *ghosts = w->generateHdrDialog->options->deghost->dialog;
    ASSERT_NE(ghosts, nullptr);
    ASSERT_NO_FATAL_FAILURE(paintGhostHistory(ghosts));

    // The photos are dropped; "Generate HDR" opens with them and is closed unused.
    bool dialogShown = false;
    generateHDR *dialog = w->generateHdrDialog;
    whenReady([dialog] { return dialog->isVisible(); },
              [&] {
                  dialogShown = true;
                  dialog->reject();
              });
    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return dialogShown && !dialog->isVisible(); })) << "Generate HDR did not open";
    ASSERT_EQ(w->project->photos.size(), 3);
    EXPECT_TRUE(ghostHistoryGone(ghosts)) << "steps painted on other photos cannot be undone on these";

    // The status bar's colour-space buttons name the profiles in force when the pointer rests on them.
    const QString photoTip = toolTipOf(w->photoSpaceButton);
    const QString embedded = outsideText("exiftool", {"-s3", "-ProfileDescription", bracket.first()});
    EXPECT_TRUE(photoTip.startsWith("<html>") && photoTip.endsWith("</html>")) << photoTip.toStdString();
    if (!embedded.isEmpty())
        EXPECT_TRUE(photoTip.contains(embedded)) << photoTip.toStdString() << " / " << embedded.toStdString();
    const QString monitorTip = toolTipOf(w->monitorProfileButton);
    EXPECT_TRUE(monitorTip.startsWith("<html>") && monitorTip.size() > QString("<html></html>").size())
        << monitorTip.toStdString();

    // Every layer's vignette covers the loaded size (10 entries per pixel of the half diagonal), and
    // one of no strength leaves every pixel as it is.
    const double halfDiagonal = std::sqrt(
        (double(w->project->width) * w->project->width + double(w->project->height) * w->project->height) / 4.0);
    for (int layer = 0; layer < 10; ++layer) {
        const tmSettings_t &record = w->project->tm.layerSettings[layer];
        ASSERT_EQ(record.vignetteTableSize, int(10.0 * halfDiagonal + 10.0)) << layer;
        if (record.vignetteAmount != 0.0)
            continue;
        int notOne = 0;
        for (int k = 0; k < record.vignetteTableSize; ++k)
            notOne += record.vignetteTable[k] != 1.0;
        EXPECT_EQ(notOne, 0) << "layer " << layer;
    }

    // Leaving a photo out of the merge drops the ghost steps painted since.
    ASSERT_NO_FATAL_FAILURE(paintGhostHistory(ghosts));
    imageItem *row = w->photoItems.first();
    ASSERT_NE(row->includeBox, nullptr);
    QTest::mouseClick(row->includeBox, Qt::LeftButton, {},
                      QPoint(row->includeBox->height() / 2, row->includeBox->height() / 2));
    ASSERT_FALSE(row->includeBox->isChecked());
    EXPECT_TRUE(ghostHistoryGone(ghosts));
    EXPECT_EQ(w->photoCount, 2);

    // New exposures drop them as well: a manual step of 1 EV chosen below the list (the EXIF
    // values are -3, 0 and +3 EV), then an EV dragged in a row.
    ASSERT_NO_FATAL_FAILURE(paintGhostHistory(ghosts));
    QComboBox *steps = w->evSelection->stepCombo;
    steps->setFocus();
    const int oneEv = steps->findText("1");
    ASSERT_GT(oneEv, 0);
    for (int i = 0; i < steps->count() && steps->currentIndex() != oneEv; ++i)
        QTest::keyClick(steps, steps->currentIndex() < oneEv ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(steps->currentIndex(), oneEv);
    EXPECT_TRUE(ghostHistoryGone(ghosts)) << "a manual EV step";
    ASSERT_NO_FATAL_FAILURE(paintGhostHistory(ghosts));
    imageItem *last = w->photoItems.last();
    ASSERT_NE(last->evSlider, nullptr);
    const double before = last->evSlider->value();
    dragSlider(last->evSlider->innerSlider, 40);
    ASSERT_NE(last->evSlider->value(), before);
    EXPECT_TRUE(ghostHistoryGone(ghosts)) << "an EV set in a row";

    // And so does a photo removed from the list.
    ASSERT_NO_FATAL_FAILURE(paintGhostHistory(ghosts));
    QTest::mouseClick(w->removeButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->project->photos.size() == 2; }, 10000));
    EXPECT_TRUE(ghostHistoryGone(ghosts)) << "a removed photo";
}

// The bracket comes without its EXIF (stripped by an export): the program estimates the exposures
// from the pictures, shows them in the rows, and only then warns that the EXIF is missing.
TEST_F(storyStartAndLoad, aBracketWithoutExifIsEstimatedBeforeTheWarningComes)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    // The exposure steps between the photos, from the originals' EXIF as ExifTool reads them.
    QList<double> steps;
    for (const QString &photo : bracket) {
        const double t = outsideText("exiftool", {"-n", "-s3", "-ExposureTime", photo}).toDouble();
        if (!(t > 0.0))
            GTEST_SKIP() << "exiftool is missing or reads no exposure time";
        steps << std::log2(t);
    }
    QStringList stripped;
    QDir().mkpath(root + "/noexif");
    for (const QString &photo : bracket) {
        const QString copy = root + "/noexif/" + QFileInfo(photo).fileName();
        ASSERT_TRUE(QFile::copy(photo, copy));
        QByteArray out;
        ASSERT_TRUE(runCommand("exiftool", {"-q", "-all=", "-overwrite_original", copy}, &out, false));
        ASSERT_TRUE(outsideText("exiftool", {"-s3", "-ExposureTime", copy}).isEmpty());
        stripped << copy;
    }

    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost="});
    ASSERT_NE(w, nullptr);
    const QString warning =
        "No complete EXIF data found in input photos. Providing correct EV values is necessary for proper calibration.";
    // What the rows and the selector show while the warning is up.
    QList<double> shownEvs;
    bool autoChosen = false;
    answerMessageBoxes([&](styledMessageBox *box) {
        if (box->text == warning) {
            autoChosen = w->evSelection->autoButton->isChecked();
            for (int i = 0; i < w->photoListLayout->count(); ++i)
                if (auto *row = qobject_cast<imageItem *>(w->photoListLayout->itemAt(i)->widget()))
                    if (row != w->resultItem && row->evSlider)
                        shownEvs << row->evSlider->value();
        }
        return box->pbYes ? int(mbYes) : int(mbOk);
    });
    ASSERT_NO_FATAL_FAILURE(dropPhotosAndCloseGenerateHdr(stripped));
    EXPECT_EQ(boxTexts.count(warning), 1) << boxTexts.join(" | ").toStdString();
    EXPECT_TRUE(autoChosen) << "the selector shows Auto under the warning";
    ASSERT_EQ(shownEvs.size(), 3) << "the rows hold their estimates under the warning";
    // Top to bottom in ascending EV, relative to the middle photo, near the true steps.
    std::sort(steps.begin(), steps.end());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(shownEvs[i], steps[i] - steps[1], 0.5) << "row " << i;
}

namespace
{
/// What the load of a hidden "--auto" run made of its photos, as its debug log tells it: the
/// photo count, the size and each photo's EV in EV order; count 0 when the log has no such line.
struct hiddenLoad_t {
    int count = 0;
    int width = 0;
    int height = 0;
    QList<double> evs;
};

hiddenLoad_t hiddenLoadOf(const QString &log)
{
    hiddenLoad_t load;
    const QRegularExpression line("(\\d+) photos (\\d+) x (\\d+), EVs from source \\d+:((?: -?\\d+\\.\\d+)+)");
    const QRegularExpressionMatch heard = line.match(log);
    if (!heard.hasMatch())
        return load;
    load.count = heard.captured(1).toInt();
    load.width = heard.captured(2).toInt();
    load.height = heard.captured(3).toInt();
    for (const QString &ev : heard.captured(4).split(' ', Qt::SkipEmptyParts))
        load.evs << ev.toDouble();
    return load;
}

/// The EVs the photo rows show, top to bottom.
QList<double> rowEvs(mainWindow *w)
{
    QList<double> evs;
    for (int i = 0; i < w->photoListLayout->count(); ++i)
        if (auto *row = qobject_cast<imageItem *>(w->photoListLayout->itemAt(i)->widget()))
            if (row != w->resultItem && row->evSlider)
                evs << row->evSlider->value();
    return evs;
}
} // namespace

// The photographer's drop and a hidden "--auto" run of the same bracket load it through the same
// road: as many photos, the same size, the same EV steps between them.
TEST_F(storyStartAndLoad, theWindowLoadsABracketAsAHiddenRunDoes)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    const hiddenRunStory::autoRun_t hidden = hiddenRunStory::runAuto(root + "/hidden", true, bracket);
    ASSERT_EQ(hidden.status, 0) << hidden.err.toStdString();
    const hiddenLoad_t heard = hiddenLoadOf(hidden.log);
    ASSERT_EQ(heard.count, 3) << "the hidden run's log tells no load";
    ASSERT_EQ(heard.evs.size(), 3);

    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost="});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(dropPhotosAndCloseGenerateHdr(bracket));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(w->photoCountLabel->text(), QString::number(heard.count));
    EXPECT_TRUE(w->imageSizeLabel->text().startsWith(QString("%1x%2 ").arg(heard.width).arg(heard.height)))
        << w->imageSizeLabel->text().toStdString();
    // The rows stand in ascending EV, as the hidden run's photos do; each step is the same.
    const QList<double> shown = rowEvs(w);
    ASSERT_EQ(shown.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(shown[i] - shown[1], heard.evs[i] - heard.evs[1], 0.01) << "row " << i;
    EXPECT_LT(shown[0], shown[2]);
}

// A photo cut short on its way (a copy that stopped before its image data) dropped on a loaded
// bracket: the window names it in a box, as a hidden run names it, and loses nothing: the photos
// loaded stay with their EVs, and every file stays as it was.
TEST_F(storyStartAndLoad, aPhotoCutShortInTheDropIsNamedAndLosesNothing)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    // The copy ends where its image data would begin (at its start-of-scan marker).
    QByteArray original;
    {
        QFile in(bracket[2]);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        original = in.readAll();
    }
    const int scan = int(original.indexOf(QByteArray("\xFF\xDA", 2)));
    ASSERT_GT(scan, 0) << "the sample has no start-of-scan marker";
    QDir().mkpath(root + "/cut");
    const QString cut = root + "/cut/" + QFileInfo(bracket[2]).fileName();
    {
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(original.left(scan));
    }
    QList<qint64> sizes;
    for (const QString &photo : bracket + QStringList{cut})
        sizes << QFileInfo(photo).size();

    const hiddenRunStory::autoRun_t hidden =
        hiddenRunStory::runAuto(root + "/hidden", true, {bracket[0], bracket[1], cut});
    EXPECT_GT(hidden.status, 0) << "a hidden run of it fails";
    EXPECT_TRUE(QString::fromUtf8(hidden.err).contains(QFileInfo(cut).fileName())) << hidden.err.toStdString();
    EXPECT_TRUE(hidden.written.isEmpty()) << hidden.written.join(", ").toStdString();

    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost="});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(dropPhotosAndCloseGenerateHdr(bracket));
    ASSERT_EQ(w->photoCountLabel->text(), "3");
    const QList<double> before = rowEvs(w);
    boxTexts.clear();

    ASSERT_NO_FATAL_FAILURE(dropFiles({cut}));
    const QString named = "Failed to load: " + cut + ".";
    ASSERT_TRUE(waitUntil([&] { return !boxTexts.isEmpty(); }, 60000)) << "no box came";
    EXPECT_EQ(boxTexts.first(), named) << boxTexts.join(" | ").toStdString();
    // Nothing of the loaded bracket went, and the window takes the next add.
    EXPECT_EQ(w->photoCountLabel->text(), "3");
    EXPECT_EQ(rowEvs(w), before);
    EXPECT_TRUE(w->addImagesAction->isEnabled());
    EXPECT_FALSE(w->generateHdrDialog->isVisible());
    const QStringList files = bracket + QStringList{cut};
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(QFileInfo(files[i]).size(), sizes[i]) << files[i].toStdString();
}
