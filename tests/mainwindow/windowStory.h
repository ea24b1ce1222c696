#pragma once

#include "gui/mainwindow/mainWindow.h"
#include "tests/support/testSupport.h"

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

class QAction;
class lensCorrection;
class QMenu;
class QMenuBar;
class QSlider;
class QTimer;
class styledMessageBox;
class zoomPanWorkspace;

/// A story of a photographer at the real program: the settings file in a private folder, the
/// program's own components (load-option dialogs, lens database, real ExifTool), the main window
/// made, placed and shown as start-up does, and the toolkit's event loop running whenever the story
/// waits. The story acts through the events and slots a user reaches and looks at what the window
/// shows.
class windowStory : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Makes, places and shows the main window; `settings` are extra INI lines ("Group/Key=value"),
    /// `arguments` the command line after the program's path, read as start-up reads it.
    mainWindow *startProgram(const QStringList &settings = {}, const QStringList &arguments = {});
    /// Ends the program as its shut-down does (window, settings store, components); the story may
    /// then start it again.
    void stopProgram();

    /// Runs the event loop until `done` holds or `ms` pass; false on the time-out.
    static bool waitUntil(const std::function<bool()> &done, int ms = 120000);
    /// Handles the events already posted (layout and polish requests, queued calls, deferred
    /// deletions), as the event loop does before its next paint; waits for nothing else.
    static void handlePostedEvents();
    /// The picture of the main view is final: pictureAtRest(), no filter pass, no preview request
    /// held for a running pass, no panel change or slider value held back, no dropped files still
    /// being collected, and the view's delayed full-quality redraw has run.
    bool viewSettled() const;
    /// Handles the posted events, then runs the event loop until viewSettled(); false on the time-out.
    bool settle(int ms = 120000);
    /// As settle(), while "Generate HDR" stays open in front of the window.
    bool settleBehindGenerateHdr(int ms = 120000);
    /// Handles the posted events, then runs the event loop until no slider holds back a value and a
    /// dialog's picture view has drawn its full-quality picture (its delayed redraw has run); false
    /// on the time-out.
    static bool previewSettled(const zoomPanWorkspace *view, int ms = 120000);

    /// Drops the files on the view (or on `target`), as a user dragging them from a file manager does.
    void dropFiles(const QStringList &paths, QWidget *target = nullptr);

    /// Runs `act` once, from the event loop, as soon as `ready` holds: the way to answer a dialog
    /// whose exec() the story's own action is about to enter.
    static void whenReady(std::function<bool()> ready, std::function<void()> act, int ms = 120000);

    /// Message boxes that appear are answered by `choose` (default: the affirmative button: Yes,
    /// else Ok); their texts gather in `boxTexts`.
    void answerMessageBoxes(std::function<int(styledMessageBox *)> choose = {});

    /// A click on the tool bar button of the action, as the photographer does; the menu entry where
    /// no button shows it.
    void clickAction(QAction *action);

    /// Mouse events as the window system delivers them to the view.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    /// A left-button drag over the view in twelve moves, as a hand does.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    /// Opens the menu of the menu bar that holds `action` and clicks the action, as a hand does.
    static void chooseFromMenu(QMenuBar *bar, QAction *action);
    /// Clicks `entry` of the open `menu` once the menu is on the screen, with the display's pointer
    /// put there first, as a hand does.
    static void clickMenuEntry(QMenu *menu, QAction *entry);

    /// Drags the slider's handle by dx pixels with the left button held, as a hand on the mouse does.
    static void dragSlider(QSlider *slider, int dx);

    /// Presses the left button at `from`, moves in `steps` held-button moves to `to` and releases
    /// there. The toolkit's own move helper moves the pointer through the display server, whose
    /// event can arrive after the release on a loaded machine: these moves are sent directly, and
    /// what each one posted is handled before the next, as between the moves of a hand.
    static void dragWithButton(QWidget *widget, const QPoint &from, const QPoint &to, int steps = 6);

    /// The view as the user sees it, and its pixel area (widget coordinates) that holds the image.
    QImage grabView() const;
    /// The view as the screen shows it: the display server's pixels under the view's rectangle,
    /// after the pending paints have gone out. A window on top of the view is part of it; `cover`
    /// receives that top window's rectangle in view coordinates (empty when none).
    QImage grabViewOnScreen(QRect *cover = nullptr) const;
    QRect imageRectInView() const;
    /// The level-0 image pixels that imageRectInView() shows (a part of the image when it is larger
    /// than the view).
    QRect visibleImagePart() const;

    /// The full-resolution render of the window's current settings through the display transform,
    /// scaled to `size`: of the part the view shows, or of the whole image. The reference every
    /// picture of the tone-mapping stage is held against.
    QImage fullRenderOfView(const QSize &size, bool visiblePartOnly = true) const;

    /// Saves a picture into the scratch folder (and LUMETRA_KEEP_PICTURES when set) under `name`.
    void keepPicture(const QImage &picture, const QString &name) const;

    /// The named photos of a folder of the samples; empty when one is missing.
    static QStringList samplePhotos(const QString &folder, const QStringList &names);
    /// The real three-photo bracket of the samples, in EV order; empty when a sample is missing.
    static QStringList sampleBracket();

    /// Drops the sample bracket (or `photos`) on the view, clicks the generate button of the
    /// "Generate HDR" dialog the program opens with the photos, and waits until the tone-mapping
    /// stage shows its preview with every worker at rest.
    void generateFromBracket(const QStringList &photos = {});

    /// Drops the photos on the view and closes the "Generate HDR" dialog the program opens with
    /// them, unanswered, leaving the photos loaded.
    void dropPhotosAndCloseGenerateHdr(const QStringList &photos);

    /// "Generate HDR" is up with all `photos` photos of the drop loaded and takes clicks.
    bool generateHdrReady(int photos) const;
    /// The lens correction window "Generate HDR" opened by hand, once it shows the photo, the box
    /// of its detection from EXIF was answered (the photos name no lens) and it has the input
    /// again; null before.
    lensCorrection *lensCorrectionPastItsBox() const;

    /// Answers the next save of the result: its file dialog takes `target`, its options dialog is
    /// saved as it comes, after `beforeSave` (when given) has looked at the window behind it.
    static void answerSaveDialogs(const QString &target, std::function<void()> beforeSave = {});

    /// No tone-mapping, preview or transform work is running and "Generate HDR" is closed.
    bool pictureAtRest() const;

    QString root;
    QPointer<mainWindow> window;
    QStringList boxTexts;

  private:
    QByteArray savedHome;
    QTimer *boxTimer = nullptr;
    std::function<int(styledMessageBox *)> chooseAnswer;
};

/// Mean absolute difference per channel (0..255) between two pictures of the same size.
double meanDifference(const QImage &a, const QImage &b);
/// Distinct colours in a picture, counted up to `limit`.
int distinctColours(const QImage &picture, int limit = 1000);
