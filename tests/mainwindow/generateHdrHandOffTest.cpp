// What other parts of the program hand to the window through its wiring: the HDR step's noise
// values for the local-contrast options, the view's healing stroke, and the project's messages from
// any thread.
#include "tests/mainwindow/mainWindowFixture.h"

#include "gui/core/startup.h"
#include "gui/hdr/generateHDR.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/tonemap/tonemappingGroup.h"
#include "gui/ui/slider.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>

#include <thread>

class generateHdrHandOff : public mainWindowFixture
{
};

TEST_F(generateHdrHandOff, noiseValuesOfTheHdrStepBecomeTheLocalContrastOptions)
{
    mainWindow *w = makeWindow();
    lcOptions *lc = w->toneMappingPanel->options;
    ASSERT_NE(lc, nullptr);
    struct case_t {
        const char *what;
        double strength, softness;           ///< as the step reports them
        double shownStrength, shownSoftness; ///< on the sliders' grid of two decimals
    };
    const case_t cases[] = {
        {"a filtered merge", 0.45, 0.3, 0.45, 0.3},
        {"values between the sliders' steps", 0.1066, 0.333, 0.11, 0.33},
        {"the strongest value the slider holds", 1.0, 0.5, 1.0, 0.5},
        {"a step without noise filtering", 0.0, 0.0, 0.0, 0.0},
    };
    for (case_t c : cases) {
        emit w->generateHdrDialog->noiseFilterApplied(c.strength, c.softness);
        c.strength = c.shownStrength;
        c.softness = c.shownSoftness;
        EXPECT_NEAR(lc->strengthSlider->value(), c.strength, 1e-9) << c.what;
        EXPECT_NEAR(lc->softnessSlider->value(), c.softness, 1e-9) << c.what;
        // Resetting a slider returns to what the step used.
        EXPECT_NEAR(lc->strengthSlider->defaultValue, c.strength, 1e-9) << c.what;
        EXPECT_NEAR(lc->softnessSlider->defaultValue, c.softness, 1e-9) << c.what;
        // The preparation reads the stored options, so they hold the same values ...
        EXPECT_NEAR(store->localContrastOptions.noiseStrength, c.strength, 1e-9) << c.what;
        EXPECT_NEAR(store->localContrastOptions.noiseSoftness, c.softness, 1e-9) << c.what;
        // ... and there is nothing to regenerate.
        EXPECT_FALSE(lc->regenerateButton->isEnabled()) << c.what;
    }
}

TEST_F(generateHdrHandOff, firstHealingStrokeMakesThePanelsButtonsUsable)
{
    mainWindow *w = makeWindow();
    healingTool *panel = w->healing;
    ASSERT_NE(panel, nullptr);
    for (QPushButton *button : {panel->undoButton, panel->resetButton, panel->applyButton})
        button->setEnabled(false);
    emit w->workspace->imageArea->healingStrokeStarted();
    EXPECT_TRUE(panel->undoButton->isEnabled());
    EXPECT_TRUE(panel->resetButton->isEnabled());
    EXPECT_TRUE(panel->applyButton->isEnabled());

    // Later strokes change nothing: a panel whose Undo is live keeps its other buttons as they are.
    panel->applyButton->setEnabled(false);
    emit w->workspace->imageArea->healingStrokeStarted();
    EXPECT_FALSE(panel->applyButton->isEnabled());
}

TEST_F(generateHdrHandOff, projectMessagesReachTheMessageBoxFromAnyThread)
{
    installProgramComponents();
    ASSERT_TRUE(bool(projectComponents().showMessage));
    struct shown_t {
        QString text;
        int type;
        bool onGuiThread;
    };
    QList<shown_t> shown;
    setBatchMessageHook([&shown](const dialogMessage_t &msg, int) {
        shown.append({msg.text, msg.type, QThread::currentThread() == QCoreApplication::instance()->thread()});
        return int(mbOk);
    });
    answeringMessages = true;

    projectComponents().showMessage(mbError, "from the GUI thread", QString());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QString("from the GUI thread"));
    EXPECT_EQ(shown[0].type, int(mbError));

    // A loader thread's message: the box comes later, on the GUI thread, and the thread does not wait.
    std::thread loader(
        [] { projectComponents().showMessage(mbWarning, "from a loader", "{00000000-0000-0000-0000-00000000}"); });
    loader.join();
    EXPECT_EQ(shown.size(), 1) << "nothing is shown on the loader's thread";
    QElapsedTimer timer;
    timer.start();
    while (shown.size() < 2 && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].text, QString("from a loader"));
    EXPECT_EQ(shown[1].type, int(mbWarning));
    EXPECT_TRUE(shown[1].onGuiThread);
}
