// Stories on a 1280 x 800 screen, where the program's windows are capped at the screen's width and
// their rows have less room than on the 1600-pixel screen of the other stories.
#include "tests/mainwindow/windowStory.h"

#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace
{

struct placedControl_t {
    QString name;
    QRect rect; ///< in the window's coordinates
    int hintWidth = 0;
    bool insideDetection = false; ///< one of the controls of the detection part
};

placedControl_t placed(const QString &name, QWidget *w, QWidget *window, bool insideDetection = false)
{
    return {name, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), w->sizeHint().width(), insideDetection};
}

} // namespace

class narrowScreenStory : public windowStory
{
};

// A photographer on a 1280 x 800 screen opens the lens correction by hand from "Generate HDR": the
// window takes the screen's width, too little for the whole top row beside the camera and lens
// panel, so the detection part of the row ("Auto detect from EXIF: ", "Selected photo", "All" and the
// favourites check box) stands on a line of its own under the mode row, right-aligned, each control
// as wide as its text asks and none covering another or running under the panel.
TEST_F(narrowScreenStory, lensCorrectionTopRowFitsItsColumn)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_EQ(screen, QSize(1280, 800)) << "the story needs a 1280 x 800 screen (LUMETRA_XVFB_SCREEN=1280x800x24)";
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the frobisher bracket is not in the samples";
    ASSERT_TRUE(startProgram({"GenerateHDR/AutoAlign=false", "GenerateHDR/AutoLensCorrection=false"}));
    answerMessageBoxes();
    generateHDR *generate = window->generateHdrDialog;

    enum { waitLoaded, lensOpening, closing, done } stage = waitLoaded;
    lensCorrection *lens = nullptr;
    QSize windowSize;
    QRect modeRowRect, previewRect, panelRect;
    std::vector<placedControl_t> controls;
    QStringList detectionTexts;
    bool busy = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        if (stage == waitLoaded && generateHdrReady(bracket.size())) {
            stage = lensOpening;
            QTimer::singleShot(0, generate,
                               [generate] { QTest::mouseClick(generate->lensManualButton, Qt::LeftButton); });
        } else if (stage == lensOpening) {
            // The show ends with the detection from EXIF and its warning box (the photos name no
            // lens): the window is looked at once the box was answered and it has the input again.
            lens = lensCorrectionPastItsBox();
            if (lens) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                windowSize = lens->size();
                controls.push_back(placed("Mode:", lens->modeLabel, lens));
                controls.push_back(placed("mode list", lens->modeCombo, lens));
                controls.push_back(placed("photo list", lens->photoCombo, lens));
                controls.push_back(placed("detection part", lens->autoDetectRow, lens));
                for (QWidget *w : lens->autoDetectRow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (!w->isVisible())
                        continue;
                    QString text;
                    if (auto *label = qobject_cast<QLabel *>(w))
                        text = label->text();
                    else if (auto *button = qobject_cast<QAbstractButton *>(w))
                        text = button->text();
                    controls.push_back(placed(text, w, lens, true));
                }
                std::sort(controls.begin() + 4, controls.end(),
                          [](const placedControl_t &a, const placedControl_t &b) { return a.rect.x() < b.rect.x(); });
                for (auto c = controls.begin() + 4; c != controls.end(); ++c)
                    detectionTexts << c->name;
                modeRowRect = controls[0].rect.united(controls[1].rect).united(controls[2].rect);
                previewRect = placed("preview", lens->preview, lens).rect;
                panelRect = placed("Camera & Lens", lens->cameraLensGroup, lens).rect;
                keepPicture(lens->grab().toImage(), "story narrow screen lens correction");
                stage = closing;
                QTimer::singleShot(0, lens, [lens] { QTest::mouseClick(lens->cancelButton, Qt::LeftButton); });
            }
        } else if (stage == closing && lens && !lens->isVisible() && generate->isVisible()) {
            stage = done;
            QTimer::singleShot(0, generate, [generate] { QTest::mouseClick(generate->cancelButton, Qt::LeftButton); });
        }
        busy = false;
    });
    hand.start(100);

    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    ASSERT_TRUE(waitUntil([&] { return stage == done && !generate->isVisible(); }, 240000))
        << "the lens window opens from Generate HDR and closes with Cancel";
    hand.stop();

    // The window fills the screen's width: the row has less room than it needs on one line.
    EXPECT_EQ(windowSize.width(), screen.width());
    ASSERT_EQ(controls.size(), size_t(8)) << "the mode row and the four controls of the detection part";
    EXPECT_EQ(detectionTexts,
              QStringList({"Auto detect from EXIF: ", "Selected photo", "All", "Search only in favourites and user"}))
        << "the detection part keeps its order";

    const placedControl_t &detection = controls[3];
    for (const placedControl_t &c : controls) {
        const std::string name = c.name.toStdString();
        EXPECT_GE(c.rect.width(), c.hintWidth) << name << " is narrower than its text";
        // Inside the preview column: not cut at its edge, not under the camera and lens panel.
        EXPECT_GE(c.rect.left(), previewRect.left()) << name;
        EXPECT_LE(c.rect.right(), previewRect.right()) << name;
        EXPECT_FALSE(c.rect.intersects(panelRect)) << name << " runs under the camera and lens panel";
        EXPECT_FALSE(c.rect.intersects(previewRect)) << name << " covers the preview";
    }
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const placedControl_t &a = controls[i], &b = controls[j];
            if (&a == &detection && b.insideDetection)
                continue;
            EXPECT_FALSE(a.rect.intersects(b.rect))
                << a.name.toStdString() << " and " << b.name.toStdString() << " overlap";
        }

    // The mode row keeps its order; the detection part is under it, at the column's right edge.
    EXPECT_LT(controls[0].rect.right(), controls[1].rect.left());
    EXPECT_LT(controls[1].rect.right(), controls[2].rect.left());
    EXPECT_GT(detection.rect.top(), modeRowRect.bottom());
    EXPECT_EQ(detection.rect.right(), previewRect.right());
}
