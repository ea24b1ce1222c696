/*
 * Exercises a single layer tile together with a real project: its menu, signals, thumbnail
 * fitting, mask export, import and clipboard, renaming, hover fade and painted look. The fixture
 * swaps process-wide state (HOME, the settings store, the project components and the file dialog
 * hooks) before building the project, and puts it back afterwards. A test sets chosenFile,
 * triggers an action, and then looks at the mask, the emitted signals, the recent paths and the
 * captured messages. The tile works on the mask inside the project, so an import or paste shows up
 * there directly.
 */
#include "gui/ui/layerItem.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/recentPaths.h"
#include "engine/image/builtinProfiles.h"
#include "engine/image/processingProject.h"
#include "engine/image/sessionFolder.h"
#include "gui/ui/clickableLabel.h"
#include "gui/ui/layerThumbnailItem.h"
#include "gui/ui/slider.h"
#include "tests/ui/tileTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSignalSpy>

#include <memory>

namespace
{

// Sends a release without a press before it, which is enough to make a tile report its selection.
// The event is delivered synchronously, so signals can be counted as soon as this returns.
void releaseAt(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Set by a test before it triggers an action; the hooks return it in place of a dialog's answer.
// An empty string stands for a cancelled dialog.
QString chosenFile;
// The path the tile proposed to the latest hook call, kept so that a test can check where a dialog
// would have started.
QString lastSuggestion;
QString answerOpen(const QString &start)
{
    lastSuggestion = start;
    return chosenFile;
}
QString answerSave(const QString &suggestion)
{
    lastSuggestion = suggestion;
    return chosenFile;
}

/// A settings store with private folders and a project built without ExifTool; the mask of
/// layer 1 is a 64 x 48 gradient (value x * 4 + y).
class layerItemTest : public tileTest
{
  protected:
    // Order matters: the settings store, the profile folder and the component factory are in place
    // before the project is constructed, so it is built against them and not against the user's
    // own.
    void SetUp() override
    {
        tileTest::SetUp();
        root = scratchDir();
        QDir().mkpath(root + "/scratch");
        QDir().mkpath(root + "/home");
        savedHome = qgetenv("HOME");
        qputenv("HOME", (root + "/home").toLocal8Bit());
        savedStore = settingsStore;
        store.reset(new programOptionsSettings());
        // The global pointer does not own the store; the fixture does. The earlier pointer is kept
        // so TearDown() can restore it.
        settingsStore = store.get();
        store->scratchpad.pathCurrent = root + "/scratch";
        store->devicePixelRatio = 1.0;
        setColorProfileFolder(root + "/profiles");
        // A copy of the whole component set is kept, because the next line changes the shared one
        // in place.
        savedComponents = projectComponents();
        projectComponents().makeExiftool = [] { return static_cast<exiftoolDaemon *>(nullptr); };
        project.reset(new processingProject());
        // The pyramid has to exist before the gradient is written into its first level. If this
        // fails, the test body is skipped but TearDown() still runs.
        ASSERT_TRUE(project->images.layerMasks[1].makePyramid(64, 48, 3, 1, 1));
        fillGradient(project->images.layerMasks[1]);
        // These variables outlive a test, so a file chosen by the previous one would otherwise
        // answer the next dialog.
        chosenFile.clear();
        layerItem::openFileHook = answerOpen;
        layerItem::saveFileHook = answerSave;
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        layerItem::openFileHook = nullptr;
        layerItem::saveFileHook = nullptr;
        // The project goes first, while the settings and components it was built with are still in
        // place.
        project.reset();
        projectComponents() = savedComponents;
        setColorProfileFolder(QString());
        // The global is pointed away from the fixture's store before that store is deleted, so it
        // does not dangle.
        settingsStore = savedStore;
        store.reset();
        qputenv("HOME", savedHome);
        tileTest::TearDown();
    }
    // Fills level 0 only and leaves the smaller levels as they are. Values wrap at 256: pixel (10,
    // 5) holds 45, while (63, 47) gives 299 and is stored as 43.
    static void fillGradient(pyramid &mask)
    {
        const pyramidLevel_t &l = mask.levels[0];
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                l.ucData[y * l.width + x] = uint8_t(x * 4 + y);
    }
    // Reads level 0 without a bounds check, so x and y must lie inside the mask.
    static uint8_t maskAt(const pyramid &mask, int x, int y)
    {
        return mask.levels[0].ucData[y * mask.levels[0].width + x];
    }

    QString root;
    QByteArray savedHome;
    programOptionsSettings *savedStore = nullptr;
    std::unique_ptr<programOptionsSettings> store;
    std::unique_ptr<processingProject> project;
    projectComponents_t savedComponents;
};

} // namespace

TEST_F(layerItemTest, BaseLayerHasNoEditingParts)
{
    // Index 0 makes this the base layer; with it the tile creates neither a visibility box nor a
    // menu, and those pointers stay null.
    layerItem base(nullptr, project.get(), 0, "Base");
    EXPECT_EQ(base.visibilityCheck, nullptr);
    EXPECT_EQ(base.menu, nullptr);
    EXPECT_EQ(base.thumbnailLabel->graphicsEffect(), nullptr);
    // A child of a hidden window is never visible, so without this the visibility checks at the
    // end would pass for the wrong reason.
    base.show();
    QSignalSpy selected(&base, &layerItem::itemSelected);
    releaseAt(&base, Qt::RightButton);
    releaseAt(base.thumbnailLabel, Qt::RightButton);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The tile and its name label each lead to one selection, which makes two in total.
    releaseAt(&base, Qt::LeftButton);
    releaseAt(base.nameLabel, Qt::LeftButton);
    EXPECT_EQ(selected.count(), 2);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&base, &enter);
    EXPECT_FALSE(base.opacitySlider->isVisible());
    EXPECT_FALSE(base.nameEditor->isVisible()) << "the base layer is not renamable";
}

TEST_F(layerItemTest, MenuAndSignals)
{
    layerItem tile(nullptr, project.get(), 3, "Sky");
    QStringList texts;
    for (QAction *a : tile.menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(texts, QStringList({"Rename", "-", "Invert", "Clear", "-", "Export", "Import", "Copy", "Paste", "-",
                                  "Duplicate", "Remove"}));
    // Pairs an action with the signal it must emit, so that one loop can check the whole set.
    struct row_t {
        QAction *action;
        void (layerItem::*signal)(int);
    };
    const row_t rows[] = {{tile.invertAction, &layerItem::invertItem},
                          {tile.clearAction, &layerItem::clearItem},
                          {tile.duplicateAction, &layerItem::copyItem},
                          {tile.removeAction, &layerItem::removeItem}};
    for (const row_t &row : rows) {
        // A fresh spy for each row keeps the count at one per trigger. The argument must be the
        // tile's layer index, 3, and not a position in the menu.
        QSignalSpy spy(&tile, row.signal);
        row.action->trigger();
        ASSERT_EQ(spy.count(), 1) << row.action->text().toStdString();
        EXPECT_EQ(spy[0][0].toInt(), 3);
    }
    QSignalSpy visible(&tile, SIGNAL(visibleToggle(int))), opacity(&tile, SIGNAL(opacityChanged(int)));
    // The box starts out checked, so one click has to leave it unchecked and report once.
    tile.visibilityCheck->click();
    ASSERT_EQ(visible.count(), 1);
    EXPECT_FALSE(tile.visibilityCheck->isChecked());
    tile.opacitySlider->setValue(0.5);
    ASSERT_GE(opacity.count(), 1);
    EXPECT_EQ(opacity[0][0].toInt(), 3);
    EXPECT_EQ(tile.visibilityCheck->toolTip(), "<html>Allows disabling the effect temporarily.</html>");
}

TEST_F(layerItemTest, FitTable)
{
    struct row_t {
        QSize mask;
        int bh;
        QSize expected;
    };
    // The picture keeps its proportions within 96 pixels of width and bh of height. For 400 x 300
    // and bh 100 the width decides: 96 * 300 / 400 = 72. With bh 60 the height decides: 60 * 400 /
    // 300 = 80. For 300 x 400 and bh 200, a full-height picture would be 150 wide, so it is held
    // to 96 x 128.
    const row_t rows[] = {{{400, 300}, 100, {96, 72}},
                          {{400, 300}, 60, {80, 60}},
                          {{300, 400}, 100, {75, 100}},
                          {{300, 400}, 200, {96, 128}},
                          {{100, 100}, 50, {50, 50}}};
    for (const row_t &row : rows) {
        SCOPED_TRACE(row.bh);
        layerItem tile(nullptr, project.get(), 2, "Layer");
        // bh = contents height - margins (6 + 6) - name row - spacing (0).
        tile.setFixedHeight(row.bh + 12 + tile.nameRow->sizeHint().height() + 2 * tile.frameWidth());
        tile.thumbnailWidth = row.mask.width();
        tile.thumbnailHeight = row.mask.height();
        tile.fitThumbnail();
        EXPECT_EQ(tile.thumbnailLabel->minimumSize(), row.expected);
        // The slider and the name keep to the full 96 pixels even when the thumbnail is narrower,
        // as in the 80 x 60 row.
        EXPECT_EQ(tile.opacitySlider->maximumWidth(), 96);
        EXPECT_EQ(tile.opacitySlider->pos(), QPoint(10, 10));
        EXPECT_EQ(tile.nameLabel->maximumWidth(), 96 - tile.visibilityCheck->width());
    }
}

TEST_F(layerItemTest, ExportNamesAndContent)
{
    struct row_t {
        const char *chosen;
        const char *written;
    };
    // A png suffix counts in either case and is kept as typed. Another suffix is not replaced but
    // extended, so "a.jpg" becomes "a.jpg.png".
    const row_t rows[] = {{"a.PNG", "a.PNG"}, {"a", "a.png"}, {"a.jpg", "a.jpg.png"}, {"a.png", "a.png"}};
    for (const row_t &row : rows)
        EXPECT_EQ(maskExportFileName(row.chosen), row.written);

    layerItem tile(nullptr, project.get(), 1, "Sky");
    const QString folder = root + "/export";
    QDir().mkpath(folder);
    // The newest recent path supplies the folder of the suggested name, and the tile's own name
    // the rest, hence folder + "/Sky" below.
    addRecentPath(store->openSaveDialogs.openSaveAuxLast, {folder});

    // Cancelled: nothing written, the recent list as it was.
    chosenFile.clear();
    QMetaObject::invokeMethod(tile.exportAction, "trigger");
    EXPECT_EQ(lastSuggestion, folder + "/Sky");
    EXPECT_EQ(firstRecentPath(store->openSaveDialogs.openSaveAuxLast), folder);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // Chosen without a suffix: both the file on disk and the recent path must carry the completed
    // name.
    chosenFile = folder + "/skyMask";
    tile.exportAction->trigger();
    const QString written = folder + "/skyMask.png";
    EXPECT_EQ(firstRecentPath(store->openSaveDialogs.openSaveAuxLast), written);
    QImage image(written);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(64, 48));
    for (QPoint p : {QPoint(0, 0), QPoint(10, 5), QPoint(63, 47)}) {
        const QColor c = image.pixelColor(p);
        // The expected value wraps just as the gradient does, so the corner (63, 47) must read 43.
        // Equal channels and full alpha show that the mask is exported as opaque grey.
        EXPECT_EQ(c.red(), uint8_t(p.x() * 4 + p.y()));
        EXPECT_EQ(c.green(), c.red());
        EXPECT_EQ(c.alpha(), 255);
    }
}

TEST_F(layerItemTest, ImportSameSmallerAndBroken)
{
    layerItem tile(nullptr, project.get(), 1, "Sky");
    QSignalSpy imported(&tile, &layerItem::itemImported);
    const QString folder = root + "/import";
    QDir().mkpath(folder);

    // Same size: taken as it is, smaller levels rebuilt, no message.
    QImage same(64, 48, QImage::Format_Grayscale8);
    // Values fall from 255 to 192 along each row, which differs from the fixture's gradient, so a
    // mask left unchanged would be noticed.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            same.scanLine(y)[x] = uint8_t(255 - x);
    ASSERT_TRUE(same.save(folder + "/same.png"));
    chosenFile = folder + "/same.png";
    tile.importAction->trigger();
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(imported.count(), 1);
    EXPECT_EQ(maskAt(project->images.layerMasks[1], 10, 3), 245);
    // Pixel 5 in the first row of the half-size level corresponds to x = 10 in level 0, so 245 is
    // expected.
    EXPECT_EQ(project->images.layerMasks[1].levels[1].ucData[5], 255 - 10) << "level 1 rebuilt from the new mask";
    EXPECT_EQ(firstRecentPath(store->openSaveDialogs.openSaveAuxLast), folder + "/same.png");

    // Smaller: the warning, then scaled up to the mask's size.
    QImage small(32, 24, QImage::Format_Grayscale8);
    // A uniform picture stays at 200 whatever way it is scaled, so the check does not depend on
    // the interpolation. The far corner (63, 47) shows that the whole mask was covered.
    small.fill(200);
    ASSERT_TRUE(small.save(folder + "/small.png"));
    chosenFile = folder + "/small.png";
    tile.importAction->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].id, "{508BC4DB-5EFF-425E-8407-291CD2878CB9}");
    EXPECT_EQ(messages[0].type, int(mbWarning));
    EXPECT_EQ(messages[0].text,
              "The imported layer's size does not match current image size. The layer will be rescaled.");
    EXPECT_EQ(imported.count(), 2);
    EXPECT_EQ(project->images.layerMasks[1].levels[0].width, 64);
    EXPECT_EQ(maskAt(project->images.layerMasks[1], 63, 47), 200);

    // A truncated file: the error, the mask as it was, nothing reported.
    QFile whole(folder + "/same.png");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile broken(folder + "/broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes. Forty bytes therefore still look
    // like a PNG but hold no pixel data, and decoding fails.
    broken.write(bytes.left(40));
    // Closing flushes the buffered bytes, so the import finds them on disk.
    broken.close();
    messages.clear();
    chosenFile = folder + "/broken.png";
    tile.importAction->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].type, int(mbError));
    EXPECT_EQ(messages[0].text, "Failed to import layer.");
    EXPECT_EQ(imported.count(), 2);
    // Still the 200 from the import before, so the failed one did not touch the mask.
    EXPECT_EQ(maskAt(project->images.layerMasks[1], 63, 47), 200);

    // Cancelled: nothing at all, not even the recent list.
    messages.clear();
    chosenFile.clear();
    tile.importAction->trigger();
    EXPECT_TRUE(messages.isEmpty());
    // The failed import had already put its file at the front of the recent paths; cancelling
    // leaves that entry there.
    EXPECT_EQ(firstRecentPath(store->openSaveDialogs.openSaveAuxLast), folder + "/broken.png");
}

TEST_F(layerItemTest, ClipboardCopyAndPaste)
{
    layerItem withMask(nullptr, project.get(), 1, "Sky");
    layerItem withoutMask(nullptr, project.get(), 2, "Ground");
    QClipboard *clipboard = QApplication::clipboard();

    // The menu updates its copy and paste actions as it is about to show. Emitting the signal by
    // hand runs that update without opening a popup. Layer 2 has no mask here, so there is nothing
    // to copy.
    emit withoutMask.menu->aboutToShow();
    EXPECT_FALSE(withoutMask.copyAction->isEnabled());
    EXPECT_FALSE(withoutMask.pasteAction->isEnabled());

    clipboard->setText("just text");
    emit withMask.menu->aboutToShow();
    EXPECT_TRUE(withMask.copyAction->isEnabled());
    // Text alone does not count as something to paste, although the clipboard is not empty.
    EXPECT_FALSE(withMask.pasteAction->isEnabled());

    withMask.copyAction->trigger();
    const QImage copied = clipboard->image();
    ASSERT_EQ(copied.size(), QSize(64, 48));
    for (QPoint p : {QPoint(0, 0), QPoint(20, 7), QPoint(63, 47)}) {
        const QRgb c = copied.pixel(p);
        EXPECT_EQ(qRed(c), uint8_t(p.x() * 4 + p.y()));
        EXPECT_EQ(qGreen(c), qRed(c));
        EXPECT_EQ(qBlue(c), qRed(c));
        EXPECT_EQ(qAlpha(c), 255);
    }
    emit withMask.menu->aboutToShow();
    EXPECT_TRUE(withMask.pasteAction->isEnabled());

    // Pasting into another layer's mask of the same size copies it exactly.
    ASSERT_TRUE(project->images.layerMasks[3].makePyramid(64, 48, 3, 1, 1));
    layerItem target(nullptr, project.get(), 3, "Copy");
    QSignalSpy imported(&target, &layerItem::itemImported);
    target.pasteAction->trigger();
    EXPECT_EQ(imported.count(), 1);
    EXPECT_TRUE(messages.isEmpty());
    // Samples 7 rows and 8 columns, including the last column, x = 63.
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 9)
            ASSERT_EQ(maskAt(project->images.layerMasks[3], x, y), maskAt(project->images.layerMasks[1], x, y));

    // An empty clipboard pastes nothing.
    clipboard->clear();
    // Triggered without aboutToShow, so the action has not been disabled and the paste itself has
    // to cope with an empty clipboard.
    target.pasteAction->trigger();
    EXPECT_EQ(imported.count(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(layerItemTest, RenameShowsNameBeforeSignal)
{
    layerItem tile(nullptr, project.get(), 2, "Layer 2");
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QString labelDuringSignal;
    // Runs while the signal is being emitted and records the label at that moment. The new name
    // must already be shown, since a receiver may read the tile.
    QObject::connect(&tile, &layerItem::itemRenamed, [&](int, QString) { labelDuringSignal = tile.nameLabel->text(); });
    QSignalSpy renamed(&tile, &layerItem::itemRenamed);
    tile.renameAction->trigger();
    EXPECT_TRUE(tile.nameEditor->isVisible());
    tile.nameEditor->setText("Sky mask");
    // Emitted by hand in place of pressing Enter or moving the focus away.
    emit tile.nameEditor->editingFinished();
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), "Sky mask");
    EXPECT_EQ(labelDuringSignal, "Sky mask");

    tile.enterRenameMode();
    tile.nameEditor->clear();
    // An empty name is refused: no signal is sent, and the editor gets the previous name back.
    emit tile.nameEditor->editingFinished();
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(tile.nameEditor->text(), "Sky mask");
}

TEST_F(layerItemTest, HoverFadeReverses)
{
    layerItem tile(nullptr, project.get(), 2, "Layer 2");
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QPropertyAnimation *fade = tile.fadeAnimation;
    // A new tile fades in from the faint end once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Stopped; }, 30000));
    EXPECT_NEAR(tile.opacityEffect->opacity(), 1.0, 1e-6);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.opacitySlider->isVisible());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->direction(), QAbstractAnimation::Forward);
    // Halfway through the fade, whatever the machine's pace: the animation's clock is set there, and
    // the pointer leaves before the event loop moves it on.
    fade->pause();
    fade->setCurrentTime(fade->duration() / 2);
    fade->resume();
    const double midway = tile.opacityEffect->opacity();
    // The opacity must be clear of both ends of the fade; otherwise the comparison after the
    // reversal could not tell a continued fade from a restarted one.
    EXPECT_LT(midway, 0.98);
    EXPECT_GT(midway, 0.22);
    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.opacitySlider->isVisible());
    EXPECT_EQ(fade->direction(), QAbstractAnimation::Backward);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    // Reversing keeps the animation's current time. A restart would jump to one end, and the tile
    // would flicker.
    EXPECT_EQ(fade->currentTime(), fade->duration() / 2) << "continues from where the fade was";
    EXPECT_NEAR(tile.opacityEffect->opacity(), midway, 1e-6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Stopped; }, 30000));
    // Run backward, the animation ends at time 0, where the tile is fully opaque again.
    EXPECT_NEAR(tile.opacityEffect->opacity(), 1.0, 1e-6);
}

TEST_F(layerItemTest, PicturesSelectedAndNot)
{
    QImage maskPicture(400, 300, QImage::Format_RGB32);
    maskPicture.fill(QColor(230, 230, 230));
    layerItem plain(nullptr, project.get(), 1, "Sky");
    layerItem selected(nullptr, project.get(), 2, "Ground");
    for (layerItem *tile : {&plain, &selected}) {
        tile->setFixedSize(130, 140);
        // The picture and its size are set directly on the tile, so the look does not depend on a
        // mask in the project.
        tile->shownImage = maskPicture;
        tile->thumbnailWidth = 400;
        tile->thumbnailHeight = 300;
        tile->fitThumbnail();
        tile->thumbnailDirty = true;
    }
    selected.setProperty("imageItemSelected", true);
    selected.resizeEvent(nullptr);
    // A style sheet evaluates a dynamic property when the widget is polished, so it is polished
    // again after the property has changed.
    selected.style()->unpolish(&selected);
    selected.style()->polish(&selected);
    plain.show();
    selected.show();
    // The thumbnails settle at full opacity: each tile's opening fade has run to its end.
    for (layerItem *tile : {&plain, &selected}) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tile));
        ASSERT_TRUE(
            QTest::qWaitFor([tile] { return tile->fadeAnimation->state() == QAbstractAnimation::Stopped; }, 30000));
        EXPECT_NEAR(tile->opacityEffect->opacity(), 1.0, 1e-6);
    }
    const QImage a = grabTile(&plain, "layerTile.png");
    const QImage b = grabTile(&selected, "layerTileSelected.png");
    EXPECT_EQ(countPixels(a, a.rect(), isBandGreen), 0);
    // Two strips five rows high, kept one pixel off the outer edge and five off the sides. In a
    // 130 x 140 picture the lower one covers 120 x 5 = 600 pixels, of which more than 450 must be
    // green.
    const QRect bottom(5, b.height() - 6, b.width() - 10, 5), top(5, 1, b.width() - 10, 5);
    EXPECT_GT(countPixels(b, bottom, isBandGreen), bottom.width() * bottom.height() * 3 / 4);
    EXPECT_EQ(countPixels(b, top, isBandGreen), 0);
    const QRect thumb = selected.thumbnailLabel->geometry();
    EXPECT_EQ(thumb.width(), 96);
    // Two pixels are left out along each edge. For a 96 x 72 label that leaves 92 x 68 = 6256
    // pixels, and more than 5630 must be light; the picture's grey of 230 lies well above the
    // threshold.
    EXPECT_GT(countPixels(b, thumb.adjusted(2, 2, -2, -2), [](QColor c) { return c.lightness() > 200; }),
              (thumb.width() - 4) * (thumb.height() - 4) * 9 / 10);
}
