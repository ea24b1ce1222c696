#include "gui/input/calibFrameMaker.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/input/imageLoader.h"
#include "engine/output/tiffWriter.h"
#include "gui/core/skin.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/fitsTestFile.h"
#include "tests/support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The master-frame maker dialog: which files it refuses and with what, how it names the result,
// and the master frame it writes.
namespace
{

class calibFrameMakerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setSkinOptions(skinDark, 2);
        setScreenMetrics(96, 1, false);
        initSkinResources();
        savedHome = qgetenv("HOME");
        dir = scratchDir();
        qputenv("HOME", dir.toLocal8Bit());
        store.reset(new programOptionsSettings());
        settingsStore = store.get();
        setBatchMessageHook([this](const dialogMessage_t &msg, int) {
            messages << msg;
            return int(mbOk);
        });
    }
    void TearDown() override
    {
        setBatchMessageHook({});
        settingsStore = nullptr;
        store.reset();
        qputenv("HOME", savedHome);
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    /// Offers the frames to the list as the Add button's choice does, and waits until the list is
    /// rebuilt (the headers are read off the dialog's thread).
    static bool add(calibFrameMaker &maker, const QStringList &paths)
    {
        maker.addToList(paths);
        return QTest::qWaitFor([&] { return !maker.listJob.worker; }, 30000);
    }

    QStringList texts() const
    {
        QStringList list;
        for (const dialogMessage_t &m : messages)
            list << m.text;
        return list;
    }

    std::unique_ptr<programOptionsSettings> store;
    QByteArray savedHome;
    QString dir;
    QList<dialogMessage_t> messages;
};

const QStringList darkCards = {"EXPTIME =                 30.0", "GAIN    =                  800"};

} // namespace

TEST_F(calibFrameMakerTest, refusalsAndTheCountInTheName)
{
    const int w = 4, h = 3;
    const std::vector<int> grey(size_t(w * h), 100);
    const QString a = write("a.fits", fitsFile(w, h, 1, grey, darkCards));
    const QString b = write("b.fits", fitsFile(w, h, 1, grey, darkCards));
    const QString wide = write("c.fits", fitsFile(w + 1, h, 1, std::vector<int>(size_t((w + 1) * h), 1), darkCards));
    const QString colour = write("d.fits", fitsFile(w, h, 3, std::vector<int>(size_t(w * h * 3), 1), darkCards));
    const QString broken = write("e.fits", fitsFile(w, h, 1, grey, darkCards).left(100));
    const QString other = write("f.fits", fitsFile(w, h, 1, grey, {"EXPTIME =                 60.0"}));

    calibFrameMaker maker(nullptr, nullptr, 0, 1, w, h);
    ASSERT_TRUE(add(maker, {a, b, wide, colour, broken}));
    const QStringList expected = {
        QString("All images must be the same size: 4 x 3, but the image '%1' size is: 5 x 3.").arg(wide),
        QString("Only raw FITS are allowed (black & white or CFA). Wrong image file: %1.").arg(colour),
        QString("Failed to load: '%1'.").arg(broken),
    };
    EXPECT_EQ(texts(), expected);
    for (const dialogMessage_t &m : messages)
        EXPECT_EQ(m.type, int(mbError));
    ASSERT_EQ(maker.fileList->topLevelItemCount(), 2);
    EXPECT_EQ(maker.fileList->topLevelItem(0)->text(0), a);
    EXPECT_EQ(maker.fileList->topLevelItem(0)->text(1), "30");
    EXPECT_EQ(maker.fileList->topLevelItem(0)->text(2), "800");
    // Five files were offered: the name counts five until the list is rebuilt.
    EXPECT_EQ(maker.resultPath->lineEdit->text(),
              QDir::toNativeSeparators(dir + "/masterDark_n5_ISO800_exp-30.000.tif"));
    EXPECT_TRUE(maker.okButton->isEnabled());

    // Other exposure settings only warn, once.
    messages.clear();
    ASSERT_TRUE(add(maker, {other}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "The exposure settings for all images are not the same!");
    EXPECT_EQ(messages[0].type, int(mbWarning));
    EXPECT_EQ(maker.fileList->topLevelItemCount(), 3);
    EXPECT_TRUE(maker.resultPath->lineEdit->text().endsWith("masterDark_n3_ISO800_exp-30.000.tif"));

    // Removing every row one selection at a time forgets the frame size, keeps the last name.
    for (int i = 0; i < 3; ++i) {
        maker.fileList->topLevelItem(0)->setSelected(true);
        maker.removeSelected();
    }
    EXPECT_EQ(maker.frameWidth, 0);
    EXPECT_EQ(maker.frameHeight, 0);
    EXPECT_FALSE(maker.okButton->isEnabled());
    EXPECT_FALSE(maker.removeButton->isEnabled());
}

TEST_F(calibFrameMakerTest, generalTypeOnlyNeedsMutualAgreement)
{
    const QString a = write("a.fits", fitsFile(5, 2, 1, std::vector<int>(10, 3), darkCards));
    const QString b = write("b.fits", fitsFile(5, 2, 1, std::vector<int>(10, 3), darkCards));
    calibFrameMaker general(nullptr, nullptr, 2, 1, 4, 3);
    ASSERT_TRUE(add(general, {a, b}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(general.fileList->topLevelItemCount(), 2);
    EXPECT_TRUE(general.resultPath->lineEdit->text().contains("masterCalibrationFrame_n2_ISO800_exp-30.000_f"));
    calibFrameMaker flat(nullptr, nullptr, 1, 1, 4, 3);
    ASSERT_TRUE(add(flat, {a, b}));
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(flat.fileList->topLevelItemCount(), 0);
}

TEST_F(calibFrameMakerTest, writesTheAverageLessTheMasterBias)
{
    const int w = 3, h = 2;
    // Three darks; at sample 0 the values 100, 101, 103 over a bias of 100 give 4 / 3 -> 1.
    const std::vector<std::vector<int>> frames = {
        {100, 500, 7, 0, 65535, 1000}, {101, 510, 8, 0, 65535, 1000}, {103, 520, 50, 0, 65535, 1003}};
    QStringList paths;
    for (size_t i = 0; i < frames.size(); ++i)
        paths << write(QString("dark%1.fits").arg(i), fitsFile(w, h, 1, frames[i], darkCards));
    // The master bias: a 16-bit one-channel TIFF as a previous run writes it.
    const std::vector<uint16_t> bias = {100, 400, 10, 5, 0, 999};
    const QString biasPath = dir + "/bias.tif";
    ASSERT_TRUE(writeTiff16(biasPath, w, h, 1, bias.data()));

    calibFrameMaker maker(nullptr, nullptr, 0, 1, w, h);
    ASSERT_TRUE(add(maker, paths));
    ASSERT_EQ(maker.fileList->topLevelItemCount(), 3);
    // No output name: refused, the dialog stays.
    maker.resultPath->lineEdit->clear();
    maker.makeMasterFrame();
    EXPECT_EQ(texts(), QStringList({"Please define the output file name."}));
    EXPECT_EQ(maker.result(), 0);

    messages.clear();
    const QString result = dir + "/master.tif";
    maker.resultPath->lineEdit->setText(result);
    maker.masterDark->lineEdit->setText(biasPath);
    QSignalSpy ended(&maker, &QDialog::finished);
    maker.makeMasterFrame();
    // The frames are averaged off the dialog's thread: the dialog waits disabled, and a cancel
    // meanwhile is refused rather than leaving a run behind.
    EXPECT_FALSE(maker.isEnabled());
    maker.reject();
    EXPECT_EQ(ended.count(), 0);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_TRUE(maker.isEnabled());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(messages.isEmpty()) << texts().join("|").toStdString();
    EXPECT_EQ(maker.result(), int(QDialog::Accepted));
    std::vector<uint16_t> written(size_t(w * h), 7);
    exifInfo_t info{};
    ASSERT_TRUE(imageLoader().loadTIFF(result, written.data(), nullptr, nullptr, nullptr, &info, w, h, true));
    exifInfoRelease(info);
    for (size_t i = 0; i < written.size(); ++i) {
        float sum = 0;
        for (const auto &f : frames)
            sum += float(std::max(0, f[i] - int(bias[i])));
        EXPECT_EQ(written[i], uint16_t(sum / 3.0f)) << i;
    }
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[4], 65535);
}

TEST_F(calibFrameMakerTest, unwritableResultIsReportedNotAccepted)
{
    const QString a = write("a.fits", fitsFile(2, 2, 1, {1, 2, 3, 4}, darkCards));
    calibFrameMaker maker(nullptr, nullptr, 0, 1, 2, 2);
    ASSERT_TRUE(add(maker, {a}));
    const QString result = dir + "/no such folder/master.tif";
    maker.resultPath->lineEdit->setText(result);
    QSignalSpy ended(&maker, &QDialog::finished);
    maker.makeMasterFrame();
    ASSERT_TRUE(ended.wait(30000));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith("Failed to save: ")) << messages[0].text.toStdString();
    EXPECT_EQ(maker.result(), int(QDialog::Rejected));
    EXPECT_FALSE(QFile::exists(result));
}

TEST_F(calibFrameMakerTest, theListIsReadWithTheDialogClosedToInput)
{
    // Frames made with known shooting values: the rows must show them, whatever else happens
    // while the headers are read.
    const QStringList cards = {"EXPTIME =                 15.0", "GAIN    =                  400"};
    QStringList frames;
    for (int i = 0; i < 12; ++i)
        frames << write(QString("f%1.fits").arg(i, 2, 10, QChar('0')),
                        fitsFile(6, 4, 1, std::vector<int>(24, 50 + i), cards));
    const QString late = write("late.fits", fitsFile(6, 4, 1, std::vector<int>(24, 9), cards));
    calibFrameMaker maker(nullptr, nullptr, 0, 1, 6, 4);
    maker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&maker));
    QSignalSpy ended(&maker, &QDialog::finished);

    maker.addToList(frames);
    // While the job runs the dialog takes no input: the buttons are dead to a click, a second
    // choice of frames is refused rather than started beside the first, and so is a cancel.
    ASSERT_TRUE(maker.listJob.worker);
    EXPECT_FALSE(maker.isEnabled());
    EXPECT_FALSE(maker.addButton->isEnabled());
    QTest::mouseClick(maker.clearButton, Qt::LeftButton);
    maker.addToList({late});
    maker.reject();
    QTest::keyClick(&maker, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !maker.listJob.worker; }, 30000));

    EXPECT_TRUE(maker.isEnabled());
    EXPECT_EQ(ended.count(), 0) << "the dialog is still open";
    EXPECT_TRUE(messages.isEmpty()) << texts().join("|").toStdString();
    ASSERT_EQ(maker.fileList->topLevelItemCount(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const QTreeWidgetItem *row = maker.fileList->topLevelItem(i);
        EXPECT_EQ(row->text(0), frames[i]);
        EXPECT_EQ(row->text(1), "15");
        EXPECT_EQ(row->text(2), "400");
    }
    EXPECT_TRUE(maker.resultPath->lineEdit->text().endsWith("masterDark_n12_ISO400_exp-15.000.tif"));
    EXPECT_TRUE(maker.okButton->isEnabled());

    // Afterwards the same choice is taken as ever.
    ASSERT_TRUE(add(maker, {late}));
    EXPECT_EQ(maker.fileList->topLevelItemCount(), frames.size() + 1);
}
