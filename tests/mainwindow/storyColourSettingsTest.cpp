// A photographer with a bracket open changes the colour settings: the monitor profile from the
// status bar's button, and colour management itself from the Settings menu.
#include "tests/mainwindow/windowStory.h"

#include "engine/core/programOptionsSettings.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "gui/hdr/generateHDR.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace
{
class storyColourSettings : public windowStory
{
  protected:
    /// Drops the sample bracket and closes the "Generate HDR" dialog that opens with it unused;
    /// returns when the view shows the photo at rest.
    void openBracket(const QStringList &bracket)
    {
        ASSERT_NO_FATAL_FAILURE(dropPhotosAndCloseGenerateHdr(bracket));
        ASSERT_EQ(window->project->photos.size(), bracket.size());
        ASSERT_TRUE(waitUntil([this] { return pictureAtRest() && !window->workspace->redrawTimer->isActive(); }));
    }

    /// Opens the menu bar's menu, then its submenu, and clicks the action there, as a hand does.
    void chooseFromSubmenu(QMenu *submenu, QAction *action)
    {
        QMenuBar *bar = window->mainMenuBar;
        for (QAction *title : bar->actions()) {
            QMenu *menu = title->menu();
            if (!menu || !menu->actions().contains(submenu->menuAction()))
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
            ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); })) << "the menu did not open";
            ASSERT_NO_FATAL_FAILURE(clickMenuEntry(menu, submenu->menuAction()));
            ASSERT_TRUE(waitUntil([submenu] { return submenu->isVisible(); })) << "no submenu";
            clickMenuEntry(submenu, action);
            return;
        }
        FAIL() << "no menu holds " << submenu->title().toStdString();
    }
};
} // namespace

// The picture on the screen is the photo as the chosen monitor shows it, from the moment the
// monitor's profile is chosen.
TEST_F(storyColourSettings, aMonitorProfileChosenFromTheStatusBarRecoloursThePictureAtOnce)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "ColorManagement/Enabled=true",
                                  "ColorManagement/OutputProfile=1", "ColorManagement/Intent=0"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(openBracket(bracket));
    const QRect shown = imageRectInView();
    ASSERT_TRUE(shown.width() > 50 && shown.height() > 50);
    const QImage before = grabView().copy(shown);
    keepPicture(before, "monitor-srgb");

    // The status bar's monitor button opens its menu; "Apple RGB" (gamma 1.8) is chosen there.
    QAction *apple = nullptr;
    for (QAction *entry : w->monitorProfileActions)
        if (entry->text() == "Apple RGB")
            apple = entry;
    ASSERT_NE(apple, nullptr);
    QTest::mouseClick(w->monitorProfileButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->monitorProfileMenu->isVisible(); }, 5000));
    QTest::mouseClick(w->monitorProfileMenu, Qt::LeftButton, {}, w->monitorProfileMenu->actionGeometry(apple).center());
    ASSERT_EQ(settingsStore->colorManagement.outputProfile, 3);
    const QImage after = grabView().copy(shown);
    keepPicture(after, "monitor-apple");

    // The reference: the sRGB picture converted to Apple RGB by ImageMagick through the same
    // profile files.
    const QString sourcePath = root + "/monitor-srgb.png", referencePath = root + "/monitor-apple-reference.png";
    QByteArray output;
    if (!runCommand("convert",
                    {sourcePath, "-profile", builtinProfilePath("sRGB.icm"), "-intent", "Perceptual", "-profile",
                     builtinProfilePath("AppleRGB.icc"), referencePath},
                    &output))
        GTEST_SKIP() << "ImageMagick's convert is missing or failed: " << output.toStdString();
    const QImage reference(referencePath);
    ASSERT_EQ(reference.size(), before.size());
    const double change = meanDifference(before, reference);
    ASSERT_GT(change, 4.0) << "the monitor profiles hardly differ on this picture";
    EXPECT_LT(meanDifference(after, reference), 0.25 * change)
        << "the view still shows the picture for the sRGB monitor (change expected " << change << ")";
}

// Switching colour management on while photos are open closes the project after a question; No
// keeps everything as it was.
TEST_F(storyColourSettings, switchingColourManagementOnWithPhotosOpenAsksAndClosesTheProject)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "ColorManagement/Enabled=false"});
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->colorManagementAction->isChecked());
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(openBracket(bracket));
    boxTexts.clear();
    const QString question = "Enabling color management requires closing the current project. Continue?";

    // No: the check mark goes back and the photos stay.
    answerMessageBoxes([](styledMessageBox *) { return int(mbNo); });
    ASSERT_NO_FATAL_FAILURE(chooseFromSubmenu(w->colorSettingsMenu, w->colorManagementAction));
    ASSERT_TRUE(waitUntil([this] { return !boxTexts.isEmpty(); }, 10000));
    EXPECT_EQ(boxTexts, QStringList{question});
    EXPECT_FALSE(w->colorManagementAction->isChecked());
    EXPECT_FALSE(settingsStore->colorManagement.enabled);
    EXPECT_EQ(w->project->photos.size(), bracket.size());

    // Yes: the project closes and colour management is on for the next photos.
    boxTexts.clear();
    answerMessageBoxes();
    ASSERT_NO_FATAL_FAILURE(chooseFromSubmenu(w->colorSettingsMenu, w->colorManagementAction));
    ASSERT_TRUE(waitUntil([this] { return !boxTexts.isEmpty(); }, 10000));
    EXPECT_EQ(boxTexts.first(), question);
    ASSERT_TRUE(waitUntil([w] { return w->project->photos.isEmpty(); }, 10000));
    EXPECT_TRUE(settingsStore->colorManagement.enabled);
    EXPECT_TRUE(w->colorManagementAction->isChecked());
    EXPECT_TRUE(w->photoItems.isEmpty());
    EXPECT_EQ(w->photoCountLabel->text(), "0");

    // The next bracket opens under colour management.
    ASSERT_NO_FATAL_FAILURE(openBracket(bracket));
    EXPECT_TRUE(w->project->colour.ready());
}

// The photos' colour space was forced to sRGB in an earlier session: loading a bracket says so once
// it is in, and the status bar's photo button names the forced space.
TEST_F(storyColourSettings, aForcedPhotoColourSpaceIsToldWhenPhotosLoad)
{
    const QStringList bracket = sampleBracket();
    if (bracket.isEmpty())
        GTEST_SKIP() << "the sample bracket brackets/frobisher_window_canon_5d2 is missing";
    mainWindow *w = startProgram({"Misc/AutoCheckUpdates=false", "Misc/UpdateHost=", "ColorManagement/Enabled=true",
                                  "ColorManagement/InputProfile=1"});
    ASSERT_NE(w, nullptr);
    answerMessageBoxes();
    boxTexts.clear();
    ASSERT_NO_FATAL_FAILURE(openBracket(bracket));
    const QString warning =
        "The photo's color space is forced. It's ok if it's intended. If not, please change the settings to use "
        "the photo's embedded color space (Settings->Color settings->Photo color space).";
    EXPECT_EQ(boxTexts.count(warning), 1) << boxTexts.join(" | ").toStdString();
    QStringList checked;
    for (QAction *entry : w->photoSpaceGroup->actions())
        if (entry->isChecked())
            checked << entry->text();
    EXPECT_EQ(checked, QStringList{"sRGB"});
    EXPECT_TRUE(w->photoSpaceButton->toolTip().contains("sRGB")) << w->photoSpaceButton->toolTip().toStdString();
}
