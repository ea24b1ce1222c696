/*
 * Runs the real main window inside a test: start-up against a settings file in a scratch folder,
 * input sent as mouse, drop and dialog events, and waits on the event loop until the resulting
 * work is over. startProgram() sets `window`, which the view, wait and picture methods read, so it
 * comes before them; stopProgram() undoes it and allows another start. The waits build on one
 * another, from idle sliders and workers up to a settled view. Modal dialogs block their caller,
 * so their answers are armed beforehand on timers that fire inside the dialog's own loop. Grabbed
 * pictures can then be held against a full render made here.
 */
#include "tests/mainwindow/windowStory.h"

#include "engine/core/commandLine.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/platform/registrySettings.h"
#include "engine/tonemap/toneMappingRender.h"
#include "gui/core/startup.h"
#include "gui/hdr/generateHDR.h"
#include "gui/input/projectLoadDialogs.h"
#include "gui/lens/lensCorrection.h"
#include "gui/lens/lensCorrectionArea.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/mainwindow/photoOptionDialogs.h"
#include "gui/output/saveResult.h"
#include "gui/tonemap/toneCurveGroup.h"
#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/myQSlider.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomPanWorkspace.h"
#include "gui/view/mainImageArea.h"
#include "gui/view/mainWorkspace.h"
#include "tests/support/eventWait.h"
#include "tests/support/fileDialogAnswer.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The program's own components as the process starts with them (the resident ExifTool among
// them): what every start of the program begins from, not an empty set.
const projectComponents_t initialComponents = projectComponents();
} // namespace

// HOME and the registry folder are redirected before any program code of the story reads them, so
// settings and presets land under `root`. The old HOME is kept for TearDown(), because the
// environment belongs to the whole process and outlives the story.
void windowStory::SetUp()
{
    root = scratchDir();
    for (const char *folder : {"cfg", "user/presets", "scratch", "home", "out"})
        QDir(root).mkpath(folder);
    savedHome = qgetenv("HOME");
    qputenv("HOME", (root + "/home").toLocal8Bit());
    setRegistryFolder(root + "/cfg");
}

// The box timer goes first: its callback uses this object and clicks in whatever box is active. A
// story that has already called stopProgram() passes through it here again; `window` is then a
// null QPointer and `settingsStore` null, so nothing is deleted twice.
void windowStory::TearDown()
{
    if (boxTimer) {
        boxTimer->stop();
        delete boxTimer;
        boxTimer = nullptr;
    }
    stopProgram();
    setBatchMessageHook({});
    setRegistryFolder(scratchDir());
    qputenv("HOME", savedHome);
}

void windowStory::stopProgram()
{
    if (window) {
        // Shut-down as the program does it: the window goes before the settings store.
        setStatusMessageReceiver(nullptr, nullptr);
        // Cleared before the delete, so that code reached from the window's destructor finds null
        // here and not a window half torn down.
        mainWindowInstance = nullptr;
        delete window.data();
    }
    delete settingsStore;
    settingsStore = nullptr;
    // Back to the copy taken when the process started; the dialog makers and start-up parameters
    // below are likewise reset to fresh values, so a second start inherits no arguments or
    // components from the first.
    projectComponents() = initialComponents;
    loadDialogMakers() = loadDialogMakers_t();
    photoOptionDialogs() = photoOptionDialogs_t();
    startupParams = startupParams_t();
}

// Needs the folders SetUp() made and returns null when the INI file can't be written. The order is
// fixed: the file must be complete before the window state and the settings store are read from
// it, and the command line is parsed before the window exists.
mainWindow *windowStory::startProgram(const QStringList &settings, const QStringList &arguments)
{
    QFile ini(root + "/cfg/Lumetra 3.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return nullptr;
    QByteArray text = "[General]\n";
    text += "Installer\\UserFolder=" + (root + "/user").toUtf8() + "\n";
    text += "Scratchpad\\Standard=false\nScratchpad\\Path=" + (root + "/scratch").toUtf8() + "\n";
    // The first equals sign splits key from value and later ones stay in the value: "A/B=/tmp/x=1"
    // is written as "A\B=/tmp/x=1".
    for (const QString &line : settings)
        // Only the key's groups become INI separators; a value (a path) keeps its slashes.
        text += (line.section('=', 0, 0).replace('/', '\\') + '=' + line.section('=', 1)).toUtf8() + "\n";
    ini.write(text);
    // Closing flushes the text to disk; the reads that follow open the file on their own.
    ini.close();

    // The steps of the program's start-up between the application object and the event loop.
    const savedWindowState_t saved = readSavedWindowState();
    createSettingsStore(saved.geometry);
    const QString styleSheet = startupStyleSheet(QCoreApplication::applicationDirPath());
    if (!styleSheet.isEmpty())
        qApp->setStyleSheet(styleSheet);
    ensurePresetFolder(settingsStore->userFolder);
    // The byte arrays own the characters that `argv` points into. They are gathered completely
    // before the first pointer is taken, and they stay alive through the parse.
    std::vector<QByteArray> argumentBytes{QByteArray("lumetra")};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    // The closing null follows the convention of main() and isn't counted: the count passed on is
    // that of `argumentBytes`, so one argument gives a count of 2 and three pointers.
    argv.push_back(nullptr);
    parseCommandLine(int(argumentBytes.size()), argv.data());
    installProgramComponents();
    window = new mainWindow();
    mainWindowInstance = window;
    setStatusMessageReceiver(window, SLOT(appendStatusMessage(dialogMessage_t)));
    QScreen *screen = QGuiApplication::primaryScreen();
    placeMainWindow(window, saved, screen ? screen->availableGeometry() : QRect(0, 0, 1600, 1000));
    // The window laid out and shown; what the start posted further (a command line's files among
    // it) runs from the story's next wait.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << "the main window was not shown";
    // Layout requests still queued after the window appeared are delivered now, so click points
    // computed from widget geometry hold from the first action on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return window;
}

// The leading `::` picks the free function of the test support; without it the name would find
// this method again and recurse without end.
bool windowStory::waitUntil(const std::function<bool()> &done, int ms)
{
    return ::waitUntil(done, ms);
}

// The general call leaves out deletions deferred at the current loop level, so these are asked for
// by type. Afterwards a pointer to an object that had called deleteLater() may no longer be used.
void windowStory::handlePostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

namespace
{
/// No slider of any window still holds back the value its drag ended on (it sends it once more on
/// its own timer after the last move).
bool slidersAtRest()
{
    // The top-level list includes dialogs and hidden windows, so a slider outside the main window
    // counts as well.
    for (const QWidget *top : QApplication::topLevelWidgets())
        for (const myQSlider *slider : top->findChildren<myQSlider *>())
            if (slider->timer.isActive())
                return false;
    return true;
}

/// Everything of viewSettled() but the closed "Generate HDR".
bool viewWorkAtRest(const mainWindow *window)
{
    // The conditions are tested together because work moves from one to another: a slider whose
    // timer runs out sends its value on, and that value may then wait or start a worker. A single
    // idle flag therefore doesn't mean that the picture is final.
    return slidersAtRest() && !toneMappingBusy && !window->toneMapping.worker && !window->toneMappingPreview.worker &&
           !window->transformWorker.worker && !window->postProcess.worker && !window->droppedPreview.pending &&
           !window->loadPhoto.photosLoading && !window->fileOpenTimer && panelChangeDeferral::waitingAnywhere() == 0 &&
           !window->toneCurvePanel->curveChangeWaiting() && window->heldHistoryRows.isEmpty() &&
           !window->workspace->redrawTimer->isActive();
}
} // namespace

// The worker checks occur in both halves; what pictureAtRest() adds is that "Generate HDR" must be
// closed.
bool windowStory::viewSettled() const
{
    return pictureAtRest() && viewWorkAtRest(window);
}

// Posted events go first because a change still in the queue has started no worker yet: the view
// would look settled at once, before the change had any effect.
bool windowStory::settle(int ms)
{
    handlePostedEvents();
    return waitUntil([this] { return viewSettled(); }, ms);
}

// settle() would run into its time-out here, since viewSettled() is false as long as "Generate
// HDR" is visible.
bool windowStory::settleBehindGenerateHdr(int ms)
{
    handlePostedEvents();
    return waitUntil([this] { return viewWorkAtRest(window); }, ms);
}

// Watches the redraw timer of the given view and none of the main window's workers, so it also
// suits a dialog that has its own picture view.
bool windowStory::previewSettled(const zoomPanWorkspace *view, int ms)
{
    handlePostedEvents();
    return waitUntil([view] { return slidersAtRest() && !view->redrawTimer.isActive(); }, ms);
}

void windowStory::dropFiles(const QStringList &paths, QWidget *target)
{
    if (!target)
        target = window->workspace->imageArea;
    QMimeData data;
    QList<QUrl> urls;
    // Made absolute first, because a relative path would give a URL that names no definite file.
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    // The drop is sent after an accepted enter event, as the toolkit itself does. Both sends are
    // synchronous, so `data` on the stack outlives the handlers. The assertion leaves just this
    // method, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the drop target refuses the files";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Returns at once and polls every 50 ms. On the time-out `act` is dropped silently, so a caller
// that depends on it must wait for a sign that it ran, such as a flag it sets. Whatever the two
// functions capture by reference has to live until then.
void windowStory::whenReady(std::function<bool()> ready, std::function<void()> act, int ms)
{
    auto *timer = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, ready, act, ms] {
        const bool timedOut = elapsed->elapsed() > ms;
        if (!timedOut && !ready())
            return;
        // Stopped before `act`, which may enter a nested event loop where the timer would fire
        // again. The timer is deleted later, not here, because this lambda is running from its
        // signal and is destroyed with the connection.
        timer->stop();
        timer->deleteLater();
        delete elapsed;
        if (!timedOut)
            act();
    });
    timer->start(50);
}

// A further call replaces the answer function and keeps the running timer. The timer goes on until
// TearDown(), so a series of boxes is answered one after another.
void windowStory::answerMessageBoxes(std::function<int(styledMessageBox *)> choose)
{
    chooseAnswer = std::move(choose);
    if (boxTimer)
        return;
    boxTimer = new QTimer;
    QObject::connect(boxTimer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<styledMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("storyAnswered").toBool())
            return;
        // Marked before the answer is chosen: the timer keeps running, and a nested event loop in
        // `chooseAnswer` or in the click would otherwise answer the same box twice.
        box->setProperty("storyAnswered", true);
        boxTexts << box->text;
        const int flag = chooseAnswer ? chooseAnswer(box) : (box->pbYes ? mbYes : mbOk);
        // A flag other than Yes, No or Cancel means Ok. If the box lacks the chosen button, it is
        // rejected, so that it can't block the story.
        QPushButton *button = flag == mbYes      ? box->pbYes
                              : flag == mbNo     ? box->pbNo
                              : flag == mbCancel ? box->pbCancel
                                                 : box->pbOk;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            box->reject();
    });
    boxTimer->start(50);
}

// The first visible button that carries the action gets a real click; with the tool bar hidden,
// the action is triggered directly.
void windowStory::clickAction(QAction *action)
{
    for (QToolButton *button : window->findChildren<QToolButton *>())
        if (button->defaultAction() == action && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    action->trigger();
}

// `held` is the button state after the event, so a press passes the left button and a release
// none. A move names no button of its own, as the toolkit reports it.
void windowStory::mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    QWidget *view = window->workspace->imageArea;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), view->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(view, &event);
}

void windowStory::drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
{
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        // Multiplied before dividing, so that rounding doesn't add up: over 100 pixels the first
        // move lands at 8 and the twelfth exactly at 100.
        mouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton, modifiers);
        handlePostedEvents();
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
    EXPECT_TRUE(settle()) << "the view did not come to rest after the drag";
}

// Looks at the direct entries of each menu; an action that sits in a submenu isn't found and fails
// the test.
void windowStory::chooseFromMenu(QMenuBar *bar, QAction *action)
{
    for (QAction *title : bar->actions()) {
        QMenu *menu = title->menu();
        if (!menu || !menu->actions().contains(action))
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        ASSERT_TRUE(::waitUntil([menu] { return menu->isVisible(); })) << "the menu did not open";
        clickMenuEntry(menu, action);
        return;
    }
    FAIL() << "no menu holds " << action->text().toStdString();
}

void windowStory::clickMenuEntry(QMenu *menu, QAction *entry)
{
    // A menu follows the display's pointer too: where that pointer lies elsewhere, its motion
    // event, late on a loaded machine, moves the menu off the clicked entry and a submenu's delayed
    // opening never comes. The pointer goes where the click is.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << "the menu is not on the screen";
    const QPoint at = menu->actionGeometry(entry).center();
    QCursor::setPos(menu->mapToGlobal(at));
    // Lets the motion event caused by setPos() reach the menu before the click does.
    handlePostedEvents();
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
}

void windowStory::dragSlider(QSlider *slider, int dx)
{
    QStyleOptionSlider option;
    // Filled by hand because the slider's own initStyleOption() is protected. The style derives
    // the handle's place from range and position; with values left at their defaults the press
    // could miss the handle and land on the groove.
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->invertedAppearance();
    const QPoint from =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    dragWithButton(slider, from, from + QPoint(dx, 0));
}

// Ends without waiting for workers, unlike drag(), so it also serves widgets in dialogs; the
// caller settles afterwards. From x = 10 to x = 40 in 6 steps the moves land at 15, 20 and so on
// up to 40, where the button is released.
void windowStory::dragWithButton(QWidget *widget, const QPoint &from, const QPoint &to, int steps)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= steps; ++step) {
        const QPoint at = from + (to - from) * step / steps;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
        handlePostedEvents();
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// The widget paints itself into the picture, so windows lying on top of it don't show, unlike in
// grabViewOnScreen().
QImage windowStory::grabView() const
{
    return window->workspace->imageArea->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage windowStory::grabViewOnScreen(QRect *cover) const
{
    QWidget *area = window->workspace->imageArea;
    // The paints already asked for go out first; the grab follows them on the same connection.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    const QRect onScreen(area->mapToGlobal(QPoint()), area->size());
    // The frame, title bar included, is shifted into view coordinates and clipped to the view: a
    // dialog at (500, 300) over a view at (400, 250) starts at (100, 50).
    if (cover) {
        const QWidget *top = QApplication::activeModalWidget();
        *cover = top && top->isVisible()
                     ? QRect(top->frameGeometry().topLeft() - onScreen.topLeft(), top->frameGeometry().size()) &
                           QRect(QPoint(), area->size())
                     : QRect();
    }
    QScreen *screen = area->window()->windowHandle() ? area->window()->windowHandle()->screen() : nullptr;
    if (!screen)
        return QImage();
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect windowStory::imageRectInView() const
{
    // Probed along the middle row and column: the widget points the view maps into the image.
    const mainImageArea *area = window->workspace->imageArea;
    int x, y, left = -1, right = -1, top = -1, bottom = -1;
    for (int col = 0; col < area->width(); ++col)
        if (area->imagePointAt(col + 0.5, area->height() / 2 + 0.5, x, y)) {
            // The first hit fixes the left edge and the last hit the right one, with -1 meaning no
            // hit so far. Hits in columns 100 to 699 give a width of 600, because QRect counts
            // both corners in. The half pixel added above probes pixel centres.
            left = left < 0 ? col : left;
            right = col;
        }
    for (int row = 0; row < area->height(); ++row)
        if (area->imagePointAt(area->width() / 2 + 0.5, row + 0.5, x, y)) {
            top = top < 0 ? row : top;
            bottom = row;
        }
    return left < 0 || top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Maps the centres of the two corner pixels back into the image. Both corners belong to the
// result: columns 200 to 599 make it 400 wide.
QRect windowStory::visibleImagePart() const
{
    const QRect area = imageRectInView();
    const mainImageArea *view = window->workspace->imageArea;
    int x1, y1, x2, y2;
    if (area.isEmpty() || !view->imagePointAt(area.left() + 0.5, area.top() + 0.5, x1, y1) ||
        !view->imagePointAt(area.right() + 0.5, area.bottom() + 0.5, x2, y2))
        return QRect();
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// Renders on the calling thread into the project's own buffer, so call it when the view is at
// rest; a worker running at the same time would share that buffer. A null image means there is no
// result to render into.
QImage windowStory::fullRenderOfView(const QSize &size, bool visiblePartOnly) const
{
    // The render writes the project's result buffer, which the filters tab owns: it is put back.
    processingProject *project = window->project;
    pyramid &result = project->images.resultImage;
    const int width = result.levels[0].width, height = result.levels[0].height;
    if (!result.levels[0].usData || width <= 0 || height <= 0)
        return QImage();
    // Widened before multiplying: 30000 x 30000 x 3 samples would overflow an int.
    const size_t samples = size_t(width) * height * 3;
    std::vector<uint16_t> kept(result.levels[0].usData, result.levels[0].usData + samples);
    toneMapAllLayers(project);
    // The view shows the working colour space through the display transform: so does the reference.
    QImage full(width, height, QImage::Format_RGB888);
    // Four samples a pixel, as the display transform works on RGBA; the buffer stores three, so
    // each row is widened and given an opaque alpha.
    std::vector<uint16_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const uint16_t *p = result.levels[0].usData + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            std::copy(p + 3 * x, p + 3 * x + 3, row.begin() + 4 * x);
            row[4 * x + 3] = 65535;
        }
        // With equal profiles, or without a transform, the samples pass through unchanged.
        if (project->colour.ready() && !project->colour.sameProfiles() && project->colour.toDisplayRgba16())
            cmsDoTransform(project->colour.toDisplayRgba16(), row.data(), row.data(), cmsUInt32Number(width));
        // Fetched through scanLine() because image rows are padded to four bytes: 5 pixels take 15
        // bytes but occupy 16. The high byte is kept, so 65535 becomes 255 and 32768 becomes 128.
        uchar *line = full.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = uchar(row[4 * x + c] >> 8);
    }
    std::memcpy(result.levels[0].usData, kept.data(), samples * sizeof(uint16_t));
    // Cut before scaling, so the part fills `size` as it fills the view. An empty part leaves the
    // whole image.
    const QRect part = visiblePartOnly ? visibleImagePart() : QRect();
    if (!part.isEmpty())
        full = full.copy(part);
    return full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void windowStory::keepPicture(const QImage &picture, const QString &name) const
{
    picture.save(root + "/" + name + ".png");
    const QByteArray keep = qgetenv("LUMETRA_KEEP_PICTURES");
    if (!keep.isEmpty())
        picture.save(QString::fromLocal8Bit(keep) + "/" + name + ".png");
}

QStringList windowStory::samplePhotos(const QString &folder, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names) {
        const QString path = samplePath(folder + "/" + name);
        if (!QFile::exists(path))
            return {};
        paths << path;
    }
    return paths;
}

QStringList windowStory::sampleBracket()
{
    return samplePhotos("brackets/frobisher_window_canon_5d2", {"IMG_2600.jpg", "IMG_2601.jpg", "IMG_2602.jpg"});
}

// Pictures of unequal size, or null ones, count as the largest difference, so a failed grab can't
// pass for a match. A difference of 30 in one channel of every pixel gives 30 / 3 = 10.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    // In this format a row is an array of 32-bit QRgb values, which the casts below rely on.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// The scan stops once `limit` is reached, so a result equal to it means "at least that many". A
// blank picture gives 1, a null one 0.
int distinctColours(const QImage &picture, int limit)
{
    QSet<QRgb> colours;
    for (int row = 0; row < picture.height() && colours.size() < limit; ++row)
        for (int col = 0; col < picture.width() && colours.size() < limit; ++col)
            colours.insert(picture.pixel(col, row));
    return colours.size();
}

void windowStory::generateFromBracket(const QStringList &photos)
{
    const QStringList bracket = photos.isEmpty() ? sampleBracket() : photos;
    ASSERT_EQ(bracket.size(), 3);
    // Once the photos are in, the program opens "Generate HDR" by itself; its button is clicked
    // from within the dialog's own event loop.
    bool dialogShown = false;
    generateHDR *dialog = window->generateHdrDialog;
    whenReady([dialog] { return dialog->isVisible() && dialog->generateButton->isEnabled(); },
              [&] {
                  dialogShown = true;
                  EXPECT_EQ(window->project->photos.size(), 3);
                  QTest::mouseClick(dialog->generateButton, Qt::LeftButton);
              });
    ASSERT_NO_FATAL_FAILURE(dropFiles(bracket));
    // The flag is awaited first because a missed dialog would otherwise show up just as a later
    // time-out.
    ASSERT_TRUE(waitUntil([&] { return dialogShown; })) << "Generate HDR opens with the photos";
    // pictureAtRest() alone could hold in the gap between the dialog closing and the next worker
    // starting; tmPrepared() rules that gap out.
    ASSERT_TRUE(waitUntil([&] { return window->project->standing.tmPrepared() && pictureAtRest(); }))
        << "the merge and the preparation end";
    ASSERT_TRUE(settle()) << "the tone-mapping stage shows its final picture";
}

void windowStory::dropPhotosAndCloseGenerateHdr(const QStringList &photos)
{
    generateHDR *dialog = window->generateHdrDialog;
    bool shown = false;
    whenReady([dialog] { return dialog->isVisible(); },
              [&] {
                  shown = true;
                  dialog->reject();
              });
    ASSERT_NO_FATAL_FAILURE(dropFiles(photos));
    // `shown` is needed too: the dialog is also invisible before it has opened.
    ASSERT_TRUE(waitUntil([&] { return shown && !dialog->isVisible(); })) << "Generate HDR did not open";
}

// Call it before the save starts. Both watchers are armed at once and recognise their dialog by
// the type of the active modal widget. `target` and `beforeSave` are captured by value, since this
// method returns long before they are used.
void windowStory::answerSaveDialogs(const QString &target, std::function<void()> beforeSave)
{
    whenReady(
        [] {
            auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            return files && files->isVisible();
        },
        [target] { answerFileDialog(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()), target); });
    whenReady(
        [] {
            auto *options = qobject_cast<saveResult *>(QApplication::activeModalWidget());
            return options && options->isVisible();
        },
        [beforeSave] {
            if (beforeSave)
                beforeSave();
            QTest::mouseClick(qobject_cast<saveResult *>(QApplication::activeModalWidget())->pbSave, Qt::LeftButton);
        });
}

// Says nothing about held slider values, collecting drops or the delayed redraw; viewSettled()
// covers those.
bool windowStory::pictureAtRest() const
{
    return !toneMappingBusy && !window->toneMapping.worker && !window->toneMappingPreview.worker &&
           !window->transformWorker.worker && !window->generateHdrDialog->isVisible();
}

bool windowStory::generateHdrReady(int photos) const
{
    const generateHDR *generate = window->generateHdrDialog;
    return generate->isVisible() && generate->generateButton->isEnabled() && window->project->photos.size() == photos;
}

// Meant for polling. The box counts as answered when `boxTexts` isn't empty, so
// answerMessageBoxes() must be active and texts of earlier boxes cleared beforehand. The last test
// makes sure that the box is gone and input is back with the lens window.
lensCorrection *windowStory::lensCorrectionPastItsBox() const
{
    auto *lens = window->generateHdrDialog->findChild<lensCorrection *>();
    if (lens && lens->isVisible() && lens->preview->area->imageShown && !boxTexts.isEmpty() &&
        QApplication::activeModalWidget() == lens)
        return lens;
    return nullptr;
}
