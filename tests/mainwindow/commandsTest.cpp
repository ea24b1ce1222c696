/*
 * Builds the real main window in each test and compares what it holds with tables of expected
 * texts, keys, states and sizes. Settings go into store or startupParams before makeWindow(),
 * because the tests expect the new window to reflect them from the start. Tests that go through
 * several settings build one window per round and call window.reset() before the next. Commands
 * are then triggered through their actions or buttons, and the effect is read back from the
 * widgets, the stored settings or the captured debug log.
 */
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/debugLog.h"
#include "gui/input/calibFrameMaker.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/options/about.h"

#include "gui/ui/myDockWidget.h"
#include "gui/ui/zoomWidget.h"
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace
{
/// A menu or tool bar as one list of texts: "|" for a separator, "Title[...]" for a submenu.
QStringList dump(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *action : actions) {
        // The order of the tests matters. A separator is caught first. A real submenu entry is the
        // menu's own action, whose parent is that QMenu and whose text is the menu's title, so it
        // is expanded recursively. A command that merely has a recent-path menu attached belongs
        // to the window instead, so "New from recent..." is listed by its text alone and the
        // changing paths stay out of the comparison.
        if (action->isSeparator())
            out << "|";
        else if (action->menu() && qobject_cast<QMenu *>(action->parent()) && action->menu()->title() == action->text())
            out << action->text() + "[" + dump(action->menu()->actions()).join(";") + "]";
        else
            out << action->text();
    }
    return out;
}

// The order is part of the expectation: position i here belongs to position i of the window's
// languageCodes, for example index 1 is "Deutsch" and "de". The list is also joined with ";" to
// form the expected Language submenu, so a new language has to be added at the same place in both
// lists.
const QStringList languageList = {"Český",
                                  "Deutsch",
                                  "Eλληνικά",
                                  "English",
                                  "Español",
                                  "Français",
                                  "Italiano",
                                  "Magyar",
                                  "Nederlands",
                                  "Norsk Bokmål",
                                  "Polski",
                                  "Português",
                                  "Português Brasileiro",
                                  "Română",
                                  "Slovenský",
                                  "Svenska",
                                  "Türkçe"};
} // namespace

using commands = mainWindowFixture;

// Compares the titles first, then the whole content of each menu through dump(), so an added,
// missing or moved entry or separator fails the test.
TEST_F(commands, menuBarHoldsTheMenusInOrder)
{
    mainWindow *w = makeWindow();
    QStringList titles;
    for (QAction *action : w->mainMenuBar->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"File", "History", "View", "Image", "Presets", "Layers", "Settings", "Help"}));

    // The entries are written in the notation of dump(): nested brackets for submenus, ";" between
    // their entries and "|" for separators. "System: ..." and "From file: ..." in the colour
    // settings are literal texts, not wildcards, since the lists are compared for equality.
    const struct {
        QMenu *menu;
        QStringList entries;
    } cases[] = {
        {w->fileMenu,
         {"New...",
          "New from recent...",
          "Add...",
          "Remove",
          "Close",
          "|",
          "Load project...",
          "Save project...",
          "|",
          "Generate HDR...",
          "|",
          "Save",
          "Save as...",
          "Open in external editor",
          "Save preprocessed input photos...",
          "|",
          "Make master calibration frame[RAW...;FITS...]",
          "|",
          "Batch processing...",
          "|",
          "Exit"}},
        {w->historyMenu, {"Undo", "Redo"}},
        {w->viewMenu,
         {"Before/after split view", "|", "Photo before processing", "Result", "|", "Actual size", "Fit to workspace",
          "Zoom out", "Zoom in", "|", "Reset window layout", "Maximize workspace", "Full screen", "|",
          "Show navigator"}},
        {w->imageMenu,
         {"Transform[Rotate 90 CCW (left);Rotate 90 CW (right);Rotate 180;|;Horizontal flip;Vertical flip]",
          "Cropping, rotation, distortion and perspective", "Clone/healing tool"}},
        {w->presetsMenu,
         {"Load tone mapping settings...", "Save tone mapping settings...", "Create preset from current settings", "|",
          "Setup user preset groups...", "Reveal user preset files in file manager...", "|", "Default settings"}},
        {w->layersMenu,
         {"Enable layers", "|", "Base image", "Layer 1", "Layer 2", "Layer 3", "Layer 4", "Layer 5", "Layer 6",
          "Layer 7", "Layer 8", "Layer 9"}},
        {w->settingsMenu,
         {"Language[" + languageList.join(";") + "]", "Program options...", "|", "Show options when loading photos",
          "Color settings[Color management;|;Photo color space[As embedded in input photo;|;sRGB;Adobe RGB;Wide "
          "Gamut;Pro Photo;ACES 2065-1;ACEScg;DCI-P3];Monitor color profile[System: ...;|;sRGB;Adobe RGB;Apple "
          "RGB;Color Match;DCI-P3;|;From file: ...];Intent[Perceptual;Saturation;Relative colorimetric;Absolute "
          "colorimetric]]"}},
        {w->helpMenu, {"Online documentation...", "About...", "Check for updates..."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.menu->title().toStdString());
        EXPECT_EQ(dump(c.menu->actions()), c.entries);
        // A dynamic property that was not set comes back as an invalid QVariant, and toBool()
        // makes that false, so a menu without the mark fails here. The language menu further down
        // is marked with "popup" instead of "menu".
        EXPECT_TRUE(c.menu->property("menu").toBool());
    }
    EXPECT_TRUE(w->masterFrameMenu->property("menu").toBool());
    EXPECT_TRUE(w->transformMenu->property("menu").toBool());
    EXPECT_TRUE(w->languageMenu->property("popup").toBool());
    // On macOS, Qt moves entries into the application menu by their role. Without an explicit role
    // it goes by the text, and words such as "settings", "options" or "setup" are enough. NoRole
    // keeps such entries in the menus where the table above expects them.
    EXPECT_EQ(w->exitAction->menuRole(), QAction::QuitRole);
    EXPECT_EQ(w->aboutAction->menuRole(), QAction::AboutRole);
    for (QAction *a : {w->optionsAction, w->defaultSettingsAction, w->userGroupsAction, w->revealPresetsAction})
        EXPECT_EQ(a->menuRole(), QAction::NoRole);
}

// Checks object names as well as titles: the name identifies a bar in QMainWindow's saved state
// and does not depend on the interface language, while the title is what the user sees.
TEST_F(commands, toolBarsHoldTheirActionsUnderTheirNames)
{
    mainWindow *w = makeWindow();
    const struct {
        QToolBar *bar;
        const char *name;
        const char *title;
        QStringList entries;
    } cases[] = {
        {w->fileToolBar,
         "fileToolBar",
         "File",
         {"New from recent...", "Add...", "Remove", "|", "Generate HDR...", "|", "Save", "Save as...",
          "Open in external editor", "|", "Cropping, rotation, distortion and perspective", "Clone/healing tool", "|",
          "Batch processing..."}},
        {w->viewToolBar, "viewToolBar", "View", {"Before/after split view", "Photo before processing", "Result"}},
        {w->settingsToolBar, "settingsToolBar", "Tone mapping settings", {"Undo", "Redo"}},
        {w->miscToolBar, "miscToolBar", "Miscellaneous", {"Enable layers"}},
    };
    QList<QToolBar *> all;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bar->objectName(), c.name);
        EXPECT_EQ(c.bar->windowTitle(), c.title);
        EXPECT_EQ(dump(c.bar->actions()), c.entries);
        all << c.bar;
    }
    // findChildren() searches the whole window recursively and returns the bars in child order.
    // The rows of the table must therefore follow that order, and a further tool bar anywhere in
    // the window breaks the equality.
    EXPECT_EQ(w->findChildren<QToolBar *>(), all) << "no further tool bar, in this order";
    // Outside plug-in mode both pointers must be null, not just hidden widgets, so code that uses
    // them has to test for null first.
    EXPECT_EQ(w->pluginToolBar, nullptr);
    EXPECT_EQ(w->pluginQuickSaveButton, nullptr);
}

TEST_F(commands, pluginModeAddsTheHiddenQuickSaveToolBar)
{
    // The flag has to be set before makeWindow(), since the bar is expected to exist as soon as
    // the window is returned.
    startupParams.plugin = true;
    mainWindow *w = makeWindow();
    // ASSERT rather than EXPECT, because the following lines dereference the pointer and a failure
    // must end the test here.
    ASSERT_NE(w->pluginToolBar, nullptr);
    EXPECT_EQ(w->pluginToolBar->objectName(), "pluginToolBar");
    EXPECT_EQ(w->pluginToolBar->windowTitle(), "Plug-in");
    // isHidden() tells the bar's own state. isVisible() would also be false for a bar that is
    // merely inside a window not on the screen, and so would prove nothing.
    EXPECT_TRUE(w->pluginToolBar->isHidden());
    ASSERT_NE(w->pluginQuickSaveButton, nullptr);
    EXPECT_EQ(w->pluginQuickSaveButton->text(), "Quick save and return to Lightroom");
    EXPECT_TRUE(w->pluginQuickSaveButton->toolTip().startsWith("<html>Save the current result"));
    // As a child of the bar, the button is deleted together with it, so nothing else may delete
    // it.
    EXPECT_EQ(w->pluginQuickSaveButton->parent(), w->pluginToolBar) << "the tool bar took it over";
}

TEST_F(commands, shortcutsCheckStatesAndIcons)
{
    // One setting is on and the other off, so the two checked states tested at the end cannot both
    // come right from one fixed default.
    store->misc.navigatorAlwaysVisible = true;
    store->optionsOnLoad.enabled = false;
    mainWindow *w = makeWindow();
    const auto seq = [](const char *text) { return QKeySequence(QString::fromLatin1(text)); };
    // Standard commands take their keys from QKeySequence::keyBindings(), because those differ
    // between platforms. The lists are compared in order, so extra keys such as Page Down for
    // zooming out must follow the standard ones. An empty list means that the action must have no
    // shortcut at all.
    const struct {
        QAction *action;
        QList<QKeySequence> keys;
        bool checkable;
    } cases[] = {
        {w->newAction, {seq("Ctrl+N")}, false},
        {w->removeImagesAction, {seq("Backspace")}, false},
        {w->closeProjectAction, {seq("Ctrl+W")}, false},
        {w->generateHdrAction, {seq("Ctrl+G")}, false},
        // Nothing saved yet: Ctrl+S saves as (the interface state moves the keys).
        {w->saveAction, {}, false},
        {w->saveAsAction, {seq("Ctrl+S")}, false},
        {w->externalEditorAction, {seq("Ctrl+E")}, false},
        {w->batchAction, {seq("Ctrl+B")}, false},
        {w->exitAction, {seq("Ctrl+Q")}, false},
        {w->undoAction, QKeySequence::keyBindings(QKeySequence::Undo), false},
        {w->redoAction, QKeySequence::keyBindings(QKeySequence::Redo), false},
        {w->layersModeAction, {seq("Ctrl+L")}, true},
        {w->showNavigatorAction, {seq("Ctrl+Shift+J")}, true},
        {w->actualSizeAction, {seq("Z")}, false},
        {w->fitAction, {seq("X")}, false},
        {w->zoomOutAction, QKeySequence::keyBindings(QKeySequence::ZoomOut) << QKeySequence(Qt::Key_PageDown), false},
        {w->zoomInAction,
         QKeySequence::keyBindings(QKeySequence::ZoomIn) << seq("Ctrl+=") << QKeySequence(Qt::Key_PageUp), false},
        {w->maximizeWorkspaceAction, {seq("F11")}, true},
        {w->fullScreenAction, {seq("F")}, true},
        {w->showBeforeAction, {seq("Ctrl+Left")}, true},
        {w->showResultAction, {seq("Ctrl+Right")}, false},
        {w->splitViewAction, {seq("Ctrl+Up")}, true},
        {w->rotateLeftAction, {seq("Ctrl+[")}, false},
        {w->rotateRightAction, {seq("Ctrl+]")}, false},
        {w->cropModeAction, {seq("Ctrl+T")}, true},
        {w->healingModeAction, {seq("Ctrl+J")}, true},
        {w->defaultSettingsAction, {seq("Ctrl+D")}, false},
        {w->addPresetAction, {seq("Ctrl+P")}, false},
        {w->optionsAction, QKeySequence::keyBindings(QKeySequence::Preferences), false},
        {w->showOptionsOnLoadAction, {}, true},
        {w->resetLayoutAction, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        EXPECT_EQ(c.action->shortcuts(), c.keys);
        EXPECT_EQ(c.action->isCheckable(), c.checkable);
        // The window as parent is also what lets dump() tell these actions from submenu entries,
        // whose parent is a QMenu.
        EXPECT_EQ(c.action->parent(), w);
    }
    EXPECT_TRUE(w->showNavigatorAction->isChecked());
    EXPECT_FALSE(w->showOptionsOnLoadAction->isChecked());
    // Recent-path menus hang on their actions.
    EXPECT_EQ(w->newFromRecentAction->menu(), w->newFromRecentMenu);
    EXPECT_EQ(w->addImagesAction->menu(), w->addImagesRecentMenu);
    EXPECT_EQ(w->loadProjectAction->menu(), w->loadProjectRecentMenu);
    EXPECT_EQ(w->saveProjectAction->menu(), w->saveProjectRecentMenu);
    EXPECT_EQ(w->saveAsAction->menu(), w->saveAsRecentMenu);
    EXPECT_FALSE(w->saveProjectRecentMenu->showFiles);
    EXPECT_TRUE(w->loadProjectRecentMenu->showFiles);
    // These two menus are checked by their type. qobject_cast gives null for a missing menu as
    // well as for one of another class, so both cases fail.
    EXPECT_NE(qobject_cast<LastPathMenu *>(w->loadSettingsAction->menu()), nullptr);
    EXPECT_NE(qobject_cast<LastPathMenu *>(w->saveSettingsAction->menu()), nullptr);
}

TEST_F(commands, everyCommandReachesItsSlot)
{
    // Triggering the real commands would open dialogs, a browser or maximise the window, so the
    // wiring is checked where it lives: disconnecting succeeds only for a connection that exists.
    mainWindow *w = makeWindow();
    using slot_t = void (mainWindow::*)();
    // Holds only slots without parameters, as slot_t demands. Two of the transform actions share
    // one slot, so the table proves that they reach it but not which transformation results.
    // Commands that can be run without harm are triggered for real further down.
    const struct {
        QAction *action;
        slot_t slot;
        const char *name;
    } cases[] = {
        {w->newAction, &mainWindow::newProject, "newProject"},
        {w->newFromRecentAction, &mainWindow::newProjectFromRecent, "newProjectFromRecent"},
        {w->removeImagesAction, &mainWindow::removeImages, "removeImages"},
        {w->closeProjectAction, &mainWindow::closeProject, "closeProject"},
        {w->loadProjectAction, &mainWindow::loadProjectSlot, "loadProjectSlot"},
        {w->saveProjectAction, &mainWindow::saveProjectSlot, "saveProjectSlot"},
        {w->batchAction, &mainWindow::showBatch, "showBatch"},
        {w->undoAction, &mainWindow::undo, "undo"},
        {w->redoAction, &mainWindow::redo, "redo"},
        {w->layersModeAction, &mainWindow::toggleLayersMode, "toggleLayersMode"},
        {w->resetLayoutAction, &mainWindow::resetWindowLayout, "resetWindowLayout"},
        {w->rotateLeftAction, &mainWindow::transformImageSlot, "transformImageSlot"},
        {w->flipVerticalAction, &mainWindow::transformImageSlot, "transformImageSlot"},
        {w->cropModeAction, &mainWindow::toggleCropMode, "toggleCropMode"},
        {w->healingModeAction, &mainWindow::toggleHealingMode, "toggleHealingMode"},
        {w->optionsAction, &mainWindow::showProgramOptions, "showProgramOptions"},
        {w->showOptionsOnLoadAction, &mainWindow::showOptionsOnLoadSlot, "showOptionsOnLoadSlot"},
        {w->helpAction, &mainWindow::openWebHelp, "openWebHelp"},
        {w->languageGroup->actions().at(1), &mainWindow::languageChanged, "languageChanged"},
    };
    // Disconnecting by member function pointer finds a connection made with that same pointer. A
    // connection to a lambda would not match, even if the lambda called the slot. The connections
    // are really removed, so from here on these actions no longer run their slots in this window.
    for (const auto &c : cases)
        EXPECT_TRUE(QObject::disconnect(c.action, &QAction::triggered, w, c.slot)) << c.name;
    // A second disconnect finds nothing: the check itself can fail.
    EXPECT_FALSE(QObject::disconnect(w->undoAction, &QAction::triggered, w, &mainWindow::undo));
    // "Add" asks for the photos in a file dialog (closed here unanswered).
    {
        debugLogCapture log;
        QTimer closer;
        // trigger() does not return while the dialog is open, so the dialog has to be closed from
        // inside its own event loop. The timer is therefore started first, and it repeats in case
        // no dialog is up yet at the first tick. It ends with this block and cannot close the
        // dialogs opened later.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(50);
        w->addImagesAction->trigger();
        EXPECT_TRUE(log.text().contains("startPath-after:")) << log.text().toStdString();
    }
    // The photo page's buttons fire the actions themselves.
    {
        // The spy counts the signal of the action, not of the button, so it proves that the click
        // is passed on. The slot removeImages was disconnected above and does not run here.
        QSignalSpy fired(w->removeImagesAction, &QAction::triggered);
        // click() does nothing on a disabled button.
        w->removeButton->setEnabled(true); // as with a photo in the list
        w->removeButton->click();
        EXPECT_EQ(fired.size(), 1);
    }
    // The master-frame entries run the maker in its general form, RAW and FITS.
    for (QAction *action : {w->masterFrameRawAction, w->masterFrameFitsAction}) {
        // The values -1 match neither expected result, so the checks also fail when no maker
        // dialog appears.
        int type = -1, source = -1;
        // The call is queued before trigger() and runs in the event loop of the modal dialog. It
        // writes to locals of this loop round by reference, so it has to run before the round
        // ends. reject() then lets trigger() return.
        QTimer::singleShot(0, [&]() {
            if (auto *maker = qobject_cast<calibFrameMaker *>(QApplication::activeModalWidget())) {
                type = maker->type;
                source = maker->source;
                maker->reject();
            }
        });
        action->trigger();
        EXPECT_EQ(type, 2);
        EXPECT_EQ(source, action == w->masterFrameRawAction ? 0 : 1);
    }
    // About shows the About box.
    w->aboutAction->trigger();
    // The box is still open after trigger() has returned, so unlike the dialogs above it does not
    // block and needs no timer to close it.
    EXPECT_TRUE(w->aboutDialog->isVisible());
    w->aboutDialog->hide();
}

TEST_F(commands, languageEntriesFollowTheStoredCode)
{
    // Two known codes, one near the start and one at the end of the list, and "xx", which matches
    // no language.
    for (const char *code : {"de", "xx", "tr"}) {
        SCOPED_TRACE(code);
        store->misc.language = code;
        mainWindow *w = makeWindow();
        QStringList names, checked;
        for (QAction *language : w->languageGroup->actions()) {
            names << language->text();
            if (language->isChecked())
                checked << language->property("langCode").toString();
            EXPECT_TRUE(language->isCheckable());
        }
        EXPECT_EQ(names, languageList);
        // Collecting all checked entries also catches a second one left checked. For "de" the list
        // must be exactly {"de"}; for the unknown code it must be empty, so there is no fallback
        // to another language.
        EXPECT_EQ(checked, QString(code) == "xx" ? QStringList() : QStringList{code});
        // These are the program's own codes and not all are ISO ones: Czech is "cz" rather than
        // "cs" and Greek "gr" rather than "el". A stored language has to use this spelling to be
        // found.
        EXPECT_EQ(w->languageCodes, (QStringList{"cz", "de", "gr", "en", "es", "fr", "it", "hu", "nl", "no", "pl", "pt",
                                                 "br", "ro", "sk", "sv", "tr"}));
        window.reset();
    }
}

TEST_F(commands, splitViewCyclesBetweenOffAndTheStoredMode)
{
    // A mode other than 0 is stored, yet the window is expected to start with "Disabled" checked:
    // the stored value is only what the button will switch on.
    store->misc.splitViewMode = 3;
    mainWindow *w = makeWindow();
    // The position in the group is the mode number, with 0 for "Disabled", so the entries cannot
    // be reordered without changing the meaning of stored values.
    const QList<QAction *> modes = w->splitModeGroup->actions();
    ASSERT_EQ(modes.size(), 5);
    EXPECT_EQ(dump(w->splitModeMenu->actions()),
              (QStringList{"Disabled", "Horizontal, result on the right", "Horizontal, result on the left",
                           "Vertical, result in the bottom", "Vertical, result in the top"}));
    EXPECT_TRUE(modes.at(0)->isChecked());
    EXPECT_FALSE(w->splitViewAction->isChecked());
    // Gives the lowest checked position, or -1 when no mode is checked, which no step expects.
    const auto checkedMode = [&] {
        for (int i = 0; i < modes.size(); ++i)
            if (modes.at(i)->isChecked())
                return i;
        return -1;
    };

    // Each step: what the user does, then mode checked, view mode, stored mode, button checked.
    const struct {
        // The steps run on one window and build on each other, so their order counts. The stored
        // mode starts at 3: the button shows 3, and pressed again it sets the view to 0 but leaves
        // 3 stored. Choosing mode 4 stores 4, "Disabled" sets the view to 0 and keeps 4, and the
        // next press of the button brings 4 back.
        const char *step;
        QAction *action;
        int checked, view, stored;
        bool button;
    } steps[] = {
        {"Ctrl+Up", w->splitViewAction, 3, 3, 3, true}, {"Ctrl+Up", w->splitViewAction, 0, 0, 3, false},
        {"mode 1", modes.at(1), 1, 1, 1, true},         {"mode 4", modes.at(4), 4, 4, 4, true},
        {"Disabled", modes.at(0), 0, 0, 4, false},      {"Ctrl+Up", w->splitViewAction, 4, 4, 4, true},
        {"mode 2", modes.at(2), 2, 2, 2, true},         {"Ctrl+Up", w->splitViewAction, 0, 0, 2, false},
    };
    int n = 0;
    for (const auto &s : steps) {
        // The running number tells apart the steps that share the label "Ctrl+Up".
        SCOPED_TRACE(std::to_string(n++) + " " + s.step);
        s.action->trigger();
        EXPECT_EQ(checkedMode(), s.checked);
        EXPECT_EQ(w->workspace->splitViewMode, s.view);
        EXPECT_EQ(store->misc.splitViewMode, s.stored);
        EXPECT_EQ(w->splitViewAction->isChecked(), s.button);
    }
    // A change of a mode entry's enabled state is no choice of that mode.
    modes.at(3)->setEnabled(false);
    modes.at(3)->setEnabled(true);
    // setEnabled() makes an action emit changed() but not triggered(). The last step left the view
    // at 0, so a handler that took the change for a choice would show up here as mode 3.
    EXPECT_EQ(w->workspace->splitViewMode, 0);
}

TEST_F(commands, externalEditorMenuAppearsWithTwoOrMoreEditors)
{
    // menuEntries is what the tool button offers, not the size of externalEditorMenu: with editor
    // 4 alone the menu object still holds one action, but it is not attached to the command. The
    // indexes are in ascending order because the menu entries are matched to them by position.
    const struct {
        QList<int> enabled;
        int menuEntries;
    } cases[] = {{{}, 0}, {{4}, 0}, {{2, 7}, 2}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.enabled.size());
        // All ten slots are written in each round, so no editor from the round before stays
        // enabled.
        for (int i = 0; i < 10; ++i) {
            store->externalEditors[size_t(i)].enabled = c.enabled.contains(i);
            // One name contains an ampersand and the others are empty, which covers both the
            // escaping and the substitute name.
            store->externalEditors[size_t(i)].name = i == 7 ? "Paint & Co" : "";
            store->externalEditors[size_t(i)].path = QString("/opt/editor%1").arg(i);
        }
        mainWindow *w = makeWindow();
        auto *button = qobject_cast<QToolButton *>(w->fileToolBar->widgetForAction(w->externalEditorAction));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(w->externalEditorMenu->actions().size(), c.enabled.size());
        if (c.menuEntries < 2) {
            EXPECT_EQ(w->externalEditorAction->menu(), nullptr);
            EXPECT_EQ(button->popupMode(), QToolButton::DelayedPopup);
            debugLogCapture log;
            // currentIndex() returns -1 for a tab widget without pages, so -2 can only mean that
            // the options dialog was not answered.
            int optionsPage = -2;
            if (c.enabled.isEmpty())
                answerProgramOptions([&optionsPage](programOptions *dialog) {
                    optionsPage = dialog->tabs->currentIndex();
                    return 0;
                });
            w->externalEditorAction->setEnabled(true); // as with a result to export
            button->click();
            // Without an editor the options open on their external-editor page; with one the
            // export goes to it.
            if (c.enabled.isEmpty())
                EXPECT_EQ(optionsPage, 4);
            else
                EXPECT_TRUE(log.text().contains("Export to external editor: '/opt/editor4'"));
        } else {
            // With InstantPopup a click opens the menu and does not trigger the command itself.
            // The entries are therefore triggered directly instead of clicking the button.
            EXPECT_EQ(w->externalEditorAction->menu(), w->externalEditorMenu);
            EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
            EXPECT_EQ(button->styleSheet(), "QToolButton::menu-indicator { image: none; width: 0px; }");
            const QList<QAction *> entries = w->externalEditorMenu->actions();
            for (int k = 0; k < entries.size(); ++k) {
                // Entry k belongs to the k-th enabled editor. With {2, 7}, entry 0 reads "External
                // editor 3", counted from one, and exports to /opt/editor2. Entry 1 reads "Paint
                // && Co", since a single "&" in a Qt menu text would mark a shortcut letter.
                const int index = c.enabled.at(k);
                EXPECT_EQ(entries.at(k)->text(),
                          index == 7 ? QString("Paint && Co") : QString("External editor %1").arg(index + 1));
                debugLogCapture log;
                entries.at(k)->trigger();
                EXPECT_TRUE(log.text().contains(QString("Export to external editor: '/opt/editor%1'").arg(index)));
            }
        }
        // The options hand-off rebuilds the menu: one editor left takes the menu away again.
        for (int i = 0; i < 10; ++i)
            store->externalEditors[size_t(i)].enabled = i == 5;
        // Works on the existing window and reads the changed settings anew. After two or more
        // editors this has to undo both the menu and the popup mode; after none or one it must
        // leave the button plain.
        w->updateExternalEditorMenu();
        EXPECT_EQ(w->externalEditorAction->menu(), nullptr);
        EXPECT_EQ(button->popupMode(), QToolButton::DelayedPopup);
        window.reset();
    }
}

TEST_F(commands, statusBarSizesFollowTheScale)
{
    // scale option, recorded dots per inch -> bar height, colour-space button width (rounded)
    const struct {
        // Mode 0 follows the recorded dots per inch: 120 / 96 is 1.25, so the height 25 becomes
        // 31.25 and is cut to 31, and the width 24 becomes 30. Mode 2 at 144 gives the same sizes
        // as mode 0 at 96, so the recorded value does not count there.
        int scaleMode, dpi, height, buttonWidth;
    } cases[] = {{0, 120, 31, 30}, {0, 96, 25, 24}, {1, 96, 22, 22},
                 {2, 144, 25, 24}, {3, 96, 27, 26}, {4, 96, 30, 29}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.scaleMode) + "/" + std::to_string(c.dpi));
        store->userInterface.activeScale = c.scaleMode;
        store->logicalDpi = c.dpi;
        mainWindow *w = makeWindow();
        // Equal minimum and maximum fix the height, so the bar cannot grow or shrink with its
        // contents.
        EXPECT_EQ(w->statusBar()->minimumHeight(), c.height);
        EXPECT_EQ(w->statusBar()->maximumHeight(), c.height);
        EXPECT_EQ(w->photoSpaceButton->width(), c.buttonWidth);
        EXPECT_EQ(w->monitorProfileButton->maximumWidth(), c.buttonWidth);
        window.reset();
    }
}

TEST_F(commands, statusBarShowsItsWidgetsInOrder)
{
    mainWindow *w = makeWindow();
    // Positions are valid only after a layout pass, so the window is shown and its events are
    // processed first. The generous width leaves room for all the widgets.
    w->resize(1400, 800);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->sampleLabel->text(), "[R:000%, G:000%, B:000%]");
    EXPECT_EQ(w->photosCaption->text(), "Photos:");
    EXPECT_EQ(w->photoCountLabel->text(), "0");
    EXPECT_EQ(w->dimensionsCaption->text(), "Dimensions:");
    EXPECT_EQ(w->imageSizeLabel->text(), "0x0");
    EXPECT_TRUE(w->panoramaIndicator->isHidden());
    EXPECT_TRUE(w->progressBar->isHidden());
    EXPECT_TRUE(w->breakButton->isHidden());
    // The wish is far wider than the 1400 pixel window, so the bar can claim whatever room is
    // free. While it is hidden, the layout leaves it out and the other widgets are not pushed
    // aside.
    EXPECT_EQ(w->progressBar->sizeHint().width(), 5000);
    EXPECT_EQ(w->progressTimer->interval(), 250);
    // Starting at -1 lets the first widget sit at 0.
    int x = -1;
    for (QWidget *widget : std::initializer_list<QWidget *>{w->zoomControl, w->photoSpaceButton->parentWidget(),
                                                            w->sampleLabel, w->photosCaption, w->photoCountLabel,
                                                            w->dimensionsCaption, w->imageSizeLabel}) {
        // x() is relative to the parent, so the comparison makes sense only among direct children
        // of the status bar. That is why the container of the colour space button is in the list
        // and not the button itself.
        EXPECT_EQ(widget->parentWidget(), w->statusBar());
        EXPECT_GT(widget->x(), x);
        x = widget->x();
    }
    EXPECT_EQ(w->statusMessageRow->parentWidget(), w->statusBar());
    EXPECT_TRUE(w->statusMessageRow->isHidden()) << "the message row shows only with a message";
    w->project->width = 6000;
    w->project->height = 4000;
    // The two sizes are plain fields and announce no change, so the label has to be refreshed by
    // hand. 6000 x 4000 is 24,000,000 pixels, shown as 24.0 MPix; the empty project above shows
    // its size without that part.
    w->updateImageInfoLabels();
    EXPECT_EQ(w->imageSizeLabel->text(), "6000x4000 [24.0 MPix]");
    w->hide();
}
