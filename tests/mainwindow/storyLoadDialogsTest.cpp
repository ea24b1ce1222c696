// Photos that ask before they load: a RAW photo through its load dialog (a white-balance choice
// that must reach the decode, then a cancelled second add), a FITS photo through its dialog, and a
// project file named on the command line that must open without any file dialog.
#include "tests/mainwindow/windowStory.h"
#include "tests/support/fitsTestFile.h"

#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/input/calibFrameOption.h"
#include "gui/input/fitsLoadOptions.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/input/rawLoadArea.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/input/rawLoadWorkspace.h"
#include "gui/output/saveProjectOpts.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "gui/ui/zoomWidget.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

namespace
{

/// Mean of each channel of an interleaved RGB picture, in any unit.
using channelMeans_t = std::array<double, 3>;

/// Red and blue against green: the white balance of a picture, whatever its brightness.
std::array<double, 2> balanceOf(const channelMeans_t &m)
{
    return {m[0] / m[1], m[2] / m[1]};
}

double balanceDistance(const channelMeans_t &a, const channelMeans_t &b)
{
    const auto x = balanceOf(a), y = balanceOf(b);
    return std::max(std::abs(x[0] - y[0]), std::abs(x[1] - y[1]));
}

channelMeans_t meansOf16(const uint16_t *pixels, int64_t count)
{
    channelMeans_t sum = {0, 0, 0};
    for (int64_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            sum[size_t(c)] += pixels[3 * i + c];
    for (double &s : sum)
        s /= double(std::max<int64_t>(1, count));
    return sum;
}

channelMeans_t meansOf(const QImage &picture)
{
    channelMeans_t sum = {0, 0, 0};
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < p.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(p.constScanLine(y));
        for (int x = 0; x < p.width(); ++x) {
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
        }
    }
    for (double &s : sum)
        s /= double(std::max(1, p.width() * p.height()));
    return sum;
}

/// The channel means of a RAW file as LibRaw's own command-line developer makes it (16-bit
/// gamma-encoded sRGB, no automatic brightening); false when the tool is missing or fails.
bool developWithDcrawEmu(const QString &raw, const QString &whiteBalanceSwitch, const QString &folder,
                         channelMeans_t &means)
{
    const QString tool = QStandardPaths::findExecutable("dcraw_emu");
    if (tool.isEmpty())
        return false;
    const QString out = folder + "/reference" + whiteBalanceSwitch + ".ppm";
    if (QProcess::execute(tool, {whiteBalanceSwitch, "-W", "-6", "-o", "1", "-h", "-Z", out, raw}) != 0)
        return false;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // "P6 <width> <height> <maxval>" and one white-space byte, then big-endian 16-bit samples.
    QList<QByteArray> fields;
    int at = 0;
    while (fields.size() < 4 && at < data.size()) {
        while (at < data.size() && std::isspace(uchar(data[at])))
            ++at;
        const int start = at;
        while (at < data.size() && !std::isspace(uchar(data[at])))
            ++at;
        fields << data.mid(start, at - start);
    }
    ++at;
    if (fields.size() < 4 || fields[0] != "P6" || fields[3].toInt() <= 255)
        return false;
    const int64_t count = int64_t(fields[1].toInt()) * fields[2].toInt();
    if (count <= 0 || data.size() - at < count * 6)
        return false;
    std::vector<uint16_t> pixels(size_t(count) * 3);
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + at);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    means = meansOf16(pixels.data(), count);
    return true;
}

} // namespace

class loadDialogsStory : public windowStory
{
  protected:
    void TearDown() override
    {
        delete modalTimer;
        modalTimer = nullptr;
        windowStory::TearDown();
    }

    /// Every modal window that comes up is handed to `handle`, while it is up (the program waits in
    /// the window's own event loop meanwhile), until `handle` says it has dealt with that showing.
    /// File dialogs are counted and closed.
    void watchModalWindows(std::function<bool(QWidget *)> handle)
    {
        modalHandler = std::move(handle);
        if (modalTimer)
            return;
        modalTimer = new QTimer;
        QObject::connect(modalTimer, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // The dialogs live as long as the project: each showing counts anew.
                if (!top->isVisible())
                    top->setProperty("storySeen", false);
                if (!top->isVisible() || top->property("storySeen").toBool())
                    continue;
                if (auto *files = qobject_cast<QFileDialog *>(top)) {
                    files->setProperty("storySeen", true);
                    ++fileDialogs;
                    files->reject();
                    continue;
                }
                if (!top->isModal() && top != QApplication::activeModalWidget())
                    continue;
                if (qobject_cast<rawLoadOptions *>(top) || qobject_cast<fitsLoadOptions *>(top) ||
                    qobject_cast<generateHDR *>(top) || qobject_cast<saveProjectOpts *>(top)) {
                    top->setProperty("storySeen", true);
                    top->setProperty("storySeen", modalHandler(top));
                }
            }
        });
        modalTimer->start(30);
    }

    /// The "Generate HDR" dialog that follows a load is closed with its Cancel button, once the
    /// dialog has looked at the photos and made its buttons usable (it runs the event loop while it
    /// looks, so the story must not wait inside it).
    static bool cancelGenerateHdr(QWidget *top)
    {
        auto *dialog = qobject_cast<generateHDR *>(top);
        if (!dialog || !dialog->cancelButton->isEnabled())
            return false;
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        return true;
    }

    bool loadIdle() const
    {
        return !window->loadPhoto.photosLoading && !window->loadProject.worker && !QApplication::activeModalWidget();
    }

    QImage pictureInView() const
    {
        const QRect area = imageRectInView();
        return area.isEmpty() ? QImage() : grabView().copy(area);
    }

    QTimer *modalTimer = nullptr;
    std::function<bool(QWidget *)> modalHandler;
    int fileDialogs = 0;
};

TEST_F(loadDialogsStory, rawPhotoTakesTheDialogsWhiteBalanceAndCancelLeavesTheProject)
{
    const QString raw = samplePath("raw/canon_powershot_g2_colorchecker.crw");
    if (!QFile::exists(raw))
        GTEST_SKIP() << "sample file not present: " << raw.toStdString();
    // The colour checker is far from grey as shot, so LibRaw's automatic balance moves it a lot.
    channelMeans_t asShot, automatic;
    if (!developWithDcrawEmu(raw, "-w", root, asShot) || !developWithDcrawEmu(raw, "-a", root, automatic))
        GTEST_SKIP() << "dcraw_emu (LibRaw's developer), the reference, is not usable";
    ASSERT_GT(balanceDistance(asShot, automatic), 0.1) << "the two references must tell the settings apart";

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    rawLoadOptions *rawDialog = projectLoadDialogs::of(window->project)->rawDialog();
    ASSERT_NE(rawDialog, nullptr) << "the project makes its RAW dialog";

    int rawDialogsShown = 0, generateShown = 0;
    QString chosenMode;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top)) {
            ++generateShown;
            return true;
        }
        auto *dialog = qobject_cast<rawLoadOptions *>(top);
        if (!dialog)
            return false;
        ++rawDialogsShown;
        // The preview the last change asked for has been drawn (a change made while one ran waits as pending).
        auto previewDone = [dialog] {
            return dialog->workspace->area->imageShown && !dialog->previewRunning && !dialog->previewPending &&
                   !dialog->workspace->redrawTimer.isActive();
        };
        (void)QTest::qWaitFor(previewDone, 30000);
        if (rawDialogsShown == 1) {
            // The user picks the next white-balance mode with the keyboard and waits for its preview.
            dialog->whiteBalanceMode->setFocus();
            QTest::keyClick(dialog->whiteBalanceMode, Qt::Key_Down);
            chosenMode = dialog->whiteBalanceMode->currentText();
            handlePostedEvents();
            (void)QTest::qWaitFor(previewDone, 30000);
            keepPicture(dialog->grab().toImage(), "story load dialogs 1 raw dialog");
            QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        } else {
            keepPicture(dialog->grab().toImage(), "story load dialogs 3 raw dialog again");
            QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        }
        return true;
    });

    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.size() == 1 && loadIdle(); })) << "the RAW photo loads";
    EXPECT_EQ(rawDialogsShown, 1) << "the RAW dialog came up for the add";
    EXPECT_EQ(chosenMode.toStdString(), "LibRAW automatic (whole image)");
    EXPECT_EQ(generateShown, 1);
    ASSERT_TRUE(settle());

    // The loaded photo has the automatic balance, not the camera's.
    const imageInfo_t *photo = window->project->photos.first();
    EXPECT_TRUE(photo->rawArguments.contains("-a")) << photo->rawArguments.join(' ').toStdString();
    const pyramidLevel_t &loaded = window->project->images.resultImage.levels[0];
    ASSERT_NE(loaded.usData, nullptr);
    const channelMeans_t program = meansOf16(loaded.usData, int64_t(loaded.width) * loaded.height);
    EXPECT_LT(balanceDistance(program, automatic), 0.03)
        << "R/G " << balanceOf(program)[0] << " B/G " << balanceOf(program)[1] << " against automatic R/G "
        << balanceOf(automatic)[0] << " B/G " << balanceOf(automatic)[1];
    EXPECT_GT(balanceDistance(program, asShot), 0.1);

    // What the view shows, the whole photo once the user clicks the fit button, carries the same
    // balance.
    keepPicture(window->grab().toImage(), "story load dialogs 2 raw window");
    QTest::mouseClick(window->zoomControl->buttonFit, Qt::LeftButton);
    ASSERT_TRUE(settle());
    const QImage shown = pictureInView();
    ASSERT_FALSE(shown.isNull());
    keepPicture(shown, "story load dialogs 2 raw photo in view");
    EXPECT_GT(distinctColours(shown), 200) << "a picture, not a flat box";
    const channelMeans_t viewMeans = meansOf(shown);
    EXPECT_LT(balanceDistance(viewMeans, automatic), balanceDistance(viewMeans, asShot));

    // A second add cancelled in the dialog: nothing changes.
    const int rows = window->photoItems.size();
    const QStringList arguments = photo->rawArguments;
    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return rawDialogsShown == 2 && loadIdle(); }, 60000)) << "the dialog comes up again";
    ASSERT_TRUE(settle());
    EXPECT_EQ(window->project->photos.size(), 1);
    EXPECT_EQ(window->photoItems.size(), rows);
    EXPECT_EQ(window->project->photos.first()->rawArguments, arguments);
    EXPECT_EQ(generateShown, 1) << "a cancelled add goes no further";
    EXPECT_LT(meanDifference(shown, pictureInView()), 1.0) << "the view still shows the first photo";
    EXPECT_EQ(fileDialogs, 0);
}

TEST_F(loadDialogsStory, aBadCalibrationFrameTypedInTheRawDialogIsToldOnceAndTheDialogStays)
{
    const QString raw = samplePath("raw/nikon_d1.nef");
    const QString jpeg = samplePath("brackets/frobisher_window_canon_5d2/IMG_2600.jpg");
    if (!QFile::exists(raw) || !QFile::exists(jpeg))
        GTEST_SKIP() << "the Nikon D1 RAW file or the frobisher bracket is not in the samples";
    // A JPEG photo under a TIFF name: the field takes the name, the frame cannot be read.
    const QString frame = root + "/x.tif";
    ASSERT_TRUE(QFile::copy(jpeg, frame));

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    int rawDialogsShown = 0;
    bool stayedOpen = false;
    int boxesAfterEnter = -1;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<rawLoadOptions *>(top);
        if (!dialog)
            return false;
        ++rawDialogsShown;
        (void)QTest::qWaitFor([dialog] { return dialog->workspace->area->imageShown && !dialog->previewRunning; },
                              30000);
        boxTexts.clear();
        // "Dark frame" ticked, the frame's path typed and Enter pressed; the box is answered while
        // the dialog waits on it.
        {
            calibFrameOption *box = dialog->darkFrame;
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.subControls = QStyle::SC_GroupBoxCheckBox;
            option.text = box->title();
            option.features = QStyleOptionFrame::None;
            option.lineWidth = 1;
            option.midLineWidth = 0;
            option.textAlignment = box->alignment();
            const QRect tick =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, tick.center());
            if (!box->isChecked())
                ADD_FAILURE() << "a click on the tick of \"Dark frame\" checks it";
        }
        QLineEdit *field = dialog->darkFrame->path->lineEdit;
        field->setFocus();
        QTest::keyClicks(field, frame);
        QTest::keyClick(field, Qt::Key_Return);
        (void)QTest::qWaitFor([dialog] { return QApplication::activeModalWidget() == dialog; }, 30000);
        handlePostedEvents();
        boxesAfterEnter = int(boxTexts.size());
        stayedOpen = dialog->isVisible();
        keepPicture(dialog->grab().toImage(), "story load dialogs 5 raw dialog after a bad frame");
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        return true;
    });

    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return rawDialogsShown == 1 && boxesAfterEnter >= 0 && loadIdle(); }, 120000));
    EXPECT_EQ(boxesAfterEnter, 1) << boxTexts.join(" | ").toStdString();
    EXPECT_EQ(boxTexts, QStringList{"Failed to prepare the calibration frame!"});
    EXPECT_TRUE(stayedOpen) << "Enter in the field keeps the dialog open";
    EXPECT_TRUE(window->project->photos.isEmpty()) << "the cancelled dialog loads nothing";
}

TEST_F(loadDialogsStory, fitsPhotoLoadsThroughItsDialog)
{
    const QString fits = samplePath("fits/eso_midas_dss_test1_int16.fits");
    if (!QFile::exists(fits))
        GTEST_SKIP() << "sample file not present: " << fits.toStdString();
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    ASSERT_NE(projectLoadDialogs::of(window->project)->fitsDialog(), nullptr) << "the project makes its FITS dialog";

    int fitsDialogsShown = 0;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<fitsLoadOptions *>(top);
        if (!dialog)
            return false;
        ++fitsDialogsShown;
        (void)QTest::qWaitFor(
            [dialog] {
                return dialog->workspace->area->imageShown && !dialog->busy && !dialog->previewPending &&
                       !dialog->workspace->redrawTimer.isActive();
            },
            30000);
        keepPicture(dialog->grab().toImage(), "story load dialogs 4 fits dialog");
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        return true;
    });

    ASSERT_NO_FATAL_FAILURE(dropFiles({fits}));
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.size() == 1 && loadIdle(); })) << "the FITS photo loads";
    EXPECT_EQ(fitsDialogsShown, 1);
    EXPECT_TRUE(window->project->photos.first()->isFits);
    ASSERT_TRUE(settle());
    const QImage shown = pictureInView();
    ASSERT_FALSE(shown.isNull());
    keepPicture(shown, "story load dialogs 5 fits photo in view");
    EXPECT_GT(distinctColours(shown), 30) << "a picture, not a flat box";
}

TEST_F(loadDialogsStory, projectNamedOnTheCommandLineOpensWithoutFileDialog)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    const QString projectPath = root + "/out/bracket.lmpx";

    // First run: the bracket is saved as a project with its photos inside.
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *options = qobject_cast<saveProjectOpts *>(top);
        if (!options)
            return false;
        options->inputImagesBox->setChecked(true);
        QTest::mouseClick(options->saveButton, Qt::LeftButton);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.size() == 3 && loadIdle(); })) << "the bracket loads";
    window->saveProjectSlot(projectPath, QString());
    ASSERT_TRUE(waitUntil([&] { return !window->saveProject.worker && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(QFile::exists(projectPath)) << "the program saved its project";
    stopProgram();

    // Second run: the project is the start-up parameter.
    int generateShown = 0;
    QImage shownWhileAsked;
    watchModalWindows([&](QWidget *top) {
        auto *generate = qobject_cast<generateHDR *>(top);
        if (!generate || !generate->cancelButton->isEnabled())
            return false;
        // The loaded project goes on to HDR generation: the photos are in the view behind it.
        ++generateShown;
        shownWhileAsked = pictureInView();
        return cancelGenerateHdr(top);
    });
    ASSERT_TRUE(startProgram({}, {projectPath}));
    ASSERT_TRUE(waitUntil([&] {
        return window->project->photos.size() == 3 && loadIdle() && window->currentProjectPath == projectPath;
    })) << "the project loads; file dialogs seen: "
        << fileDialogs;
    ASSERT_TRUE(settle());
    EXPECT_EQ(fileDialogs, 0) << "no file dialog came up";
    EXPECT_EQ(generateShown, 1);
    for (const imageInfo_t *photo : window->project->photos)
        EXPECT_TRUE(photo->path.endsWith("-lmpx")) << photo->path.toStdString();
    const QImage shown = pictureInView();
    ASSERT_FALSE(shown.isNull()) << "the view maps points into a picture";
    keepPicture(shown, "story load dialogs 6 project from command line");
    keepPicture(window->grab().toImage(), "story load dialogs 7 project window");
    EXPECT_GT(distinctColours(shown), 200) << "a picture, not a flat box";
    EXPECT_GT(distinctColours(shownWhileAsked), 200) << "the picture was there while HDR generation asked";
}

namespace
{
/// The samples of a one-plane 16-bit FITS file as its reader turns them into 0..65535 (the signed
/// big-endian value plus 32768), read here with a plain loop of their own; empty when the file is
/// not of that kind.
std::vector<int> fitsSamples16(const QString &path, int *width, int *height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    int bitpix = 0, naxis1 = 0, naxis2 = 0, cards = 0;
    for (int at = 0; at + 80 <= data.size(); at += 80) {
        ++cards;
        const QByteArray card = data.mid(at, 80);
        const QByteArray value = card.mid(10).split('/').value(0).trimmed();
        if (card.startsWith("BITPIX  "))
            bitpix = value.toInt();
        else if (card.startsWith("NAXIS1  "))
            naxis1 = value.toInt();
        else if (card.startsWith("NAXIS2  "))
            naxis2 = value.toInt();
        else if (card.startsWith("END"))
            break;
    }
    const int offset = (cards * 80 + 2879) / 2880 * 2880;
    if (bitpix != 16 || naxis1 < 1 || naxis2 < 1 || data.size() < offset + naxis1 * naxis2 * 2)
        return {};
    std::vector<int> samples(size_t(naxis1) * naxis2);
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData() + offset);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int(int16_t(bytes[2 * i] << 8 | bytes[2 * i + 1])) + 32768;
    *width = naxis1;
    *height = naxis2;
    return samples;
}

/// Automatic levels written out from their rule: the lowest and the median sample and the top
/// below the brightest ten-thousandth, compared on a 2.2-gamma scale; the median lands a third of
/// the way from black to the top.
struct autoLevels_t {
    double black = 0, white = 0, median = 0; ///< median as a 2.2-gamma value 0..1
};

autoLevels_t autoLevelsByRule(const std::vector<int> &samples)
{
    std::vector<int64_t> histogram(65536, 0);
    for (int v : samples)
        ++histogram[size_t(v)];
    const int64_t count = int64_t(samples.size());
    int lo = 65535;
    for (int b = 1; b < 65535; ++b)
        if (histogram[size_t(b)]) {
            lo = b;
            break;
        }
    int64_t run = 0;
    int median = 0;
    for (int b = 0; b < 65536; ++b)
        if ((run += histogram[size_t(b)]) > (count - 1) / 2) {
            median = b;
            break;
        }
    const int64_t rest = count - histogram[65535];
    const int64_t limit = rest > count / 10000 ? rest - count / 10000 - 1 : 0;
    run = 0;
    int top = 0;
    for (int b = 0; b < 65535; ++b)
        if ((run += histogram[size_t(b)]) > limit) {
            top = b + 1;
            break;
        }
    const auto V = [](double x) { return std::pow(x / 65535.0, 1 / 2.2); };
    autoLevels_t levels;
    levels.median = V(median);
    if (median <= lo || top <= lo)
        return levels;
    const double g0 = V(lo), gm = V(median), gt = V(top);
    const double b0 = std::max(0.0, g0 - std::max(0.01 * (gt - g0), 2 / 65535.0));
    levels.black = std::floor(1000 * std::max(0.0, std::min(1.5 * (gm - gt / 3), b0))) * 0.001;
    const double w = std::max(levels.black + 3 * (gm - levels.black), gt);
    levels.white = w > 1 ? 0 : std::max(0.0, std::floor(1000 - 1000 * w) * 0.001);
    return levels;
}
} // namespace

TEST_F(loadDialogsStory, fitsAutoLevelsFollowTheirRuleAndThePhotoLineShowsTheHeader)
{
    const QString fits = samplePath("fits/eso_midas_dss_test1_int16.fits");
    if (!QFile::exists(fits))
        GTEST_SKIP() << "sample file not present: " << fits.toStdString();
    int w = 0, h = 0;
    const std::vector<int> samples = fitsSamples16(fits, &w, &h);
    ASSERT_FALSE(samples.empty()) << "the star field is a 16-bit one-plane FITS file";
    const autoLevels_t expected = autoLevelsByRule(samples);
    // The star field sits on a bright plate fog: its darkest sample is far above 0.
    ASSERT_GT(expected.black, 0.5);

    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    QString exposureText, isoText, apertureText;
    double black = -1, white = -1, gammaValue = 0;
    double shownMedian = -1;
    int fitsDialogsShown = 0;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<fitsLoadOptions *>(top);
        if (!dialog)
            return false;
        ++fitsDialogsShown;
        auto idle = [dialog] {
            return dialog->workspace->area->imageShown && !dialog->busy && !dialog->previewPending &&
                   dialog->isEnabled() && !dialog->workspace->redrawTimer.isActive();
        };
        (void)QTest::qWaitFor(idle, 30000);
        exposureText = dialog->exposureLabel->text();
        isoText = dialog->isoLabel->text();
        apertureText = dialog->apertureLabel->text();
        // "Auto", as the user clicks it; the levels arrive with the preview that follows.
        QTest::mouseClick(dialog->autoButton, Qt::LeftButton);
        handlePostedEvents();
        (void)QTest::qWaitFor([&] { return idle() && !dialog->autoBrightnessPending; }, 30000);
        black = dialog->blackPoint->value();
        white = dialog->whitePoint->value();
        gammaValue = dialog->gamma->value();
        // The picture the dialog shows: the median of its grey levels over the image.
        rawLoadArea *area = dialog->workspace->area;
        const QImage shot = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        keepPicture(dialog->grab().toImage(), "story load dialogs 6 fits dialog after auto");
        std::vector<int> greys;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QPoint i = area->imagePointAt(QPointF(x, y));
                const int ix = i.x(), iy = i.y();
                if (area->insideImage(i) && ix > 2 && iy > 2 && ix < w - 3 && iy < h - 3)
                    greys.push_back(qGreen(shot.pixel(x, y)));
            }
        if (!greys.empty()) {
            std::nth_element(greys.begin(), greys.begin() + greys.size() / 2, greys.end());
            shownMedian = greys[greys.size() / 2];
        }
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        return true;
    });

    ASSERT_NO_FATAL_FAILURE(dropFiles({fits}));
    ASSERT_TRUE(waitUntil([&] { return window->project->photos.size() == 1 && loadIdle(); })) << "the FITS photo loads";
    EXPECT_EQ(fitsDialogsShown, 1);
    // The header holds EXPTIME 0 and neither GAIN nor FOCALLEN and APTDIA: their defaults stand.
    EXPECT_EQ(exposureText.toStdString(), "0.00000 s");
    EXPECT_EQ(isoText.toStdString(), "ISO 1");
    EXPECT_EQ(apertureText.toStdString(), "F 1.0");
    EXPECT_NEAR(black, expected.black, 1e-9);
    EXPECT_NEAR(white, expected.white, 1e-9);
    EXPECT_DOUBLE_EQ(gammaValue, 2.2);
    // The white point is the part cut from the top: the range kept runs from black up to 1 - white.
    EXPECT_LT(black, 1.0 - white);
    // The sky (the median) is shown a third of the way up from black.
    const double skyGrey = (expected.median - expected.black) / (1.0 - expected.white - expected.black) * 255.0;
    EXPECT_NEAR(shownMedian, skyGrey, 8.0);
}

TEST_F(loadDialogsStory, rawEyedropperSetsTheBalanceAndItsRowShowsWhole)
{
    const QString raw = samplePath("raw/canon_powershot_g2_colorchecker.crw");
    if (!QFile::exists(raw))
        GTEST_SKIP() << "sample file not present: " << raw.toStdString();
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    QString caption, modeAfter;
    int captionShown = 0, captionNeeds = 0;
    double temperatureAfter = 1, tintAfter = 1;
    bool eyedropperLeftOn = true;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<rawLoadOptions *>(top);
        if (!dialog)
            return false;
        // The preview the last change asked for has been drawn (a change made while one ran waits as pending).
        auto previewDone = [dialog] {
            return dialog->workspace->area->imageShown && !dialog->previewRunning && !dialog->previewPending &&
                   !dialog->workspace->redrawTimer.isActive();
        };
        (void)QTest::qWaitFor(previewDone, 30000);
        // The eyedropper, then a click on the top-left patch (dark brown skin: far from neutral, so
        // the balance that makes it grey moves well away from 1).
        QTest::mouseClick(dialog->eyedropper, Qt::LeftButton);
        rawLoadArea *area = dialog->workspace->area;
        QPoint at;
        for (int y = 0; y < area->height() && at.isNull(); ++y)
            for (int x = 0; x < area->width(); ++x)
                if (area->imagePointAt(QPointF(x, y)).x() >= 200 && area->imagePointAt(QPointF(x, y)).y() >= 170) {
                    at = QPoint(x, y);
                    break;
                }
        EXPECT_FALSE(at.isNull()) << "the patch is in view";
        EXPECT_TRUE(area->eyedropperEnabled) << "the eyedropper is on";
        if (!at.isNull())
            QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
        handlePostedEvents();
        (void)QTest::qWaitFor([&] { return previewDone() && !dialog->eyedropper->isChecked(); }, 30000);
        keepPicture(dialog->grab().toImage(), "story load dialogs 7 raw dialog after the eyedropper");
        caption = dialog->sampleLabel->text();
        captionShown = dialog->sampleLabel->width();
        captionNeeds = dialog->sampleLabel->sizeHint().width();
        modeAfter = dialog->whiteBalanceMode->currentText();
        temperatureAfter = dialog->temperature->value();
        tintAfter = dialog->tint->value();
        eyedropperLeftOn = dialog->eyedropper->isChecked();
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return !caption.isEmpty() && loadIdle(); }, 120000)) << "the RAW dialog came and went";
    EXPECT_EQ(caption.toStdString(), "White balance (sample)");
    EXPECT_GE(captionShown, captionNeeds) << "the caption is shown whole";
    // The sample sets Temperature and Tint on top of the camera's balance: the mode they apply to
    // stays "As shot", the only mode in which they are offered.
    EXPECT_EQ(modeAfter.toStdString(), "As shot");
    EXPECT_GT(std::abs(temperatureAfter - 1.0) + std::abs(tintAfter - 1.0), 0.02)
        << "temperature " << temperatureAfter << ", tint " << tintAfter;
    EXPECT_FALSE(eyedropperLeftOn);
}

// The "Other options" group of the RAW dialog, on a screen that makes the dialog use all its height:
// every control of the group is inside it and the grey note is shown whole.
TEST_F(loadDialogsStory, rawOtherOptionsShowTheirControlsWhole)
{
    const QString raw = samplePath("raw/canon_powershot_g2_colorchecker.crw");
    if (!QFile::exists(raw))
        GTEST_SKIP() << "sample file not present: " << raw.toStdString();
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    struct shownChild_t {
        QString name;
        QRect geometry;
        int neededHeight = 0;
    };
    QList<shownChild_t> children;
    QRect inside;
    bool seen = false;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<rawLoadOptions *>(top);
        if (!dialog)
            return false;
        (void)QTest::qWaitFor(
            [dialog] {
                return dialog->workspace->area->imageShown && !dialog->previewRunning && !dialog->previewPending &&
                       !dialog->workspace->redrawTimer.isActive();
            },
            30000);
        handlePostedEvents();
        keepPicture(dialog->grab().toImage(), "story load dialogs 8 raw dialog other options");
        QGroupBox *group = dialog->otherGroup;
        keepPicture(group->grab().toImage(), "story load dialogs 9 raw other options group");
        inside = group->rect();
        for (QWidget *child : group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            shownChild_t c;
            const auto *label = qobject_cast<QLabel *>(child);
            const auto *box = qobject_cast<QCheckBox *>(child);
            c.name = label ? label->text() : box ? box->text() : QString(child->metaObject()->className());
            c.geometry = child->geometry();
            // A wrapped text needs the height of all its lines at the width it is given.
            c.neededHeight =
                label && label->wordWrap() ? label->heightForWidth(child->width()) : child->minimumSizeHint().height();
            children << c;
        }
        seen = true;
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(dropFiles({raw}));
    ASSERT_TRUE(waitUntil([&] { return seen && loadIdle(); }, 120000)) << "the RAW dialog came and went";
    ASSERT_GE(children.size(), 5) << "two sliders, the note and two boxes";
    bool noteSeen = false;
    for (const shownChild_t &c : children) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_TRUE(inside.contains(c.geometry))
            << "the group's " << inside.width() << "x" << inside.height() << " holds " << c.geometry.x() << ","
            << c.geometry.y() << " " << c.geometry.width() << "x" << c.geometry.height();
        EXPECT_GE(c.geometry.height(), c.neededHeight);
        noteSeen = noteSeen || c.name.startsWith("Recommended only for single RAW photo enhancement");
    }
    EXPECT_TRUE(noteSeen);
}

// The FITS dialog's eyedropper on an orange patch of a colour FITS file: once the sample is taken
// the screen shows the new balance, the balanced (grey) patch and the eyedropper let go, without
// any other control being touched.
TEST_F(loadDialogsStory, fitsEyedropperSampleIsDrawnAtOnce)
{
    // 16-bit, three planes: a mid-grey field with an orange patch in its middle.
    const int w = 240, h = 160;
    std::vector<int> values(size_t(w) * h * 3);
    const QRect patch(80, 50, 80, 60);
    const int grey[3] = {24000, 24000, 24000}, orange[3] = {44000, 30000, 16000};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                values[size_t(c) * w * h + size_t(y) * w + x] = patch.contains(x, y) ? orange[c] : grey[c];
    const QString fits = root + "/orange.fits";
    {
        QFile file(fits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(fitsFile(w, h, 3, values)), 0);
    }
    ASSERT_TRUE(startProgram());
    answerMessageBoxes();
    bool sampled = false, eyedropperLeftOn = true, updatesOn = false;
    double temperatureAfter = 1, tintAfter = 1;
    QString temperatureShown, tintShown, temperatureText, tintText;
    QImage patchOnScreen, dialogOnScreen, dialogNow;
    watchModalWindows([&](QWidget *top) {
        if (cancelGenerateHdr(top))
            return true;
        auto *dialog = qobject_cast<fitsLoadOptions *>(top);
        if (!dialog)
            return false;
        const auto previewDone = [dialog] {
            return dialog->workspace->area->imageShown && !dialog->busy && !dialog->previewPending &&
                   !dialog->workspace->redrawTimer.isActive();
        };
        (void)QTest::qWaitFor(previewDone, 30000);
        QTest::mouseClick(dialog->eyedropper, Qt::LeftButton);
        rawLoadArea *area = dialog->workspace->area;
        QPoint at;
        for (int y = 0; y < area->height() && at.isNull(); ++y)
            for (int x = 0; x < area->width(); ++x)
                if (area->imagePointAt(QPointF(x, y)).x() >= patch.center().x() &&
                    area->imagePointAt(QPointF(x, y)).y() >= patch.center().y()) {
                    at = QPoint(x, y);
                    break;
                }
        EXPECT_FALSE(at.isNull()) << "the patch is in view";
        EXPECT_TRUE(area->eyedropperEnabled) << "the eyedropper is on";
        if (!at.isNull())
            QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, at);
        (void)QTest::qWaitFor([&] { return previewDone() && !dialog->eyedropper->isChecked(); }, 30000);
        handlePostedEvents();
        sampled = true;
        eyedropperLeftOn = dialog->eyedropper->isChecked();
        updatesOn = dialog->updatesEnabled();
        temperatureAfter = dialog->temperature->value();
        tintAfter = dialog->tint->value();
        temperatureShown = dialog->temperature->editableLabel ? dialog->temperature->editableLabel->text()
                                                              : dialog->temperature->valueLabel->text();
        tintShown =
            dialog->tint->editableLabel ? dialog->tint->editableLabel->text() : dialog->tint->valueLabel->text();
        temperatureText = dialog->temperature->valueText(temperatureAfter);
        tintText = dialog->tint->valueText(tintAfter);
        // What the display server shows: the patch's middle in the preview, and the whole dialog.
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPoint centre = area->mapToGlobal(at);
        patchOnScreen = screen->grabWindow(0, centre.x() - 5, centre.y() - 5, 11, 11).toImage();
        const QPoint corner = dialog->mapToGlobal(QPoint(0, 0));
        dialogOnScreen = screen->grabWindow(0, corner.x(), corner.y(), dialog->size().width(), dialog->size().height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
        dialogNow = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
        keepPicture(dialogOnScreen, "story load dialogs 10 fits dialog after the eyedropper (screen)");
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(dropFiles({fits}));
    ASSERT_TRUE(waitUntil([&] { return sampled && loadIdle(); }, 120000)) << "the FITS dialog came and went";
    EXPECT_FALSE(eyedropperLeftOn);
    EXPECT_TRUE(updatesOn) << "painting is on again";
    EXPECT_GT(std::abs(temperatureAfter - 1.0) + std::abs(tintAfter - 1.0), 0.05)
        << "temperature " << temperatureAfter << ", tint " << tintAfter;
    EXPECT_EQ(temperatureShown, temperatureText);
    EXPECT_EQ(tintShown, tintText);
    // The screen shows the balanced patch grey: drawn unbalanced its channels lie over a hundred
    // levels apart (44000, 30000 and 16000 of 65535).
    ASSERT_FALSE(patchOnScreen.isNull());
    const channelMeans_t patchMeans = meansOf(patchOnScreen);
    EXPECT_LT(std::max({patchMeans[0], patchMeans[1], patchMeans[2]}) -
                  std::min({patchMeans[0], patchMeans[1], patchMeans[2]}),
              8.0)
        << "patch on screen " << patchMeans[0] << " " << patchMeans[1] << " " << patchMeans[2];
    // Every control is drawn as it now stands.
    ASSERT_EQ(dialogOnScreen.size(), dialogNow.size());
    EXPECT_LT(meanDifference(dialogOnScreen, dialogNow), 1.0);
}
