// The batch window's widgets: the task tiles, their container's selection and drops, the list
// editing, the thumbnail worker, the preset list and the two small dialogs, on a real window built
// with the program's settings store and project.
#include "engine/core/recentPaths.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"
#include "tests/batch/batchWindowFixture.h"

#include <QFile>
#include <QHeaderView>
#include <QProgressBar>

// Each row replays its clicks on a new container of eight tiles, so no selection or anchor carries
// over from the row before. Three results are compared: the set of selected ids, the anchor that a
// later Shift-click would start from, and the number of selectionChanged signals.
TEST_F(batchWindowTest, containerSelectsByPlainCtrlAndShiftClicks)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    struct click_t {
        int id;
        Qt::KeyboardModifiers modifiers;
    };
    // Traced for the first row: a plain click on 2 selects {2}, Ctrl on 7 adds it and moves the
    // anchor to 7, and Shift on 5 adds the range 5 to 7, giving {2, 5, 6, 7}. In the third row the
    // second click takes tile 2 out and resets the anchor to 0, so Shift on 4 selects 0 to 4.
    const struct {
        const char *what;
        QList<click_t> clicks;
        std::set<int> selected;
        // The anchor after the last click. A Shift-click leaves it where it was, so it stays 7 in
        // the first row, and a click on an unknown id does not move it either, so it stays 1 in
        // the last.
        int anchor;
    } cases[] = {
        {"plain, ctrl, then shift back from the anchor", {{2, none}, {7, ctrl}, {5, shift}}, {2, 5, 6, 7}, 7},
        {"shift without a click starts at 0", {{3, shift}}, {0, 1, 2, 3}, 0},
        {"ctrl on a selected tile clears the anchor", {{2, none}, {2, ctrl}, {4, shift}}, {0, 1, 2, 3, 4}, 0},
        {"ctrl+shift is a plain click", {{1, none}, {6, ctrl | shift}}, {6}, 6},
        {"plain click on an unknown id unselects all", {{1, none}, {42, none}}, {}, 1},
    };
    for (const auto &c : cases) {
        listContainer container;
        QList<batchTaskItem *> tiles;
        for (int id = 0; id < 8; ++id) {
            auto *tile =
                new batchTaskItem(nullptr, id, records({QString("/x/%1.jpg").arg(id)}), QString(), "t", 40, &container);
            // Position and id are the same number here, which makes the ranges easy to read. They
            // are separate things: further down a tile with id 3 is inserted at position 0.
            container.insertItem(id, tile);
        }
        // The spy is attached after the tiles are in, so signals sent while the container is
        // filled cannot disturb the count of one signal per click.
        QSignalSpy changed(&container, &listContainer::selectionChanged);
        for (const click_t &click : c.clicks)
            container.selectItemWith(click.id, click.modifiers);
        std::set<int> selected;
        for (batchTaskItem *tile : container.selectedItems())
            selected.insert(tile->id);
        EXPECT_EQ(selected, c.selected) << c.what;
        EXPECT_EQ(container.selectionAnchor, c.anchor) << c.what;
        // A click sends exactly one signal however many tiles it changes. A Shift-click that
        // selects four tiles counts once, and so does the click on the unknown id 42 that empties
        // the selection.
        EXPECT_EQ(changed.count(), c.clicks.size()) << c.what;
    }

    // selectAll above every id: nothing selected, one signal.
    listContainer container;
    auto *tile = new batchTaskItem(nullptr, 3, records({"/x/a.jpg"}), QString(), "t", 40, &container);
    container.insertItem(0, tile);
    QSignalSpy changed(&container, &listContainer::selectionChanged);
    container.selectAll(99);
    EXPECT_TRUE(container.selectedItems().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    // A tile inserted again (a move) still toggles once on a Ctrl-click.
    container.takeItem(tile);
    // Taking a tile out and inserting it again runs the container's connecting code a second time
    // for the same tile. The emissions below go through the tile's own signal, because a call to
    // selectItemWith would pass the connection by.
    container.insertItem(0, tile);
    container.selectItemWith(3, Qt::NoModifier);
    ASSERT_TRUE(tile->isSelected());
    emit tile->itemSelected(3); // what a click sends; the connection must exist once
    EXPECT_TRUE(tile->isSelected()) << "a plain click twice keeps the tile selected";
    // One disconnect call breaks all connections between this signal and this slot, duplicates
    // included. After it, an emission with the unknown id 99 must reach nobody: if it still
    // arrived, the container would unselect everything, as the last row of the table shows, and
    // the tile would lose its selection.
    QObject::disconnect(tile, &batchTaskItem::itemSelected, &container, &listContainer::selectItem);
    emit tile->itemSelected(99);
    EXPECT_TRUE(tile->isSelected()) << "a second connection survived the re-insertion";
}

TEST_F(batchWindowTest, dragEnterAcceptsOneFolderOrOnlyFiles)
{
    const QString folder = root + "/photos", other = root + "/more";
    QDir().mkpath(folder);
    QDir().mkpath(other);
    const QString a = makeJpeg(folder + "/a.jpg"), b = makeJpeg(folder + "/b.jpg"), c = makeJpeg(folder + "/c.jpg");
    // Local paths become file: addresses, the form a file manager drops. The web address in the
    // table is built directly, so it stays an address with no local file behind it.
    const auto url = [](const QString &p) { return QUrl::fromLocalFile(p); };
    const struct {
        const char *what;
        QList<QUrl> urls;
        bool accepted;
    } cases[] = {
        {"one folder", {url(folder)}, true},
        {"three files", {url(a), url(b), url(c)}, true},
        {"two folders", {url(folder), url(other)}, false},
        {"a folder and a file", {url(folder), url(a)}, false},
        {"a missing file", {url(a), url(root + "/gone.jpg")}, false},
        {"a web address", {QUrl("https://example.org/a.jpg")}, false},
        {"no addresses", {}, false},
    };
    listContainer container;
    for (const auto &c : cases) {
        // The event keeps only a pointer to the mime data, so the data is declared first and lives
        // until the event has been handled.
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event starts out refused, with no drop action. A true result can then come only from
        // the container's own handling, not from the state the event was built with.
        enter.setDropAction(Qt::IgnoreAction);
        enter.ignore();
        QApplication::sendEvent(&container, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.what;
    }
}

TEST_F(batchWindowTest, tileShowsNamesThumbnailLabelsAndRefusesBadNames)
{
    // Switched on before the tiles are made, since with thumbnails off a tile keeps its labels out
    // of its row.
    store->batch.generateThumbnails = true;
    batchTaskItem three(nullptr, 1, records({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}), QString(), "three", 60);
    EXPECT_EQ(three.fileNamesLabel->text(), "a.jpg  |  b.jpg  |  c.jpg");
    EXPECT_EQ(three.thumbLabels.size(), 3);
    // JPEG tasks take no calibration frames, so the tile has neither the label nor the menu entry,
    // and both pointers are null. Code that uses them has to check first; setDarkFrame on such a
    // tile must do nothing, which the next two lines test.
    EXPECT_EQ(three.darkFrameLabel, nullptr);
    EXPECT_EQ(three.darkFrameAction, nullptr);
    three.setDarkFrame("/p/dark.nef");
    EXPECT_TRUE(three.darkFrame.isEmpty()) << "a JPEG task keeps no frame";

    // One RAW file with three sub-images. The name is shown once with the count behind it, while
    // the thumbnails are counted per sub-image and not per file.
    batchTaskItem raw(nullptr, 2, records({"/p/shot.nef"}, 3), QString(), "raw", 60);
    EXPECT_EQ(raw.fileNamesLabel->text(), "shot.nef (x3)");
    EXPECT_EQ(raw.thumbLabels.size(), 3) << "one label per sub-image";

    // Derived names that are not valid file names fall back to task_<id>.
    store->savingResult.defaultOutputFileName = "CON";
    // An empty name makes the tile derive one from the default output name. \"CON\" is a reserved
    // device name on Windows and therefore refused, so the id gives the name: task_7.
    EXPECT_EQ(batchTaskItem(nullptr, 7, records({"/p/a.jpg"}), QString(), QString(), 60).name(), "task_7");
    // A name handed to the constructor is checked too. 129 characters are one too many, and the
    // whole name is replaced by task_8 instead of being cut, unlike text typed in the rename field
    // further down, which is cut to 128.
    EXPECT_EQ(batchTaskItem(nullptr, 8, records({"/p/a.jpg"}), QString(), QString(129, 'n'), 60).name(), "task_8");
    store->savingResult.defaultOutputFileName = "%C%L_Lumetra%P";
    // The ordinal prefix goes in front of the expanded template. %C%L turns IMG_1 and IMG_2 into
    // IMG_1_2, the first name followed by what differs in the next, and %P adds nothing in this
    // case.
    EXPECT_EQ(batchTaskItem(nullptr, 9, records({"/p/IMG_1.jpg", "/p/IMG_2.jpg"}), "0009_", QString(), 60).name(),
              "0009_IMG_1_2_Lumetra");

    const struct {
        QString typed;
        QString kept;
    } renames[] = {{"", "three"},
                   {"CON", "three"},
                   {"a:b", "three"},
                   {QString(129, 'x'), QString(128, 'x')},
                   {"good name", "good name"}};
    for (const auto &r : renames) {
        // The name is set back before each row, because a refused entry keeps the previous name.
        // Without this the result of one row would become the starting point of the next.
        three.setName("three");
        three.enterRenameMode();
        EXPECT_TRUE(three.nameLabel->isHidden());
        three.nameEditor->setText(r.typed);
        // Leaving the rename mode has to bring the label back whether the typed name was taken or
        // refused; the check after it covers both.
        three.renameItem();
        EXPECT_EQ(three.name(), r.kept) << r.typed.toStdString();
        EXPECT_FALSE(three.nameLabel->isHidden());
    }
}

TEST_F(batchWindowTest, rightClickSelectsAloneAndMenuKeysWork)
{
    listContainer container;
    auto *one = new batchTaskItem(nullptr, 0, records({"/p/a.jpg"}), QString(), "one", 40, &container);
    auto *two = new batchTaskItem(nullptr, 1, records({"/p/b.jpg", "/p/c.jpg"}), QString(), "two", 40, &container);
    container.insertItem(0, one);
    container.insertItem(1, two);
    // The other tile is selected first, so the right click on the first tile has to move the
    // selection and not merely add to it or leave it alone.
    container.selectItemWith(1, Qt::NoModifier);
    container.resize(400, 300);
    container.show();

    // The menu opens on the release of the right button. The event therefore names the right
    // button as its cause while no button is held any more.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(5, 5), one->mapToGlobal(QPoint(5, 5)), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(one, &right);
    EXPECT_EQ(container.selectedItems(), QList<batchTaskItem *>{one}) << "selected alone before the menu opens";
    EXPECT_FALSE(one->splitAction->isEnabled()) << "one photo: nothing to split";
    // The first menu is closed before the second tile gets its click, so that the two popups are
    // not open together.
    one->contextMenu->close();
    QApplication::sendEvent(two, &right);
    EXPECT_TRUE(two->splitAction->isEnabled());

    // Keys typed into the open menu trigger its entries, after the menu has closed.
    QSignalSpy split(two, &batchTaskItem::splitItem), combine(two, &batchTaskItem::combineSelectedRequested),
        moved(two, &batchTaskItem::moveRequest);
    QTest::keyClick(two->contextMenu, Qt::Key_S);
    QTest::keyClick(two->contextMenu, Qt::Key_C);
    QTest::keyClick(two->contextMenu, Qt::Key_Up, Qt::AltModifier);
    // The entries act after the menu has closed, so nothing has arrived when the key clicks
    // return. The wait runs the event loop until each of the three signals has come at least once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return split.count() && combine.count() && moved.count(); }, 30000));
    // Whatever is still queued is delivered before the counts are read. A signal sent twice would
    // otherwise arrive after the check for exactly one.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(split.count(), 1);
    EXPECT_EQ(split.first().at(0).toInt(), 1);
    EXPECT_EQ(combine.count(), 1);
    ASSERT_EQ(moved.count(), 1);
    // The second argument of moveRequest is the move mode, the same number that moveSelected
    // takes: 1 is to the top, 2 to the bottom, 3 up and 4 down.
    EXPECT_EQ(moved.first().at(1).toInt(), 3) << "Alt+Up moves up";
    EXPECT_FALSE(two->contextMenu->isVisible());
}

TEST_F(batchWindowTest, moveSplitDuplicateAndCombineKeepTheOrder)
{
    makeWindow();
    // Selected tasks are moved one at a time, and the result depends on where the walk begins.
    // Going up starts at the front: A cannot move, then B passes A, giving B, A, C. Going down
    // starts at the end: C cannot move, then B passes C, giving A, C, B.
    const struct {
        const char *what;
        QStringList selected;
        int mode;
        QStringList expected;
    } moves[] = {
        {"first up: no change", {"A"}, 3, {"A", "B", "C"}},
        {"last down: no change", {"C"}, 4, {"A", "B", "C"}},
        {"first two up", {"A", "B"}, 3, {"B", "A", "C"}},
        {"last two down", {"B", "C"}, 4, {"A", "C", "B"}},
        {"block to the top reverses", {"B", "C"}, 1, {"C", "B", "A"}},
        {"block to the bottom reverses", {"A", "B"}, 2, {"C", "B", "A"}},
        {"unknown mode", {"A"}, 9, {"A", "B", "C"}},
    };
    for (const auto &m : moves) {
        window->clearList(true);
        addTasks({"A", "B", "C"});
        select(m.selected);
        // Moving to the top puts B first and then C before it, so B, C becomes C, B. Moving to the
        // bottom walks from the end: B goes last and then A behind it, which leaves C, B, A. A
        // change in the direction of the walk shows up in these rows.
        window->moveSelected(m.mode);
        EXPECT_EQ(order(), m.expected) << m.what;
    }
    // One task by id; an unknown id changes nothing.
    window->clearList(true);
    addTasks({"A", "B", "C"});
    window->move(window->taskItems.at(2)->id, 1);
    EXPECT_EQ(order(), QStringList({"C", "A", "B"}));
    // Ids can outlive their tasks, for example in a request that arrives late, so an id that is
    // not in the list must leave the order as it is.
    window->move(12345, 1);
    EXPECT_EQ(order(), QStringList({"C", "A", "B"}));

    // Split: one task per photo, in reverse photo order, where the task stood.
    window->clearList(true);
    addTasks({"A"});
    addTasks({"S"}, 3);
    addTasks({"B"});
    // The photos of the test tasks are named after the task and their position, so S holds S0, S1
    // and S2. Its three new tasks take the place between A and B, the last photo first.
    window->splitThis(window->taskItems.at(1)->id);
    QStringList files;
    for (batchTaskItem *item : window->taskItems)
        files << QFileInfo(item->photoPaths().join(",")).fileName();
    EXPECT_EQ(files, QStringList({"A0.jpg", "S2.jpg", "S1.jpg", "S0.jpg", "B0.jpg"}));
    const int before = window->taskItems.size();
    window->splitThis(window->taskItems.at(0)->id);
    EXPECT_EQ(window->taskItems.size(), before) << "a one-photo task stays";

    // Splitting two selected tasks puts each one's parts where it stood.
    window->clearList(true);
    addTasks({"P", "Q"}, 2);
    addTasks({"R"});
    select({"P", "Q"});
    // Splitting P changes the position of Q, because one task became two. The expected list shows
    // that the parts of Q still land where Q stood and not inside the parts of P.
    window->splitSelected();
    files.clear();
    for (batchTaskItem *item : window->taskItems)
        files << QFileInfo(item->photoPaths().first()).fileName();
    EXPECT_EQ(files, QStringList({"P1.jpg", "P0.jpg", "Q1.jpg", "Q0.jpg", "R0.jpg"}));

    // Duplicate: the copy comes before, with a new name and no frames.
    window->clearList(true);
    addTasks({"A", "B"});
    // The copy is inserted at the position of the original, which moves one place down. After
    // duplicating B at position 1 the copy is at 1 and the original at 2.
    window->duplicateThis(window->taskItems.at(1)->id);
    ASSERT_EQ(window->taskItems.size(), 3);
    EXPECT_EQ(window->taskItems.at(1)->photoPaths(), window->taskItems.at(2)->photoPaths());
    // The name is derived again from the first photo, B0.jpg, and the default template. Copying
    // the name would have left two tasks called B.
    EXPECT_EQ(window->taskItems.at(1)->name(), "B0_Lumetra") << "a new task's default name";
    EXPECT_EQ(window->taskItems.at(2)->name(), "B");
}

TEST_F(batchWindowTest, combineJoinsInOrderAndRefusesTooManyImages)
{
    makeWindow();
    QStringList three, four;
    for (int i = 0; i < 3; ++i)
        three << makeJpeg(root + QString("/t%1.jpg").arg(i));
    for (int i = 0; i < 4; ++i)
        four << makeJpeg(root + QString("/f%1.jpg").arg(i));
    addTasks({"X"});
    window->insertNewTask(1, records(three), "three");
    window->insertNewTask(2, records(four), "four");
    select({"three", "four"});
    // The combined task is made as the creator makes tasks: with the ordinal prefix when it is
    // asked for, and the list scrolls to it.
    window->creator->ordinalPrefix->setChecked(true);
    // The id is read before the call, since the combined task takes the next free one. It serves
    // twice below: as the id expected of the task and as the number in its four-digit prefix.
    const int id = window->nextTaskId;
    QSignalSpy updated(window.get(), &batch::taskListUpdated);
    window->combineSelected();
    ASSERT_EQ(window->taskItems.size(), 2);
    // The photos follow the order of the tasks in the list, and the new task stands where the
    // first of the combined ones stood, behind the unselected X.
    EXPECT_EQ(window->taskItems.at(1)->photoPaths(), three + four);
    EXPECT_EQ(window->taskItems.at(1)->id, id);
    EXPECT_TRUE(window->taskItems.at(1)->name().startsWith(QString::asprintf("%04d_", id)))
        << window->taskItems.at(1)->name().toStdString();
    EXPECT_EQ(window->taskContainer->selectedItems(), QList<batchTaskItem *>{window->taskItems.at(1)});
    // One signal for the whole operation, carrying the new task. This must stop the test if it
    // fails, because the next line reads the first entry of the spy.
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.first().first().value<batchTaskItem *>(), window->taskItems.at(1));
    window->creator->ordinalPrefix->setChecked(false);

    window->clearList(true);
    QStringList many;
    for (int i = 0; i < 201; ++i)
        many << makeJpeg(root + QString("/m%1.jpg").arg(i), 8, 8);
    // 100 and 101 photos can each be a task of their own, but together they make 201 and are
    // refused. The pictures are 8 by 8 pixels to keep the making of 201 files short.
    window->insertNewTask(0, records(many.mid(0, 100)), "first");
    window->insertNewTask(1, records(many.mid(100)), "second");
    select({"first", "second"});
    // Earlier messages are dropped, so the one found below can only come from this attempt to
    // combine.
    messages.clear();
    window->combineSelected();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, "Too many images!");
    EXPECT_EQ(order(), QStringList({"first", "second"})) << "the tasks stay";
}

TEST_F(batchWindowTest, thumbnailWorkerSurvivesRemovalAndStopsPromptly)
{
    store->batch.generateThumbnails = true;
    makeWindow();
    window->thumbSizeSlider->setValue(60);
    QStringList photos;
    // The photos are large so that reading one takes noticeable time, which leaves the worker busy
    // while tasks are removed and added. Their 4:3 shape gives the width checked later: 60 pixels
    // high makes 80 wide.
    for (int i = 0; i < 50; ++i)
        photos << makeJpeg(root + QString("/w%1.jpg").arg(i), 2400, 1800);
    for (int i = 0; i < 50; ++i)
        window->insertNewTask(i, records({photos.at(i)}), QString("w%1").arg(i));
    for (batchTaskItem *item : window->taskItems)
        EXPECT_EQ(item->lastThumbWidth, item->lastThumbHeight) << "square before the first thumbnail";

    // Remove every other task while the worker is reading; new tasks take the freed memory.
    window->startThumbnailWorker();
    // At least one thumbnail must have arrived before the removal. This proves that the worker is
    // running, so the tasks are not taken away before it has begun.
    ASSERT_TRUE(waitFor([&] { return thumbsDone(window.get()) >= 1; }));
    QStringList everyOther;
    // The even numbers w0, w2 up to w48 make 25 names, so 25 of the 50 tasks remain and the ten
    // added next bring the list to 35.
    for (int i = 0; i < 50; i += 2)
        everyOther << QString("w%1").arg(i);
    select(everyOther);
    window->removeSelected();
    ASSERT_EQ(window->taskItems.size(), 25);
    for (int i = 0; i < 10; ++i)
        window->insertNewTask(0, records({photos.at(i)}), QString("n%1").arg(i));
    // As every way of adding tasks does. With the worker still reading this starts nothing, and
    // the new tiles wait for its end; on a loaded machine the worker may have read every tile
    // before the removal, and then this is what reads the new ones.
    window->startThumbnailWorker();
    // A null worker pointer marks the end of the work. The wait runs the event loop, through which
    // the finished thumbnails reach their tiles.
    ASSERT_TRUE(waitFor([&] { return !window->thumbsWorker; }, 60000));
    // The one tile in hand at the stop stays taken without its thumbnail; every other one has it,
    // also the tiles added while the worker was reading.
    EXPECT_GE(thumbsDone(window.get()), 34) << "the new worker left tiles out";
    for (batchTaskItem *item : window->taskItems)
        if (item->name().startsWith('n'))
            EXPECT_EQ(item->thumbsSet, 1) << item->name().toStdString() << " came while the worker read";
    for (batchTaskItem *item : window->taskItems) {
        // These tasks have one photo each, so a tile can receive one thumbnail at most. A count of
        // two would mean that a picture meant for a removed task was delivered here.
        EXPECT_LE(item->thumbsSet, 1) << item->name().toStdString() << " got a thumbnail of another task";
        if (item->thumbsSet == 1) {
            EXPECT_EQ(item->thumbLabels.first()->height(), 60);
            EXPECT_EQ(item->thumbLabels.first()->width(), 80) << "4:3 photo at 60 pixels";
        }
    }

    // Stopping with fifty fresh tiles to read returns after the thumbnail at hand.
    window->clearList(true);
    for (int i = 0; i < 50; ++i)
        window->insertNewTask(i, records({photos.at(i)}), QString("s%1").arg(i));
    window->startThumbnailWorker();
    // The first tile is marked as requested when the worker takes it. Waiting for the mark makes
    // sure the stop meets a worker that has begun, while most of the tiles are still unread.
    ASSERT_TRUE(waitFor([&] { return window->taskItems.first()->thumbsRequested; }));
    window->stopThumbnailWorker();
    // stopThumbnailWorker returns only after the worker has ended, so the pointer is null at once,
    // with no event loop run in between.
    EXPECT_EQ(window->thumbsWorker, nullptr);
    // Each tile holds one photo, so the sum of the counters is the number of tiles that got their
    // thumbnail. Fewer than 50 shows that the stop cut the work short.
    int done = 0;
    for (batchTaskItem *item : window->taskItems)
        done += item->thumbsSet;
    EXPECT_LT(done, 50) << "the worker went on after the stop";

    // The slider keeps each tile's last ratio; a tile without a thumbnail stays square.
    window->thumbSizeSlider->setValue(120);
    for (batchTaskItem *item : window->taskItems) {
        const QSize size = item->thumbLabels.first()->size();
        // At 120 pixels a 4:3 thumbnail becomes 120 * 4 / 3 = 160 wide. A tile that the stopped
        // worker never reached has no ratio to keep and becomes 120 by 120.
        EXPECT_EQ(size, item->thumbsSet ? QSize(160, 120) : QSize(120, 120));
    }
}

TEST_F(batchWindowTest, aThumbnailOfARemovedTaskReachesNoOtherTask)
{
    // No worker may run here: the late delivery is made by hand, and a real thumbnail would change
    // the counter under test. The photos need not exist either, since nobody reads them.
    store->batch.generateThumbnails = false;
    makeWindow();
    batchTaskItem *old = window->insertNewTask(0, records({root + "/a.jpg"}), "old");
    const int oldId = old->id;
    window->clearList(true);
    batchTaskItem *fresh = window->insertNewTask(0, records({root + "/b.jpg"}), "fresh");
    // Clearing the list must not start the ids again, or the new task would inherit the id of the
    // old one and accept its late pictures.
    ASSERT_NE(fresh->id, oldId);
    auto *late = new QImage(40, 30, QImage::Format_ARGB32);
    late->fill(Qt::red);
    // The slot is called by its name, as a queued delivery would find it. invokeMethod returns
    // false if the name or an argument type no longer matches, so a renamed slot fails here
    // instead of leaving the test with nothing to check. Both sides are on the same thread, so the
    // call has finished when it returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "generateThumbsFinishedSingle", Q_ARG(int, 0), Q_ARG(int, 0),
                                          Q_ARG(int, oldId), Q_ARG(QImage *, late), Q_ARG(bool, true)));
    // The new task stands at position 0, just where the removed one stood. A lookup by position
    // would find it; the lookup must go by id and find nothing.
    EXPECT_EQ(fresh->thumbsSet, 0) << "delivered to the task that took the removed one's place";

    // A thumbnail that could not be read leaves a square empty label of the slider's height.
    window->thumbSizeSlider->setValue(70);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "generateThumbsFinishedSingle", Q_ARG(int, 0), Q_ARG(int, 0),
                                          Q_ARG(int, fresh->id), Q_ARG(QImage *, new QImage()), Q_ARG(bool, false)));
    // A failed read still counts as delivered, so the tile is finished and not left waiting for a
    // picture.
    EXPECT_EQ(fresh->thumbsSet, 1);
    EXPECT_EQ(fresh->thumbLabels.first()->size(), QSize(70, 70));
    // The label may have no pixmap at all or an empty one; both show nothing, and the test accepts
    // either.
    EXPECT_TRUE(fresh->thumbLabels.first()->pixmap() == nullptr || fresh->thumbLabels.first()->pixmap()->isNull());

    // With thumbnails off no worker starts and the tile's labels stay out of its row.
    window->startThumbnailWorker();
    EXPECT_EQ(window->thumbsWorker, nullptr);
    // indexOf gives -1 for a widget that is not in the layout. The labels exist even with
    // thumbnails off, which is why their sizes could be checked above.
    EXPECT_EQ(fresh->thumbRow->indexOf(fresh->thumbLabels.first()), -1);
}

TEST_F(batchWindowTest, cancelledFrameDialogClearsTheFramesOfCalibratableTasks)
{
    REQUIRE_SAMPLE("fits/eso_midas_dss_test1_int16.fits");
    makeWindow();
    const QString fits = samplePath("fits/eso_midas_dss_test1_int16.fits");
    batchTaskItem *astro = window->insertNewTask(0, records({fits}), "astro");
    batchTaskItem *jpeg = window->insertNewTask(1, records({makeJpeg(root + "/a.jpg")}), "jpeg");
    ASSERT_TRUE(astro->acceptsCalibration);
    ASSERT_NE(astro->darkFrameAction, nullptr) << "the menu offers frames for FITS";
    select({"astro", "jpeg"});
    // One answer for each time the dialog opens: first a chosen file, then an empty string that
    // stands for a cancel.
    QStringList answers = {root + "/dark.fits", QString()};
    QString startFolder;
    // The hook takes the place of the file dialog, so no window waits for a user. It refers to
    // local variables of this test and may therefore be called only while the test body is
    // running.
    batch::fileDialogHook() = [&](bool, const QString &folder) {
        startFolder = folder;
        const QString answer = answers.takeFirst();
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    };
    window->assignDarkFrame();
    // The dialog starts in the folder of the photos of the task that takes frames, and the JPEG
    // task in the same selection has no influence on it.
    EXPECT_EQ(startFolder, QFileInfo(fits).absolutePath());
    EXPECT_EQ(astro->darkFrame, root + "/dark.fits");
    EXPECT_EQ(astro->darkFrameLabel->text(), "Dark frame: dark.fits");
    // The selection holds both tasks, but the frame is given only to the one that accepts
    // calibration. The JPEG task is passed over without a message or an error.
    EXPECT_TRUE(jpeg->darkFrame.isEmpty());
    window->assignDarkFrame();
    EXPECT_TRUE(astro->darkFrame.isEmpty()) << "a cancel clears the frame";
    EXPECT_TRUE(astro->darkFrameLabel->isHidden());
}

TEST_F(batchWindowTest, creatorForDroppedFilesHidesFolderAndFilter)
{
    makeWindow();
    const QStringList files = {makeJpeg(root + "/a.jpg"), makeJpeg(root + "/b.jpg")};
    bool folderShown = true, filterShown = true;
    // The starting values are the opposite of what is expected, and -2 is not the data of any
    // filter entry. If the lambda never ran, the checks after the drop would fail.
    int filter = -2;
    // The lambda has to be queued before the drop, because dropped does not return while the
    // creator is open. It runs from the event loop of the open dialog, notes what is shown and
    // then accepts.
    QTimer::singleShot(0, window.get(), [&] {
        taskCreator *creator = window->creator;
        folderShown = creator->folderRow->isVisible();
        filterShown = creator->filterGroup->isVisible();
        filter = creator->filterCombo->currentData().toInt();
        creator->singleRadio->setChecked(true);
        creator->accept();
    });
    window->dropped(files);
    EXPECT_FALSE(folderShown);
    EXPECT_FALSE(filterShown);
    EXPECT_EQ(filter, -1) << "all files";
    // The drop returns before the tasks are there. They come from a thread of their own, and a
    // null tasksWorker says that the last one has been added.
    ASSERT_TRUE(waitFor([&] { return !window->tasksWorker; }));
    ASSERT_EQ(window->taskItems.size(), 2) << "one task per photo";
    EXPECT_EQ(window->taskItems.at(1)->photoPaths(), QStringList{files.at(1)});
}

// The tasks are made on a thread of their own: the drop returns with the window locked while the
// tasks arrive through its event loop, Break ends the creation early, and the end gives the window
// back.
TEST_F(batchWindowTest, tasksAreMadeOffTheWindowThreadAndBreakEndsTheirCreation)
{
    makeWindow();
    QStringList files;
    // The numbers are padded to three digits, p000 to p199, so the order by name equals the order
    // in the list. The comparison by position further down relies on this.
    for (int i = 0; i < 200; ++i)
        files << makeJpeg(root + QString("/p%1.jpg").arg(i, 3, 10, QChar('0')), 8, 8);
    QTimer::singleShot(0, window.get(), [&] {
        window->creator->singleRadio->setChecked(true);
        window->creator->accept();
    });
    window->dropped(files);
    ASSERT_NE(window->tasksWorker, nullptr) << "the creation still runs when the drop returns";
    EXPECT_TRUE(window->taskItems.isEmpty()) << "tasks arrive through the event loop";
    EXPECT_FALSE(window->closeButton->isEnabled());
    EXPECT_FALSE(window->loadButton->isEnabled()) << "no list is loaded over a creation";
    EXPECT_TRUE(window->addBreakButton->isEnabled());
    // Pressed before the event loop has run again, so no task has reached the list yet and the
    // break comes as early as the window allows.
    window->addBreakButton->click();
    ASSERT_TRUE(waitFor([&] { return !window->tasksWorker; }));
    EXPECT_GE(window->taskItems.size(), 1);
    EXPECT_LT(window->taskItems.size(), 200) << "Break did not end the creation";
    // What was made before the break is an unbroken run from the first file on: task i holds file
    // i, with none skipped or swapped.
    for (int i = 0; i < window->taskItems.size(); ++i)
        EXPECT_EQ(window->taskItems.at(i)->photoPaths(), QStringList{files.at(i)});
    // An early end has to undo the same things as a full one: the buttons work again, the wait
    // cursor is gone, and the progress bar and the Break button are hidden.
    EXPECT_TRUE(window->closeButton->isEnabled());
    EXPECT_TRUE(window->loadButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(window->addProgress->isHidden());
    EXPECT_TRUE(window->addBreakButton->isHidden());
}

// A dropped folder without photos: the creator shows that folder in a locked field, and after "Ok"
// the user is told that nothing was found instead of being left with an unchanged list.
TEST_F(batchWindowTest, droppedFolderWithoutPhotosSaysSo)
{
    makeWindow();
    const QString folder = root + "/notes";
    QDir().mkpath(folder);
    {
        // The inner block closes the file before the folder is dropped. A text file makes the
        // folder non-empty, so the search has something to look at and to reject.
        QFile note(folder + "/readme.txt");
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("no photos here");
    }
    // Starts as true, so the later check for false also proves that the lambda ran and found the
    // field locked.
    bool fieldEnabled = true;
    QString fieldPath;
    QTimer::singleShot(0, window.get(), [&] {
        taskCreator *creator = window->creator;
        fieldEnabled = creator->folderEdit->isEnabled();
        fieldPath = creator->folderEdit->validatedPath(true);
        creator->automaticRadio->setChecked(true);
        creator->accept();
    });
    messages.clear();
    window->dropped({folder});
    EXPECT_FALSE(fieldEnabled) << "the dropped folder can be changed in the creator";
    // The field may show the path with the separators of the platform. Both conversions bring it
    // back to the form in which the test built the folder.
    EXPECT_EQ(QDir::cleanPath(QDir::fromNativeSeparators(fieldPath)), folder);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().type, 3);
    EXPECT_EQ(messages.first().text, "No valid files found.");
    EXPECT_TRUE(window->taskItems.isEmpty());
    EXPECT_FALSE(window->addProgress->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // "Auto create" from the window lets the user choose the folder again.
    bool enabledAgain = false;
    // The lock set by the drop must not stay on the creator, which the window uses again. This
    // time the dialog is rejected, so no creation starts.
    QTimer::singleShot(0, window.get(), [&] {
        enabledAgain = window->creator->folderEdit->isEnabled();
        window->creator->reject();
    });
    window->createList();
    EXPECT_TRUE(enabledAgain);
}

namespace
{
// A file that cannot be opened gives an empty array. The searches for attributes in the text then
// fail one by one and name what is absent.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A fatal assertion leaves only this helper, not the test that called it. The file is closed
    // at the end of the function, so the bytes are on disk before a list is loaded from it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// Saving writes every option of the window; loading a list replaces the tasks, puts its options
// into the window and tells first of missing presets (a warning), then of tasks left out (an
// error).
TEST_F(batchWindowTest, taskListsCarryTheWindowOptionsBothWays)
{
    makeWindow();
    store->savingResult.hdrFormat = 1; // the program's HDR format: Radiance RGBE
    QDir().mkpath(root + "/lists");
    // The output folder has to exist: a list whose folder is gone falls back to saving beside the
    // input, as the old list further down shows.
    QDir().mkpath(root + "/out");
    const QString a = makeJpeg(root + "/a.jpg"), b = makeJpeg(root + "/b.jpg");
    window->insertNewTask(0, records({a, b}), "pair");

    // Every option away from its first value, then saved under a name without the suffix.
    window->saveToCustomRadio->setChecked(true);
    window->outputFolderEdit->lineEdit->setText(root + "/out");
    // Entries are chosen by their data and not by their position, because the data is what the
    // list stores: 6 is JPEG XL and is saved as ToneMappingFormat=\"6\".
    window->formatCombo->setCurrentIndex(window->formatCombo->findData(6));
    window->projectCombo->setCurrentIndex(window->projectCombo->findData(2));
    window->hdrCombo->setCurrentIndex(window->hdrCombo->findData(2));
    window->overwriteRadio->setChecked(true);
    window->skipExistingCheck->setChecked(true);
    window->rawColorSpaceCombo->setCurrentIndex(window->rawColorSpaceCombo->findData(7));
    // This combo carries no data, so its position is the value that goes into the list.
    window->rawWhiteBalanceCombo->setCurrentIndex(1);
    window->rawNoiseGroup->setChecked(true);
    window->waveletSlider->setValue(7);
    window->medianSlider->setValue(3);
    window->rawOtherGroup->setChecked(true);
    window->recoverHighlightsCheck->setChecked(true);
    window->autoBrightnessCheck->setChecked(true);
    window->brightnessSlider->setValue(2.5);
    window->contrastSlider->setValue(1.25);
    window->hdrColorSpaceCombo->setCurrentIndex(window->hdrColorSpaceCombo->findData(6));
    QStringList starts;
    QString answer = root + "/lists/night.txt";
    batch::fileDialogHook() = [&](bool, const QString &start) {
        starts << start;
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    };
    // A recent list in the folder gives the save dialog its starting place. The file itself is
    // never written, so the folder alone decides.
    addRecentPath(store->batch.taskLastPaths, {root + "/lists/older.lmtx"});
    window->saveList();
    const QString list = root + "/lists/night.txt.lmtx";
    ASSERT_TRUE(QFileInfo::exists(list)) << "the suffix is added after .txt";
    EXPECT_EQ(starts, QStringList{root + "/lists"}) << "the folder of the newest list";
    EXPECT_EQ(store->batch.createTaskLastDir, root + "/lists");
    EXPECT_EQ(firstRecentPath(store->batch.taskLastPaths), list);
    const QString text = QString::fromUtf8(fileBytes(list));
    // The attributes are searched as text, so the test pins the names and numbers of the file
    // format and not merely that saving and loading agree with each other. SavePolicy 0 stands for
    // overwriting, and the old list further down uses 1 for renaming.
    for (const char *attribute :
         {"ToneMappingFormat=\"6\"", "ProjectFormat=\"2\"", "HdrFormat=\"2\"", "SavePolicy=\"0\"", "SkipExisting=\"1\"",
          "RawColorSpace=\"7\"", "RawWhiteBalance=\"1\"", "RawNoiseFiltering=\"1\"", "RawNoiseFilteringWavelet=\"7\"",
          "RawNoiseFilteringMedian=\"3\"", "RawOther=\"1\"", "RawRecoverHighlights=\"1\"", "RawAutoBrighten=\"1\"",
          "RawBrightness=\"2.5\"", "RawContrast=\"1.25\"", "HdrColorSpace=\"6\"", "SaveHDR=\"1\""})
        EXPECT_TRUE(text.contains(attribute)) << attribute;
    EXPECT_TRUE(text.contains("SaveToDirectory=\"" + QDir::toNativeSeparators(root + "/out") + "\""));

    // A second window loads it: the same options, the task selected, ids from 0.
    std::unique_ptr<batch> second(new batch(nullptr, project.get()));
    // The second window gets a task and a high next id before the load. Only a load that replaces
    // the list and starts counting again can end with one task of id 0 and a next id of 1.
    second->nextTaskId = 40;
    second->insertNewTask(0, records({a}), "old");
    QSignalSpy updated(second.get(), &batch::taskListUpdated);
    messages.clear();
    second->loadList(list);
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(second->taskItems.size(), 1);
    EXPECT_EQ(second->taskItems.first()->name(), "pair");
    EXPECT_EQ(second->taskItems.first()->id, 0);
    EXPECT_EQ(second->nextTaskId, 1);
    EXPECT_EQ(second->taskContainer->selectedItems(), second->taskItems);
    EXPECT_EQ(updated.size(), 1);
    EXPECT_TRUE(second->saveToCustomRadio->isChecked());
    // The folder field is enabled only as a consequence of the custom folder being chosen, so
    // loading has to update the dependent controls and not just the radio button.
    EXPECT_TRUE(second->outputFolderEdit->isEnabled());
    EXPECT_EQ(second->outputFolderEdit->lineEdit->text(), QDir::toNativeSeparators(root + "/out"));
    for (const auto &[combo, value] :
         std::initializer_list<std::pair<QComboBox *, int>>{{second->formatCombo, 6},
                                                            {second->projectCombo, 2},
                                                            {second->hdrCombo, 2},
                                                            {second->rawColorSpaceCombo, 7},
                                                            {second->hdrColorSpaceCombo, 6}})
        EXPECT_EQ(combo->currentData().toInt(), value) << combo->currentText().toStdString();
    EXPECT_EQ(second->rawWhiteBalanceCombo->currentIndex(), 1);
    EXPECT_TRUE(second->overwriteRadio->isChecked());
    EXPECT_TRUE(second->skipExistingCheck->isChecked());
    EXPECT_TRUE(second->rawNoiseGroup->isChecked() && second->rawOtherGroup->isChecked());
    EXPECT_TRUE(second->recoverHighlightsCheck->isChecked() && second->autoBrightnessCheck->isChecked());
    EXPECT_EQ(second->waveletSlider->value(), 7);
    EXPECT_EQ(second->medianSlider->value(), 3);
    EXPECT_DOUBLE_EQ(second->brightnessSlider->value(), 2.5);
    EXPECT_DOUBLE_EQ(second->contrastSlider->value(), 1.25);

    // An old list: no HdrFormat, a task that saved its HDR image, an output choice that saves
    // nothing, a preset that is gone, a photo that is gone and a task saved without photos.
    writeBytes(list, "<Lumetrabatch BatchListFileVersion=\"4.0\"><Options ToneMappingFormat=\"21\" "
                     "ProjectFormat=\"0\" SaveToDirectory=\"" +
                         (root + "/absent").toUtf8() +
                         "\" SavePolicy=\"1\"/><Tasks>"
                         "<Task1 Name=\"kept\"><Settings SaveHDR=\"1\" UsePreset=\"1\" PresetName=\"gone\"/>"
                         "<Files><File1 Path=\"" +
                         a.toUtf8() +
                         "\"/></Files></Task1>"
                         "<Task2 Name=\"lost\"><Files><File1 Path=\"" +
                         (root + "/nowhere/c.jpg").toUtf8() +
                         "\"/></Files></Task2>"
                         "<Task3 Name=\"bare\"><Settings UsePreset=\"1\" PresetName=\"default *\"/><Files/></Task3>"
                         "</Tasks></Lumetrabatch>");
    messages.clear();
    second->loadList(list);
    // Two messages for three tasks. \"kept\" names a preset that is gone, which is the warning.
    // \"lost\" has a photo that is gone, which is the error. \"bare\" uses the built-in preset
    // \"default *\" and causes none.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).type, 2);
    EXPECT_TRUE(messages.at(0).text.startsWith("Could not find all presets")) << messages.at(0).text.toStdString();
    EXPECT_EQ(messages.at(1).type, 3);
    EXPECT_TRUE(messages.at(1).text.contains("lost") && messages.at(1).text.endsWith("Loaded 2 tasks out of 3."))
        << messages.at(1).text.toStdString();
    QStringList names;
    for (batchTaskItem *item : second->taskItems)
        names << item->name();
    EXPECT_EQ(names, QStringList({"kept", "bare"}));
    // A task saved without photos is loaded as an empty one. It counts among the two of three,
    // unlike the task whose only photo has disappeared.
    EXPECT_TRUE(second->taskItems.at(1)->coreList.isEmpty());
    // Format 21 is \"Do not save\" and ProjectFormat 0 saves no project, so the window would write
    // nothing. The tone-mapped format is then set to 0, JPEG.
    EXPECT_EQ(second->formatCombo->currentData().toInt(), 0) << "a list that saves nothing saves a JPEG";
    // The list has no HdrFormat, but its first task has SaveHDR=\"1\". The format comes from the
    // program's setting, which this test put at 1 near its beginning.
    EXPECT_EQ(second->hdrCombo->currentData().toInt(), 1) << "the program's HDR format for an old list";
    EXPECT_TRUE(second->saveToInputRadio->isChecked()) << "the list's folder does not exist";
    EXPECT_FALSE(second->outputFolderEdit->isEnabled());
    EXPECT_TRUE(second->renameRadio->isChecked());

    // The open dialog starts in the newest list's folder; when that is gone, in the examples of the
    // user folder; a folder given opens the dialog there, a cancel changes nothing.
    starts.clear();
    // From here the hook answers with an empty list, a cancel, and only records where each dialog
    // would have opened.
    answer.clear();
    second->loadList(QString());
    addRecentPath(store->batch.taskLastPaths, {root + "/vanished/x.lmtx"});
    second->loadList(QString());
    QDir().mkpath(root + "/home/.local/share/Lumetra 3/examples");
    second->loadList(QString());
    second->loadList(root + "/out");
    // The four starts in order: the folder of the list just loaded; an empty string, because the
    // newest list's folder is gone and there are no examples yet; the examples folder after it was
    // made; and the folder passed as the argument.
    EXPECT_EQ(starts,
              QStringList({root + "/lists", QString(), root + "/home/.local/share/Lumetra 3/examples", root + "/out"}));
    EXPECT_EQ(second->taskItems.size(), 2);

    // A list dropped on the task list is loaded.
    window->dropped({list});
    EXPECT_EQ(window->taskItems.size(), 2);
    EXPECT_EQ(window->taskItems.first()->name(), "kept");
    second.reset();
}

// A task made by hand in the file dialog becomes the selection; the dialog opens where the newest
// photos or lists were, or in a folder chosen from the recent entries.
TEST_F(batchWindowTest, aTaskAddedByHandIsSelectedAndRemembered)
{
    makeWindow();
    QDir().mkpath(root + "/shoot");
    const QString a = makeJpeg(root + "/shoot/a.jpg"), b = makeJpeg(root + "/shoot/b.jpg");
    // The older task is unselected, so the selection checked after the dialog can only have been
    // made by addCustomTask.
    listContainer::setItemSelected(window->insertNewTask(0, records({makeJpeg(root + "/c.jpg")}), "other"), false);
    QStringList starts, answer{a, b};
    batch::fileDialogHook() = [&](bool, const QString &start) {
        starts << start;
        return answer;
    };
    store->batch.taskLastPaths = recentPathList_t(); // no recent photos, no examples folder
    window->addCustomTask();
    ASSERT_EQ(window->taskItems.size(), 2);
    EXPECT_EQ(window->taskItems.last()->photoPaths(), (QStringList{a, b}));
    EXPECT_EQ(window->taskContainer->selectedItems(), QList<batchTaskItem *>{window->taskItems.last()});
    EXPECT_EQ(store->batch.createTaskLastDir, root + "/shoot");
    // Both photos are remembered as one group, so a recent entry can bring back the whole task and
    // not just one file.
    EXPECT_EQ(firstRecentGroup(&store->batch.taskLastPaths), (QStringList{a, b}));

    answer.clear();
    window->addCustomTask();
    window->addCustomTask({root}, true);
    // The first dialog has nothing recent to go by and gets an empty start. The second opens in
    // the folder of the photos just added. The third gets its folder from the argument, which wins
    // over the recent one.
    EXPECT_EQ(starts, (QStringList{QString(), root + "/shoot", root})) << starts.join(" | ").toStdString();
    EXPECT_EQ(window->taskItems.size(), 2) << "a cancelled dialog adds nothing";
}

TEST_F(batchWindowTest, combosCarryTheirTextsAndData)
{
    makeWindow();
    using items_t = QList<QPair<QString, int>>;
    // An entry without data would read as 0 here, since toInt on an invalid value gives 0. That is
    // why the combo whose position is its value is read by the other lambda, which marks such
    // entries with -99.
    const auto itemsOf = [](QComboBox *combo) {
        items_t items;
        for (int i = 0; i < combo->count(); ++i)
            items.append({combo->itemText(i), combo->itemData(i).toInt()});
        return items;
    };
    // Text, order and data are compared together. The data ends up in saved task lists, so a
    // changed number would give old lists another meaning, while a moved entry changes only what
    // the user sees.
    const struct {
        const char *what;
        QComboBox *combo;
        items_t items;
        // This is the position and not the data. The tone-mapped format starts at position 1,
        // which is JPEG with data 0, and the creator's filter at position 2, also JPEG.
        int current;
    } cases[] = {
        {"lens correction",
         window->lensModeCombo,
         {{"Full", 1},
          {"Chromatic aberration", 2},
          {"Distortion", 3},
          {"Vignetting", 4},
          {"Chromatic aberration & Distortion", 5},
          {"Chromatic aberration & Vignetting", 6},
          {"Distortion & Vignetting", 7}},
         0},
        {"tone-mapped format",
         window->formatCombo,
         {{"Do not save", 21}, {"JPEG", 0}, {"JPEG XL", 6}, {"HEIC", 5}, {"JPEG 2000 (JP2)", 3}, {"TIFF", 1}},
         1},
        {"project",
         window->projectCombo,
         {{"Do not save", 0}, {"Full (with inputs)", 1}, {"HDR only (no inputs)", 2}},
         0},
        {"HDR image",
         window->hdrCombo,
         {{"Do not save", -1}, {"OpenEXR", 0}, {"Radiance RGBE", 1}, {"32 bit TIFF", 2}},
         0},
        {"logo",
         window->logoCombo,
         {{"Top left", 0},
          {"Top center", 1},
          {"Top right", 2},
          {"Center left", 3},
          {"Center", 4},
          {"Center right", 5},
          {"Bottom left", 6},
          {"Bottom center", 7},
          {"Bottom right", 8}},
         0},
        {"creator filter",
         window->creator->filterCombo,
         {{"All files", -1},
          {"RAW", 4},
          {"JPEG", 0},
          {"JPEG XL", 13},
          {"HEIC", 10},
          {"JPEG 2000", 9},
          {"AVIF", 12},
          {"TIFF", 1},
          {"PNG", 3},
          {"FITS", 5},
          {"HDR", 6},
          {"EXR", 7}},
         2},
    };
    const auto plain = [](QComboBox *combo) {
        items_t items;
        for (int i = 0; i < combo->count(); ++i)
            items.append({combo->itemText(i), combo->itemData(i).isValid() ? combo->itemData(i).toInt() : -99});
        return items;
    };
    EXPECT_EQ(plain(window->rawWhiteBalanceCombo), items_t({{"As shot", -99}, {"LibRAW automatic (whole image)", -99}}))
        << "the position is the value";
    EXPECT_EQ(
        itemsOf(window->rawColorSpaceCombo),
        items_t(
            {{"sRGB", 1}, {"Adobe RGB", 2}, {"Wide Gamut", 3}, {"Pro Photo", 4}, {"ACES 2065-1", 5}, {"DCI-P3", 7}}));
    EXPECT_EQ(itemsOf(window->hdrColorSpaceCombo), items_t({{"As embedded", 0},
                                                            {"sRGB", 1},
                                                            {"Adobe RGB", 2},
                                                            {"Wide Gamut", 3},
                                                            {"Pro Photo", 4},
                                                            {"ACES 2065-1", 5},
                                                            {"ACEScg", 6}}));
    for (const auto &c : cases) {
        EXPECT_EQ(itemsOf(c.combo), c.items) << c.what;
        EXPECT_EQ(c.combo->currentIndex(), c.current) << c.what;
    }
    EXPECT_TRUE(window->renameRadio->isChecked()) << "rename if the file exists";
    EXPECT_EQ(window->thumbSizeSlider->minimum(), 40);
    EXPECT_EQ(window->thumbSizeSlider->maximum(), 120);
    EXPECT_EQ(window->thumbSizeSlider->singleStep(), 10);

    // The two resize panels follow each other without looping.
    window->jpegOptions->resize->longEdge->setValue(1234);
    EXPECT_EQ(window->tiffOptions->resize->longEdge->value(), 1234);
    window->tiffOptions->resize->setChecked(!window->tiffOptions->resize->isChecked());
    EXPECT_EQ(window->jpegOptions->resize->isChecked(), window->tiffOptions->resize->isChecked());
}

TEST_F(batchWindowTest, shortcutsActOnlyWithTheFocusInTheTaskArea)
{
    makeWindow();
    window->show();
    // Focus and shortcuts work only in the active window, so the test waits for the activation
    // before it sends keys. Without it both halves would see no reaction, and the first would pass
    // for the wrong reason.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString a = makeJpeg(root + "/a.jpg"), b = makeJpeg(root + "/b.jpg");
    window->insertNewTask(0, records({a}), "A");
    window->insertNewTask(1, records({b}), "B");
    select({"A", "B"});

    // With the focus on a button outside the task area the same key must do nothing, although two
    // tasks are selected and could be combined.
    window->autoCreateButton->setFocus();
    QTest::keyClick(window->autoCreateButton, Qt::Key_C);
    EXPECT_EQ(window->taskItems.size(), 2) << "C outside the task area combined";

    window->taskScrollArea->setFocus();
    QTest::keyClick(window->taskScrollArea, Qt::Key_C);
    EXPECT_EQ(window->taskItems.size(), 1) << "C in the task area did not combine";
    // The task combined a line earlier is the selection and holds both photos, so splitting it
    // gives two tasks again.
    QTest::keyClick(window->taskScrollArea, Qt::Key_S);
    EXPECT_EQ(window->taskItems.size(), 2) << "S in the task area did not split";
}

TEST_F(batchWindowTest, lowScreensGetTheGroupsAsTabs)
{
    const double s = uiScale();
    const struct {
        // The limit itself still gets the tabs and one pixel more does not. At a scale of 1.5 this
        // means tabs at 1200 and none at 1201.
        int height;
        bool tabs;
    } cases[] = {{int(800 * s), true}, {int(800 * s) + 1, false}};
    for (const auto &c : cases) {
        // The hook is set before the window is built, because the layout is chosen during
        // construction. A new window is therefore made for each height.
        batch::availableHeightHook() = [&c] { return c.height; };
        makeWindow();
        ASSERT_EQ(window->smallScreenTabs != nullptr, c.tabs) << c.height;
        if (c.tabs) {
            EXPECT_EQ(window->smallScreenTabs->count(), 2);
            EXPECT_EQ(window->smallScreenTabs->tabText(1), "Tone mapping");
            // The tab already carries the caption, so the group box leaves its own title empty
            // instead of showing it twice.
            EXPECT_TRUE(window->toneMappingGroup->title().isEmpty());
        } else {
            EXPECT_EQ(window->toneMappingGroup->title(), "Tone mapping");
        }
    }
}

TEST_F(batchWindowTest, presetListFromFixtureFolders)
{
    const QString user = root + "/user", app = root + "/app";
    for (const QString &file :
         {user + "/presets/Zed.lmsx", user + "/presets/Default.lmsx", user + "/presets/___LAST.lmsx",
          user + "/presets/People/Portrait.lmsx", user + "/presets/People/default.lmsx", user + "/presets/abc/b.lmsx",
          user + "/presets/ABD/a.lmsx", app + "/built-in presets/Portrait.lmsx", app + "/built-in presets/default.lmsx",
          app + "/built-in presets/Bright.lmsx"}) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Creating the files is enough: the list is built from folder and file names, and the
        // empty contents do not matter.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStandardItemModel model;
    fillPresetModel(&model, batchPresetEntries({user, app}), 18);
    model.sort(1);
    // Each row is written as name, folder and stored key. Built-in presets have a star in the key,
    // so the two called Portrait stay apart: \"Portrait *\" and \"People/Portrait\".
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.item(r, 0)->text() + "|" + model.item(r, 1)->text() + "|" +
                    model.item(r, 0)->data(Qt::UserRole).toString();
    // Built-in entries come first, then presets without a folder, then the folders without regard
    // to case, so abc stands before ABD. The user's files called Default, in either case and in a
    // subfolder too, are left out, and ___LAST does not appear under its file name.
    EXPECT_EQ(rows, QStringList({"Bright|* Built-in|Bright *", "default|* Built-in|default *",
                                 "last used|* Built-in|last used *", "Portrait|* Built-in|Portrait *", "Zed||Zed",
                                 "b|abc|abc/b", "a|ABD|ABD/a", "Portrait|People|People/Portrait"}));
    EXPECT_TRUE(model.item(0, 0)->isCheckable());
    EXPECT_EQ(model.item(0, 0)->sizeHint().height(), 18);
}

TEST_F(batchWindowTest, checkingOneOfSelectedPresetRowsChecksThemAll)
{
    makeWindow();
    window->fillPresetList();
    window->insertNewTask(0, records({root + "/a.jpg"}), "A"); // the tone-mapping group needs a selected task
    window->setControlsEnabled(true);
    window->resize(1200, 800);
    window->show();
    // The rows have positions only once the window is laid out and exposed. The rectangles used
    // for the mouse clicks below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTreeView *tree = window->presetTree;
    ASSERT_GE(window->presetModel->rowCount(), 2);
    // The flag Select without Clear adds to the selection, so after the second call both rows are
    // selected.
    tree->selectionModel()->select(window->presetModel->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree->selectionModel()->select(window->presetModel->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The check state of one selected row is carried over to the other. The change is made in the
    // model, so it takes the same path as a click on the box without needing a mouse position.
    window->presetModel->item(1, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(window->presetModel->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_TRUE(window->presetsRadio->text().startsWith("Presets (2 selected)"));
    window->uncheckAllButton->click();
    EXPECT_EQ(window->presetsRadio->text(), "Presets (0 selected):");

    // A press on one box and a release on another changes nothing.
    const QRect first = tree->visualRect(window->presetModel->index(0, 0));
    const QRect second = tree->visualRect(window->presetModel->index(1, 0));
    // Ten pixels from the left edge at half the row's height, which is inside the check box. A
    // point further right would hit the name and test only the selection.
    const QPoint boxOffset(10, first.height() / 2);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, first.topLeft() + boxOffset);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, second.topLeft() + boxOffset);
    EXPECT_EQ(window->presetModel->item(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(window->presetModel->item(1, 0)->checkState(), Qt::Unchecked);
    // A complete click on a box checks it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.topLeft() + boxOffset);
    EXPECT_EQ(window->presetModel->item(1, 0)->checkState(), Qt::Checked);
}

TEST_F(batchWindowTest, creatorAndRenamerDialogs)
{
    // The creator takes its mode from these three settings when it is built, so they are cleared
    // first. With none of them set no radio button is chosen, and mode() reports this as -1.
    store->batch.autoCreateLdr = false;
    store->batch.autoCreateFixed = false;
    store->batch.autoCreateAutomatic = false;
    taskCreator unset(nullptr);
    EXPECT_EQ(unset.mode(), -1);
    // With no mode chosen the number fields of the different modes are all left usable. Choosing
    // \"fixed\" then switches off those that belong to the automatic mode.
    EXPECT_TRUE(unset.fixedCount->isEnabled());
    EXPECT_TRUE(unset.maxCount->isEnabled());
    unset.fixedRadio->setChecked(true);
    EXPECT_TRUE(unset.fixedCount->isEnabled());
    EXPECT_FALSE(unset.minCount->isEnabled());
    EXPECT_FALSE(unset.aebOnly->isEnabled());

    taskRenamer renamer(nullptr);
    EXPECT_EQ(renamer.nameEdit->text(), "%3I_%C%L_Lumetra");
    const struct {
        QString typed;
        QString after;
        bool startEnabled;
    } edits[] = {
        {"%X_copy", "%X_copy", false}, {"", "%3I_%C%L_Lumetra", true}, {"n%I", "n%I", true}, {"n%i", "n%i", false}};
    for (const auto &e : edits) {
        renamer.nameEdit->setText(e.typed);
        // setText does not send editingFinished, which normally follows Enter or a loss of focus.
        // It is sent by hand, because that is when an empty template is replaced by the default
        // one.
        emit renamer.nameEdit->editingFinished();
        EXPECT_EQ(renamer.nameEdit->text(), e.after);
        EXPECT_EQ(renamer.startNumber->isEnabled(), e.startEnabled) << e.typed.toStdString();
    }
}

TEST_F(batchWindowTest, renameTasksAppliesTheTemplate)
{
    makeWindow();
    for (int t = 0; t < 3; ++t) {
        QStringList paths;
        // Task t gets the photos t * 3 + 1 to t * 3 + 3, so the second one has IMG_0004 to
        // IMG_0006. Renaming uses the names only, and the files need not exist.
        for (int i = 1; i <= 3; ++i)
            paths << QString("/p/IMG_000%1.jpg").arg(t * 3 + i);
        window->insertNewTask(t, records(paths), QString("t%1").arg(t));
    }
    // With nothing selected the renaming covers the whole list, so three names change in each row
    // that is accepted.
    select({});
    const struct {
        QString nameTemplate;
        int start;
        QStringList names;
    } cases[] = {
        {"", 1, {"001_IMG_0001_2_3_Lumetra", "002_IMG_0004_5_6_Lumetra", "003_IMG_0007_8_9_Lumetra"}},
        {"%I", 0, {"0", "1", "2"}},
        {"%2I-%X", 1, {"01-0", "02-1", "03-2"}},
        {"CON", 1, {"01-0", "02-1", "03-2"}},
    };
    for (const auto &c : cases) {
        store->batch.renameTasksNamePattern = c.nameTemplate;
        // Queued before renameTasks, which does not return until its dialog is closed. The timer
        // fires in the dialog's event loop, sets the start number and accepts.
        QTimer::singleShot(0, window.get(), [&] {
            window->renamer->startNumber->setValue(c.start);
            window->renamer->accept();
        });
        window->renameTasks();
        QStringList names;
        for (batchTaskItem *item : window->taskItems)
            names << item->name();
        EXPECT_EQ(names, c.names) << c.nameTemplate.toStdString();
    }
    EXPECT_EQ(store->batch.renameTasksNamePattern, "CON") << "the template is kept even when nothing was renamed";
}

TEST_F(batchWindowTest, picturesOfTheWindowAndItsDialogs)
{
    store->batch.generateThumbnails = true;
    makeWindow();
    const QStringList bracket = {samplePath("brackets/frobisher_window_canon_5d2/IMG_2600.jpg"),
                                 samplePath("brackets/frobisher_window_canon_5d2/IMG_2601.jpg"),
                                 samplePath("brackets/frobisher_window_canon_5d2/IMG_2602.jpg")};
    if (!QFileInfo::exists(bracket.first()))
        GTEST_SKIP() << "the frobisher bracket is not among the samples";
    window->show();
    window->insertNewTask(0, records(bracket), QString());
    window->insertNewTask(1, records(bracket.mid(1)), QString());
    window->startThumbnailWorker();
    // Thumbnails are counted per photo: three for the first task and two for the second make five.
    // The picture is taken only when all have arrived, so it does not depend on how fast they are
    // read.
    ASSERT_TRUE(waitFor([&] { return thumbsDone(window.get()) == 5; }));
    grabTile(window.get(), "batchWindow.png");
    // Nothing selected: the settings groups are disabled.
    window->taskContainer->selectAll(1000);
    grabTile(window.get(), "batchWindowNothingSelected.png");
    grabTile(window->creator, "taskCreator.png");
    window->creator->hide();
    grabTile(window->renamer, "taskRenamer.png");
    window->renamer->hide();
    grabTile(window->optionsDialog, "batchOptions.png");
    window->optionsDialog->findChild<QTabWidget *>()->setCurrentIndex(1);
    grabTile(window->optionsDialog, "batchImportOptions.png");
    window->optionsDialog->hide();
}

// With "Custom" chosen the preset table is disabled; its header must still read as a greyed
// header on the window's background, not as a solid black bar.
TEST_F(batchWindowTest, disabledPresetHeaderShowsTheBackground)
{
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // On a low screen the groups are tabs, and a header on a hidden tab would not be in the
    // picture. The pointer is null in the normal layout.
    if (window->smallScreenTabs)
        window->smallScreenTabs->setCurrentWidget(window->toneMappingGroup);
    batchTaskItem *task = window->insertNewTask(0, records({root + "/a.jpg"}), "a");
    QTest::mouseClick(task, Qt::LeftButton, {}, QPoint(20, 20));
    // The settings are enabled once a task is selected. This may come through the event loop, so
    // the test waits instead of checking at once.
    ASSERT_TRUE(waitFor([&] { return window->toneMappingGroup->isEnabled(); }, 5000));
    grabTile(window.get(), "batchPresetHeaderEnabled.png");
    // The click goes near the left edge, onto the round button itself. The widget can be wider
    // than its caption, and a click in its middle could miss the part that reacts.
    QTest::mouseClick(window->customRadio, Qt::LeftButton, {}, QPoint(5, window->customRadio->height() / 2));
    ASSERT_TRUE(waitFor([&] { return !window->presetTree->isEnabled(); }, 30000));
    QCoreApplication::sendPostedEvents();
    const QImage shot = grabTile(window.get(), "batchPresetHeaderDisabled.png");
    QHeaderView *header = window->presetTree->header();
    // The header's rectangle is converted to window coordinates, because the picture shows the
    // whole window and pixels are counted in it.
    const QRect rect(header->mapTo(window.get(), QPoint(0, 0)), header->size());
    // A header that is collapsed or not laid out would leave next to nothing to count, so the test
    // stops here instead of judging a few pixels.
    ASSERT_GT(rect.height(), 4);
    // The group box's own background just above the table is the reference.
    const QPoint above = window->presetTree->mapTo(window.get(), QPoint(window->presetTree->width() / 2, -2));
    const QColor background(shot.pixel(above));
    const int total = rect.width() * rect.height();
    // A pixel is dark if it is more than 12 steps below the background: with a background of 240
    // those under 228 count. Captions and separator lines are dark as well, so up to a quarter of
    // the area is allowed; a solid bar would fill nearly all of it.
    const int dark = countPixels(shot, rect, [&](QColor c) { return c.value() + 12 < background.value(); });
    EXPECT_LT(dark, total / 4) << "the disabled header is painted darker than the window behind it";
    // The section captions are still there, in the disabled grey.
    const int grey = countPixels(shot, rect, [](QColor c) { return c.red() > 0x60 && c.red() < 0x90; });
    EXPECT_GT(grey, 5);
}
