/*
 * Drives the RAW and FITS load dialogs without a user: tests set controls, call slots or emit
 * signals, then compare what is shown, previewed, warned about and stored. A fixture gives each
 * test its own settings store, HOME directory and message recorder. Previews run in a worker whose
 * finishing call comes through the event loop, so after a change a test calls waitIdle before it
 * reads results. Showing a dialog copies stored choices into its controls; accepting it passes
 * them to the store and to the options photos decode with, which cancelling leaves alone.
 */
#include "gui/input/fitsLoadOptions.h"
#include "gui/input/rawLoadOptions.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/input/imageLoader.h"
#include "engine/input/rawArguments.h"
#include "engine/input/rawDecoder.h"
#include "gui/core/skin.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/fitsTestFile.h"
#include "tests/support/testSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The RAW and FITS load-option dialogs: the preview cycle, the eyedropper, calibration frames and
// their warnings, and how the dialogs look with real photos.
namespace
{

// Gives each test a fixed skin, a fresh store and a scratch HOME, and takes the place of the user
// at message boxes. What SetUp changes is global to the process, so TearDown has to put it back
// for the next test.
class loadOptionsDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skin, resolution and scale are fixed here rather than taken from the machine, and are
        // set before the skin's resources are initialised.
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        initSkinResources();
        // The old HOME must be read before it is replaced below, and the store is made after the
        // change.
        savedHome = qgetenv("HOME");
        dir = scratchDir();
        qputenv("HOME", dir.toLocal8Bit());
        store.reset(new programOptionsSettings());
        // The global pointer only borrows the store; the fixture's unique_ptr owns it.
        settingsStore = store.get();
        // Boxes are recorded and answered with OK instead of waiting for a click. The hook
        // captures this fixture, so it must be removed before the fixture goes away.
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages << msg;
            return int(mbOk);
        });
    }
    void TearDown() override
    {
        setBatchMessageHook({});
        // The forced heights are static members and would otherwise carry over into dialogs of
        // later tests.
        rawLoadOptions::forcedAvailableHeight = 0;
        fitsLoadOptions::forcedAvailableHeight = 0;
        qApp->setStyleSheet(QString());
        // Cleared before the store is destroyed, so the global pointer does not dangle.
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    // The file is closed when f goes out of scope on return, so its bytes are on disk by the time
    // the caller uses the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // Saves a picture of the widget in the scratch directory, and a second copy in the directory
    // named by LUMETRA_KEEP_SHOTS when that is set, for looking at after the run.
    QString savePng(QWidget *w, const QString &name)
    {
        const QString path = dir + "/" + name;
        w->grab().toImage().save(path);
        if (!qEnvironmentVariableIsEmpty("LUMETRA_KEEP_SHOTS"))
            w->grab().toImage().save(qEnvironmentVariable("LUMETRA_KEEP_SHOTS") + "/" + name);
        return path;
    }

    // Counts messages that contain the text; a message with the text twice still adds one.
    int countWithText(const QString &text) const
    {
        int n = 0;
        for (const dialogMessage_t &m : messages)
            n += m.text.contains(text);
        return n;
    }

    std::unique_ptr<programOptionsSettings> store;
    QByteArray savedHome;
    QString dir;
    // Boxes in the order they came up. Tests that count per case clear the list before the case
    // starts.
    QList<dialogMessage_t> messages;
};

// Runs the event loop until no worker exists and no request waits. Both conditions are needed: a
// request made during a preview is carried out after that preview, so the end of one worker need
// not be the end of the work. Returns false when the time runs out.
template <class Dialog> bool waitIdle(Dialog &dialog, int ms = 60000)
{
    return QTest::qWaitFor([&]() { return dialog.worker == nullptr && !dialog.previewPending; }, ms);
}

// Distinct colours inside a rectangle of a grab.
int distinctColours(const QImage &image, const QRect &rect)
{
    QSet<QRgb> seen;
    // Cut to the image, as QImage::pixel has no valid result outside it. Looking at every second
    // pixel in both directions is enough to tell a photo from a flat area.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

// What the RAW dialog is told about a photo before it opens. The multipliers are relative to
// green, so the middle one stays 1.
struct rawSample_t {
    QString path;
    int width = 0, height = 0, halfWidth = 0, halfHeight = 0;
    double multipliers[3] = {1, 1, 1};
    exifInfo_t exif{};
};

// Fills the sample from the real file. False means missing or unreadable, and the callers then
// skip their test rather than fail it.
bool probeRaw(const QString &name, rawSample_t &s)
{
    s.path = samplePath("raw/" + name);
    if (!QFile::exists(s.path))
        return false;
    double cam[3] = {};
    imageLoader loader;
    if (!loader.getRAWinfo_LIBRAW(s.path, &s.width, &s.height, &s.halfWidth, &s.halfHeight, &s.exif, nullptr, cam,
                                  false, true, nullptr, 0))
        return false;
    // Camera multipliers of 1024, 512 and 768 would become 2, 1 and 1.5. Without a green value
    // there is nothing to divide by and the defaults of 1 stay.
    if (cam[1] > 0) {
        s.multipliers[0] = cam[0] / cam[1];
        s.multipliers[2] = cam[2] / cam[1];
    }
    return true;
}

// Hands over the shooting data and multipliers first, then the file list with this one photo as
// the current one. With resized set, the dialog refuses calibration frames.
void prepareRaw(rawLoadOptions &dialog, const rawSample_t &s, bool resized = false)
{
    photoMetadata_t metadata{};
    dialog.setPhotoData(s.multipliers, s.exif, metadata);
    dialog.prepareForImages({s.path}, s.path, s.width, s.height, s.halfWidth, s.halfHeight, true, true, resized);
}

const char *rawName = "canon_eos_d30_5s_exposure.crw";

} // namespace

// The controls both dialogs build alike are still translated under each dialog's own name, the
// context the translation files hold them in.
TEST_F(loadOptionsDialogTest, sharedControlsKeepTheirDialogsTranslations)
{
    // Answers with the context in front of the source text, so a control's text reveals which
    // context it was looked up in. Other contexts get a null string, which lets Qt fall back to
    // the source text.
    struct markingTranslator : QTranslator {
        // A translator that has loaded no file would count as empty, so this one says otherwise.
        bool isEmpty() const override { return false; }
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            const QString c = QString::fromLatin1(context);
            return c.endsWith("LoadOptions") ? c + ": " + QString::fromUtf8(source) : QString();
        }
    } translator;
    // Installed before the dialogs are built because they look up their texts while being built.
    // The inner block destroys them before the translator is removed.
    QCoreApplication::installTranslator(&translator);
    {
        rawLoadOptions raw(nullptr, nullptr);
        fitsLoadOptions fits(nullptr, nullptr);
        EXPECT_EQ(raw.darkFrame->title(), "rawLoadOptions: Dark frame");
        EXPECT_EQ(raw.sampleLabel->text(), "rawLoadOptions: White balance (sample)");
        EXPECT_EQ(raw.cancelButton->text(), "rawLoadOptions: Cancel");
        EXPECT_EQ(fits.flatFrame->title(), "fitsLoadOptions: Flat frame");
        EXPECT_EQ(fits.flipVertical->toolTip(), "fitsLoadOptions: Vertical flip");
        EXPECT_EQ(fits.resetButton->text(), "fitsLoadOptions: Reset");
    }
    QCoreApplication::removeTranslator(&translator);
}

// Opens the dialog once for a tall and once for a low screen, and checks the layout, the decoded
// preview and the arguments it was decoded with.
TEST_F(loadOptionsDialogTest, rawPreviewOfARealPhotoIsShown)
{
    rawSample_t s;
    if (!probeRaw(rawName, s))
        GTEST_SKIP() << "sample raw/" << rawName << " is missing or unreadable";
    for (int height : {1200, 700}) {
        // Set before the constructor runs, as the layout is already decided when the constructor
        // returns: 700 gives tabs, 1200 does not.
        rawLoadOptions::forcedAvailableHeight = height;
        rawLoadOptions dialog(nullptr, nullptr);
        EXPECT_EQ(dialog.tabLayout, height <= 800);
        if (dialog.tabLayout) {
            ASSERT_NE(dialog.tabs1, nullptr);
            EXPECT_EQ(dialog.tabs1->count(), 2);
            EXPECT_EQ(dialog.tabs1->tabText(0), "White balance");
            EXPECT_EQ(dialog.tabs2->count(), 3);
            EXPECT_EQ(dialog.tabs2->tabText(2), "Flat frame");
        }
        prepareRaw(dialog, s);
        dialog.resize(1200, 760);
        dialog.show();
        ASSERT_TRUE(waitIdle(dialog));
        ASSERT_TRUE(dialog.workspace->area->imageShown) << "the preview did not decode";
        // The full-quality redraw: the view's timer has fired and nothing armed it again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.workspace->redrawTimer.isActive(); }, 30000));
        // Delivers events still in the queue, so that the grab shows the final state of the
        // widgets.
        QCoreApplication::sendPostedEvents();
        const QImage shot = dialog.grab().toImage();
        savePng(&dialog, height <= 800 ? "rawDialogSmallScreen.png" : "rawDialog.png");
        const QRect area(dialog.workspace->area->mapTo(&dialog, QPoint(0, 0)), dialog.workspace->area->size());
        // A developed photo, not a flat grey or a checkerboard.
        EXPECT_GT(distinctColours(shot, area), 200);
        EXPECT_EQ(dialog.windowTitle(), "Load RAW image");
        EXPECT_TRUE(dialog.infoLabel->text().contains("LIBRAW"));
        // The preview's arguments: half size, as shot, and the path last.
        EXPECT_EQ(dialog.lastPreviewArguments.last(), s.path);
        EXPECT_TRUE(dialog.lastPreviewArguments.contains("-h"));
        dialog.rejectLoad();
    }
}

// While a preview runs, further requests are folded into a single waiting one that uses the newest
// options. The run counter proves it: 1 after opening, 2 for the direct call, 3 for the three
// slider changes together.
TEST_F(loadOptionsDialogTest, requestsDuringAPreviewFoldIntoOne)
{
    rawSample_t s;
    if (!probeRaw(rawName, s))
        GTEST_SKIP() << "sample raw/" << rawName << " is missing or unreadable";
    rawLoadOptions dialog(nullptr, nullptr);
    prepareRaw(dialog, s);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    ASSERT_EQ(dialog.previewRuns, 1);

    // The worker's finishing call is queued: while no events run, the preview is still running.
    dialog.previewSlot(false, false);
    // Holds because no events have run since the call above; a wait placed in between would let
    // the preview finish and the folding would go untested.
    ASSERT_TRUE(dialog.previewRunning);
    for (double t : {1.1, 1.2, 1.3})
        dialog.temperature->setValue(t); // each change asks for a preview
    EXPECT_TRUE(dialog.previewPending);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.previewRuns, 3) << "three changes must give exactly one more preview";
    // The last options: mode as shot with a temperature of 1.3 writes multipliers, not "-w".
    EXPECT_EQ(dialog.lastPreviewArguments.first(), "-r");

    // A first-show request that waits keeps its flag even when later requests lack it.
    dialog.previewSlot(false, false);
    dialog.previewSlot(true, false);
    dialog.previewSlot(false, false);
    EXPECT_TRUE(dialog.pendingOnShow);
    ASSERT_TRUE(waitIdle(dialog));
    // The first of the three calls is run 4; the other two share run 5, which carries the
    // first-show flag of the one that had it.
    EXPECT_EQ(dialog.previewRuns, 5);
    EXPECT_TRUE(dialog.runningOnShow);
    dialog.rejectLoad();
}

// In automatic-selection mode the arguments carry a 40 x 40 box around the sample point in
// full-size pixels. The preview is half size, so the point is doubled and then moved back by 20 to
// centre the box.
TEST_F(loadOptionsDialogTest, eyedropperArgumentsFollowTheSamplePoint)
{
    rawSample_t s;
    if (!probeRaw(rawName, s))
        GTEST_SKIP() << "sample raw/" << rawName << " is missing or unreadable";
    rawLoadOptions dialog(nullptr, nullptr);
    prepareRaw(dialog, s);
    dialog.setWhiteBalanceIndex(2, false);
    // After the view was reset there is no sample point: automatic over the whole image.
    EXPECT_EQ(dialog.rawArguments(0, true, false).first(), "-a");
    // Written to the store before the dialog is shown, as showing it loads the controls from
    // there.
    store->loadRaw.temperature = 1.3; // the value the dialog opens with; unused in this mode
    store->loadRaw.whiteBalance = 1;
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    // Chosen again because showing the dialog replaced the mode with the stored one.
    dialog.setWhiteBalanceIndex(2, false);
    QStringList args = dialog.rawArguments(0, true, false);
    // A sample point of 0, 0 gives 2 * 0 - 20 = -20 on both axes; the box may start outside the
    // picture.
    EXPECT_EQ(args.mid(0, 5), QStringList({"-A", "-20", "-20", "40", "40"}));

    // A click in automatic-selection mode moves the rectangle and previews again; the sliders stay.
    dialog.eyedropper->setChecked(true);
    const int runs = dialog.previewRuns;
    // Stands in for a mouse click: the area's sample point is set first, then the signal is sent
    // that makes the dialog read it. Point 100, 50 becomes 2 * 100 - 20 = 180 and 2 * 50 - 20 =
    // 80.
    dialog.workspace->area->sampleX = 100;
    dialog.workspace->area->sampleY = 50;
    emit dialog.workspace->acquireSample();
    ASSERT_TRUE(waitIdle(dialog));
    // A single click must cost a single preview, so the count rises by exactly one.
    EXPECT_EQ(dialog.previewRuns, runs + 1);
    EXPECT_EQ(dialog.lastPreviewArguments.mid(0, 5), QStringList({"-A", "180", "80", "40", "40"}));
    EXPECT_DOUBLE_EQ(dialog.temperature->value(), 1.3);
    EXPECT_EQ(dialog.rawArguments(0, true, false).mid(0, 5), QStringList({"-A", "180", "80", "40", "40"}));
    dialog.rejectLoad();
}

// The photos of an add decode with the dialog's choices as a value: as built when no one showed the
// dialog, then as the user accepted them. The dialog opens with the stored choices and stores what
// was accepted; a control moved afterwards changes nothing the photos decode with.
TEST_F(loadOptionsDialogTest, photosDecodeWithTheAcceptedChoicesAndTheStoreKeepsThem)
{
    rawSample_t s;
    if (!probeRaw(rawName, s))
        GTEST_SKIP() << "sample raw/" << rawName << " is missing or unreadable";
    rawLoadOptions dialog(nullptr, nullptr);
    prepareRaw(dialog, s);
    // The list the window gave an unattended run before the choices were a value (its debug log).
    EXPECT_EQ(rawArguments(dialog.photoArgumentOptions(), 0, false, false).join(' '), "-w -o 1 -W -c -q 4 -6 -s 0");

    // The dialog already exists but is not yet shown, so these values can still reach its
    // controls. They differ from the defaults, which makes it visible whether they were taken
    // over.
    loadRawSettings_t &stored = store->loadRaw;
    stored.whiteBalance = 11; // a camera preset belongs to its photo: "As shot" shows
    stored.colorSpace = 2;
    stored.noiseFilter = true;
    stored.noiseFilterWavelet = 7;
    stored.noiseFilterMedian = 3;
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.whiteBalanceMode->currentText(), "As shot");
    EXPECT_EQ(dialog.convertTo->currentText(), "Adobe RGB");
    EXPECT_TRUE(dialog.noiseGroup->isChecked());
    EXPECT_EQ(dialog.wavelet->value(), 7);
    // Still unaccepted: the photos would decode as before.
    EXPECT_EQ(dialog.photoArgumentOptions().colorSpace, 1);

    // Changes one stored value by hand, so that the accepted arguments show both kinds of choice:
    // those loaded from the store and those edited in the dialog.
    dialog.median->setValue(0);
    // The change previews again, with the dialog disabled while the filtered preview runs.
    ASSERT_TRUE(waitIdle(dialog));
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // Wavelet 7 appears as -n 245 and Adobe RGB as -o 2, while a median of 0 adds no switch at
    // all.
    EXPECT_EQ(rawArguments(dialog.photoArgumentOptions(), 0, false, false).join(' '),
              "-w -n 245 -o 2 -W -c -q 4 -6 -s 0");
    // The stored preset 11 was shown as "As shot", so accepting writes 0 back in its place.
    EXPECT_EQ(stored.whiteBalance, 0);
    EXPECT_EQ(stored.colorSpace, 2);
    EXPECT_EQ(stored.noiseFilterMedian, 0);

    // Moves controls after the dialog was accepted; the decode options are a copy taken on
    // acceptance and must not follow.
    dialog.convertTo->setCurrentIndex(0);
    dialog.noiseGroup->setChecked(false);
    EXPECT_EQ(dialog.photoArgumentOptions().colorSpace, 2);
    EXPECT_TRUE(dialog.photoArgumentOptions().noiseFiltering);

    // "Reset" brings the controls back to the choices of a dialog no one has shown; a flip stays.
    dialog.flipHorizontal->setChecked(true);
    dialog.resetAll();
    EXPECT_EQ(dialog.convertTo->currentText(), "sRGB");
    EXPECT_FALSE(dialog.noiseGroup->isChecked());
    EXPECT_EQ(dialog.wavelet->value(), 2);
    EXPECT_EQ(dialog.median->value(), 1);
    EXPECT_TRUE(dialog.flipHorizontal->isChecked());
}

// Calibration frames are matched to the photo pixel by pixel, which a resized load does not allow.
// Both kinds are tried, and the refusal must untick the group.
TEST_F(loadOptionsDialogTest, resizedLoadRefusesCalibrationFrames)
{
    rawLoadOptions dialog(nullptr, nullptr);
    const QString photo = dir + "/photo.nef";
    dialog.prepareForImages({photo}, photo, 64, 48, 32, 24, true, true, true);
    for (calibFrameOption *option : {dialog.darkFrame, dialog.flatFrame}) {
        messages.clear();
        option->setChecked(true);
        // The setter returns true even though it refuses the frame. Ticking the group and calling
        // the setter must together bring up just one box.
        EXPECT_TRUE(option == dialog.darkFrame ? dialog.setDarkFrame() : dialog.setFlatFrame());
        EXPECT_FALSE(option->isChecked());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].text, "Unsupported when loading resized RAW.");
        EXPECT_EQ(messages[0].type, int(mbError));
    }
    // In the FITS cases further down 0 stands for the dark frame and 1 for the flat frame; for 2
    // there is nothing to compare and the text is empty.
    EXPECT_EQ(dialog.calibrationMismatchText(2, photo, dialog.exif), "");
}

// A refused frame must leave no trace: the group is unticked, the path is emptied and the 4 x 4
// buffer stays at zero, so nothing would be subtracted from the photo.
TEST_F(loadOptionsDialogTest, rawFrameOfAnotherKindIsRefusedAndCleared)
{
    rawLoadOptions dialog(nullptr, nullptr);
    const QString photo = dir + "/photo.nef";
    dialog.prepareForImages({photo}, photo, 4, 4, 2, 2, true, true, false);
    // A JPEG named ".tif": its kind is decided by its content.
    QImage jpeg(4, 4, QImage::Format_RGB32);
    jpeg.fill(Qt::gray);
    const QString fake = dir + "/frame.tif";
    ASSERT_TRUE(jpeg.save(fake, "JPG"));
    dialog.darkFrame->setChecked(true);
    // Setting the path is what loads and checks the frame, so the group is ticked first and the
    // error is already recorded when this returns.
    dialog.darkFrame->path->setPath(fake, false, false);
    EXPECT_EQ(countWithText("Failed to prepare the calibration frame!"), 1);
    EXPECT_FALSE(dialog.darkFrame->isChecked());
    EXPECT_TRUE(dialog.darkFrame->path->lineEdit->text().isEmpty());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dialog.darkFrameBuffer.levels[0].usData[i], 0);
}

// Dark frames are compared by exposure and ISO, flat frames by f-number. A difference beyond the
// tolerance brings up a warning but keeps the frame, while a frame that cannot be read is an error
// and is dropped.
TEST_F(loadOptionsDialogTest, frameMismatchWarnings)
{
    // Photo: 30 s, ISO 800, f/8. Frames carry their own values in their headers.
    const int w = 4, h = 3;
    const std::vector<int> zeros(size_t(w * h), 0);
    exifInfo_t photo{};
    photo.exposureTime = 30;
    photo.iso = 800;
    photo.fNumber = 8;
    const QString light = write("light.fits", fitsFile(w, h, 1, zeros, {"EXPTIME =                 30.0"}));
    // Against 30 s, 31 s is 3.3% off and passes, 32 s is 6.7% off and warns. GAIN is read as the
    // ISO value. The f-number is FOCALLEN / APTDIA: 800 / 100 = 8 matches, 560 / 100 = 5.6 does
    // not. flat8 has an exposure of 0.5 s and still passes, as exposure does not matter for a flat
    // frame.
    struct {
        const char *name;
        int frame;
        QStringList cards;
        bool warns;
    } cases[] = {
        {"dark31", 0, {"EXPTIME =                 31.0", "GAIN    =                  800"}, false},
        {"dark32", 0, {"EXPTIME =                 32.0", "GAIN    =                  800"}, true},
        {"darkIso", 0, {"EXPTIME =                 30.0", "GAIN    =                  400"}, true},
        {"flat8",
         1,
         {"EXPTIME =                  0.5", "FOCALLEN=                800.0", "APTDIA  =                100.0"},
         false},
        {"flat56", 1, {"FOCALLEN=                560.0", "APTDIA  =                100.0"}, true},
    };
    fitsLoadOptions dialog(nullptr, nullptr);
    dialog.setPhotoData(photo, photoMetadata_t{});
    dialog.prepareForImages({light}, light, w, h);
    for (const auto &c : cases) {
        // Each case counts its own boxes, so those of the case before must go.
        messages.clear();
        const QString path = write(QString(c.name) + ".fits", fitsFile(w, h, 1, zeros, c.cards));
        calibFrameOption *option = c.frame == 0 ? dialog.darkFrame : dialog.flatFrame;
        option->setChecked(true);
        option->path->setPath(path, false, false);
        EXPECT_TRUE(option->calibrationFrameSet()) << c.name;
        EXPECT_EQ(messages.size(), c.warns ? 1 : 0) << c.name;
        if (c.warns && !messages.isEmpty()) {
            EXPECT_EQ(messages[0].id, "{D6924038-C40A-4443-B69D-A96E6C7DC5D6}");
            EXPECT_EQ(messages[0].type, int(mbWarning));
            EXPECT_TRUE(messages[0].text.contains("do not match the light image")) << messages[0].text.toStdString();
            EXPECT_TRUE(messages[0].text.contains(path));
        }
        // The warning only informs: the frame stays in force.
        EXPECT_FALSE(dialog.calibrationMismatchText(c.frame, light, photo).isEmpty());
    }
    EXPECT_EQ(dialog.calibrationMismatchText(2, light, photo), "");
    // A three-channel frame is read whole; a RAW frame is refused with the error.
    messages.clear();
    dialog.darkFrame->setChecked(true);
    const QString rgb = write("rgb.fits", fitsFile(w, h, 3, std::vector<int>(size_t(w * h * 3), 5)));
    dialog.darkFrame->path->setPath(rgb, false, false);
    EXPECT_EQ(countWithText("Failed to prepare the calibration frame!"), 0);
    EXPECT_EQ(dialog.darkBuffer.levels[0].usData[0], 5);
    // Leaves the 2880-byte header whole and three bytes of data, so the frame looks right by its
    // header and fails only when its 12 samples are read.
    const QString truncated = write("cut.fits", fitsFile(w, h, 1, zeros).left(2880 + 3));
    dialog.darkFrame->path->setPath(truncated, false, false);
    EXPECT_EQ(countWithText("Failed to prepare the calibration frame!"), 1);
    // Unlike a mismatch, a failed read switches the dark frame off, although a good one was loaded
    // just before.
    EXPECT_FALSE(dialog.darkFrame->isChecked());
    exifInfoRelease(photo);
}

// Runs one dialog object through two files, a one-channel and a three-channel one, because the
// controls that are enabled have to change with the file.
TEST_F(loadOptionsDialogTest, fitsPreviewClippingResetAndEyedropper)
{
    const int w = 40, h = 30;
    // An all-zero file: everything clipped to black.
    const QString zero = write("zero.fits", fitsFile(w, h, 1, std::vector<int>(size_t(w * h), 0)));
    // A colour file: left half neutral grey 128, right half black.
    std::vector<int> rgb(size_t(w * h * 3));
    // The samples lie plane by plane, not interleaved: channel 1 at x 5, y 15 is at 1 * 1200 + 15
    // * 40 + 5 = 1805. The grey of 128 * 256 = 32768 is half of the 16-bit range.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                rgb[size_t(c * w * h + y * w + x)] = x < w / 2 ? 128 * 256 : 0;
    const QString colour = write("colour.fits", fitsFile(w, h, 3, rgb));

    fitsLoadOptions dialog(nullptr, nullptr);
    // The list holds both files and the path after it names the one to show; the indexes passed to
    // otherImageSelected at the end refer to this list.
    dialog.prepareForImages({zero, colour}, zero, w, h);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.clippedBlack->text(), "Clipped to black: 100.000000%");
    EXPECT_EQ(dialog.clippedWhite->text(), "Clipped to white: 0.000000%");
    EXPECT_TRUE(dialog.mode->isEnabled()); // a one-channel file
    EXPECT_FALSE(dialog.whiteBalanceGroup->isEnabled());

    // "Reset" keeps the flips; "Auto" on a flat image gives 0, 0 and gamma 2.2.
    dialog.flipHorizontal->setChecked(true);
    dialog.blackPoint->setValue(0.2);
    ASSERT_TRUE(waitIdle(dialog));
    dialog.resetAll();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_TRUE(dialog.flipHorizontal->isChecked());
    EXPECT_EQ(dialog.blackPoint->value(), 0);
    dialog.autoBrightnessClicked();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_EQ(dialog.blackPoint->value(), 0);
    EXPECT_EQ(dialog.whitePoint->value(), 0);
    EXPECT_DOUBLE_EQ(dialog.gamma->value(), 2.2);
    // The levels rule: black + white stays below 1.
    dialog.whitePoint->setValue(0.5);
    ASSERT_TRUE(waitIdle(dialog));
    // White is at 0.5, so 0.6 would make the sum 1.1. The dialog corrects the values until the sum
    // is 0.999; the test checks the sum and leaves open which of the two gives way.
    dialog.blackPoint->setValue(0.6);
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_NEAR(dialog.blackPoint->value() + dialog.whitePoint->value(), 0.999, 1e-9);
    dialog.rejectLoad();

    // The colour file: the mode list has no choice, white balance is on, the eyedropper measures.
    dialog.prepareForImages({zero, colour}, colour, w, h);
    // Set between the two showings: the next show loads it, so the second file opens with gamma 1
    // rather than the 2.2 that Auto chose.
    store->loadFits.gamma = 1;
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_FALSE(dialog.mode->isEnabled());
    // No mode is selected at all for a colour file, so code reading the index has to expect -1.
    EXPECT_EQ(dialog.mode->currentIndex(), -1);
    EXPECT_TRUE(dialog.whiteBalanceGroup->isEnabled());
    struct {
        int x;
        double temperature, tint;
    } samples[] = {{5, 1.0, 1.0}, {35, 1.0, 1.0}}; // neutral grey, then pure black
    for (const auto &c : samples) {
        // Starts away from the expected result, so a temperature of 1 afterwards can only come
        // from the eyedropper.
        dialog.temperature->setValue(1.4);
        ASSERT_TRUE(waitIdle(dialog));
        dialog.eyedropper->setChecked(true);
        dialog.sampleModeChangedSlot();
        // The grey half covers x 0 to 19, so x 5 samples grey and x 35 samples black.
        dialog.workspace->area->sampleX = c.x;
        dialog.workspace->area->sampleY = 15;
        emit dialog.workspace->acquireSample();
        ASSERT_TRUE(waitIdle(dialog));
        // A neutral patch needs no correction (about 6500 K, no tint); black leaves both at 1.
        EXPECT_NEAR(dialog.temperature->value(), c.temperature, 0.01) << c.x;
        EXPECT_NEAR(dialog.tint->value(), c.tint, 0.0051) << c.x;
        // The eyedropper serves for one sample and then switches itself off, so it is ticked again
        // for each case.
        EXPECT_FALSE(dialog.eyedropper->isChecked());
    }
    // Choosing the shown file again does nothing; the other one ends the dialog with 100 + index.
    dialog.otherImageSelected(1);
    EXPECT_TRUE(dialog.isVisible());
    dialog.otherImageSelected(0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 100);
    EXPECT_TRUE(store->loadFits.autoPreview);
}

// Follows one set of choices through the states of the dialog: never shown, edited, accepted, then
// edited again and cancelled. At each step the options for decoding are read out, as they must
// change on acceptance and at no other time.
TEST_F(loadOptionsDialogTest, fitsPhotosDecodeWithTheChoicesTheDialogShowedAndTheUserAccepted)
{
    const int w = 40, h = 30;
    const QString path = write("grey.fits", fitsFile(w, h, 1, std::vector<int>(size_t(w * h), 1000)));
    loadFitsSettings_t &f = store->loadFits;
    // Values unlike the defaults, so it is plain at each step whether stored or default choices
    // are in force.
    f.flipHorizontal = true;
    f.black = 0.25;
    f.white = 0.125;
    f.gamma = 2.2;
    f.loadAllWithTheSameSettings = false;
    struct decoded_t {
        double black, white, gamma, temperature, tint;
        bool flipHorizontal, flipVertical;
    };
    // Reads the choices the way the loader receives them, from the filled decode options and not
    // from the controls, which may hold unaccepted edits.
    const auto decodedBy = [](const fitsLoadOptions &dialog) {
        photoDecodeOptions_t o;
        dialog.fillDecodeOptions(o);
        return decoded_t{o.fitsBlack, o.fitsWhite,          o.fitsGamma,       o.fitsTemperature,
                         o.fitsTint,  o.fitsFlipHorizontal, o.fitsFlipVertical};
    };
    const auto expectDecoded = [&](const fitsLoadOptions &dialog, const decoded_t &e) {
        const decoded_t d = decodedBy(dialog);
        EXPECT_DOUBLE_EQ(d.black, e.black);
        EXPECT_DOUBLE_EQ(d.white, e.white);
        EXPECT_DOUBLE_EQ(d.gamma, e.gamma);
        EXPECT_DOUBLE_EQ(d.temperature, e.temperature);
        EXPECT_DOUBLE_EQ(d.tint, e.tint);
        EXPECT_EQ(d.flipHorizontal, e.flipHorizontal);
        EXPECT_EQ(d.flipVertical, e.flipVertical);
    };
    fitsLoadOptions dialog(nullptr, nullptr);
    {
        SCOPED_TRACE("never shown: the whole range, no flips, gamma 1, whatever was stored");
        // The order is black, white, gamma, temperature, tint, then the horizontal and the
        // vertical flip.
        expectDecoded(dialog, {0, 0, 1, 1, 1, false, false});
    }
    dialog.prepareForImages({path}, path, w, h);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    // The dialog opens on the stored choices.
    EXPECT_TRUE(dialog.flipHorizontal->isChecked());
    EXPECT_FALSE(dialog.flipVertical->isChecked());
    EXPECT_DOUBLE_EQ(dialog.blackPoint->value(), 0.25);
    EXPECT_DOUBLE_EQ(dialog.whitePoint->value(), 0.125);
    EXPECT_DOUBLE_EQ(dialog.gamma->value(), 2.2);
    EXPECT_FALSE(dialog.sameSettings->isChecked());
    dialog.gamma->setValue(3.0);
    ASSERT_TRUE(waitIdle(dialog));
    {
        SCOPED_TRACE("edited, not yet accepted");
        expectDecoded(dialog, {0, 0, 1, 1, 1, false, false});
    }
    dialog.acceptLoad();
    {
        SCOPED_TRACE("accepted");
        // Black, white and the flip come from the store by way of the controls, gamma 3.0 from the
        // edit; all of them take effect together.
        expectDecoded(dialog, {0.25, 0.125, 3.0, 1, 1, true, false});
    }
    EXPECT_DOUBLE_EQ(f.gamma, 3.0);
    EXPECT_FALSE(f.loadAllWithTheSameSettings);

    // A cancelled edit changes neither what the photos decode with nor the store.
    dialog.prepareForImages({path}, path, w, h);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    EXPECT_DOUBLE_EQ(dialog.gamma->value(), 3.0);
    dialog.flipVertical->setChecked(true);
    dialog.gamma->setValue(0.5);
    ASSERT_TRUE(waitIdle(dialog));
    dialog.rejectLoad();
    {
        SCOPED_TRACE("cancelled");
        // The same values as after the acceptance: the vertical flip and gamma 0.5 are gone with
        // the cancel.
        expectDecoded(dialog, {0.25, 0.125, 3.0, 1, 1, true, false});
    }
    EXPECT_DOUBLE_EQ(f.gamma, 3.0);
    EXPECT_FALSE(f.flipVertical);
}

// The header is intact, so the dialog opens and the failure comes from the preview. It must be
// reported exactly once and leave OK disabled, so that a file that does not decode cannot be
// accepted.
TEST_F(loadOptionsDialogTest, fitsPreviewFailureCanBePassedOverForGood)
{
    const int w = 40, h = 30;
    QByteArray broken = fitsFile(w, h, 1, std::vector<int>(size_t(w * h), 0));
    broken.truncate(2880 + 100); // the header and a sliver of the samples
    const QString path = write("broken.fits", broken);
    fitsLoadOptions dialog(nullptr, nullptr);
    dialog.prepareForImages({path}, path, w, h);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    ASSERT_EQ(countWithText(QString("Failed to load: '%1'.").arg(path)), 1);
    for (const dialogMessage_t &m : messages)
        if (m.text.startsWith("Failed to load"))
            EXPECT_EQ(m.id, "{6C643661-A3DC-4E19-A7FB-75FD53162A50}") << "the box offers \"Don't show again\"";
    EXPECT_FALSE(dialog.okButton->isEnabled());
    dialog.rejectLoad();
}

// Takes a real file through Auto and checks the result on screen, including that the clipping text
// shows figures and not dashes.
TEST_F(loadOptionsDialogTest, fitsDialogWithARealFile)
{
    const QString path = samplePath("fits/eso_midas_dss_test1_int16.fits");
    int w = 0, h = 0, channels = 0;
    if (!QFile::exists(path) || !imageLoader().getFITSinfo(path, &w, &h, nullptr, &channels, nullptr, nullptr))
        GTEST_SKIP() << "sample fits/eso_midas_dss_test1_int16.fits is missing or unreadable";
    fitsLoadOptions dialog(nullptr, nullptr);
    dialog.prepareForImages({path}, path, w, h);
    dialog.resize(1100, 760);
    dialog.show();
    ASSERT_TRUE(waitIdle(dialog));
    dialog.autoBrightnessClicked();
    ASSERT_TRUE(waitIdle(dialog));
    // Auto works on after the preview ends and the view redraws on a timer, so both are awaited.
    // The waitIdle after it catches a preview that Auto itself may have asked for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !dialog.autoBrightnessPending && !dialog.workspace->redrawTimer.isActive(); }, 30000));
    ASSERT_TRUE(waitIdle(dialog));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(dialog.workspace->area->imageShown);
    const QImage shot = dialog.grab().toImage();
    savePng(&dialog, "fitsDialog.png");
    const QRect area(dialog.workspace->area->mapTo(&dialog, QPoint(0, 0)), dialog.workspace->area->size());
    EXPECT_GT(distinctColours(shot, area), 50);
    EXPECT_EQ(dialog.windowTitle(), "Load FITS image");
    EXPECT_TRUE(dialog.clippedBlack->text().startsWith("Clipped to black: "));
    EXPECT_FALSE(dialog.clippedBlack->text().contains("--"));
    // Auto sets gamma to 2.2, as it does for the flat image in the test above.
    EXPECT_DOUBLE_EQ(dialog.gamma->value(), 2.2);
    dialog.rejectLoad();
}

// Uses one file as both photo and dark frame and alters only the photo's shooting data, so a
// warning can come from nothing but the comparison. The second part checks the question asked
// before brightness options are applied to a sequence.
TEST_F(loadOptionsDialogTest, rawDarkFrameFromARealRawWarnsOnExposure)
{
    rawSample_t s;
    if (!probeRaw(rawName, s))
        GTEST_SKIP() << "sample raw/" << rawName << " is missing or unreadable";
    // The photo itself serves as its dark frame: its raw values are read, its shooting data compared.
    struct {
        float exposure;
        int iso;
        // Factors 1.04 and 1.06 lie on either side of the exposure tolerance: 4% longer passes, 6%
        // longer warns. Doubling the ISO value warns by itself.
        bool warns;
    } cases[] = {{s.exif.exposureTime, s.exif.iso, false},
                 {s.exif.exposureTime * 1.04f, s.exif.iso, false},
                 {s.exif.exposureTime * 1.06f, s.exif.iso, true},
                 {s.exif.exposureTime, s.exif.iso * 2, true}};
    rawLoadOptions dialog(nullptr, nullptr);
    for (const auto &c : cases) {
        // Works on a copy, so the next case starts again from the real exposure and ISO value.
        rawSample_t photo = s;
        photo.exif.exposureTime = c.exposure;
        photo.exif.iso = c.iso;
        prepareRaw(dialog, photo);
        messages.clear();
        dialog.darkFrame->setChecked(true);
        dialog.darkFrame->path->setPath(s.path, false, false);
        EXPECT_EQ(countWithText("do not match the light image"), c.warns ? 1 : 0) << c.exposure << " " << c.iso;
        EXPECT_EQ(countWithText("Failed to prepare"), 0);
        EXPECT_TRUE(dialog.darkFrame->calibrationFrameSet());
        // Raw values less the black level: a real exposure is not all zero.
        const uint16_t *frame = dialog.darkFrameBuffer.levels[0].usData;
        int nonZero = 0;
        // Looks at one value in 97, which is plenty to find a pixel that is not zero and keeps the
        // loop short.
        for (int i = 0; i < s.width * s.height; i += 97)
            nonZero += frame[i] != 0;
        EXPECT_GT(nonZero, 0);
    }
    // Brightness options on a sequence ask first; "No" keeps the dialog open and the settings unstored.
    dialog.otherGroup->setChecked(true);
    dialog.recoverHighlights->setChecked(true);
    // Two entries make this a sequence, which is what brings up the question; one photo with the
    // same options is not the case tested here.
    dialog.prepareForImages({s.path, s.path + " #2"}, s.path, s.width, s.height, s.halfWidth, s.halfHeight, true, true,
                            false);
    messages.clear();
    // Replaces the fixture's hook, which would answer OK, with one that records in the same list
    // and says No. TearDown removes this one too.
    setBatchMessageHook([this](const dialogMessage_t &msg, int) {
        messages << msg;
        return int(mbNo);
    });
    dialog.acceptLoad();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.contains("Do you want to continue anyway?"));
    EXPECT_FALSE(store->loadRaw.recoverHighlights);
    EXPECT_FALSE(dialog.currentFile.isEmpty());
}
