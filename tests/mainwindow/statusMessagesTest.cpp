/*
 * Drives a main window made by the fixture through appendStatusMessage and reads the outcome from
 * its widgets: the list of rows in statusMessages and the single row in the status bar. Registry
 * entries outlive a test, so the one that writes a Dialog entry removes it before and after.
 * Checks of positions, elision and scrolling need the window shown and its events processed first.
 * The last two tests take other routes: one builds rows directly, the other calls
 * notifyAboutExiftoolError while a batch counts as running.
 */
#include "tests/mainwindow/mainWindowFixture.h"

#include "engine/core/debugLog.h"
#include "engine/platform/registrySettings.h"
#include "gui/mainwindow/statusMessage.h"
#include "gui/mainwindow/statusMessageList.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

namespace
{
// With an id, show decides how the row's button starts: true leaves it disabled, false enabled.
dialogMessage_t message(const QString &id, int type, const QString &text, bool show)
{
    dialogMessage_t m;
    m.id = id;
    m.type = type;
    m.text = text;
    m.show = show;
    return m;
}

// Returns the rows top to bottom. It counts with rowCount() because the layout holds one more
// item, the closing stretch, which has no widget.
QList<statusMessage *> rowsOf(statusMessageList *list)
{
    QList<statusMessage *> rows;
    for (int i = 0; i < list->rowCount(); ++i)
        rows << qobject_cast<statusMessage *>(list->rows->itemAt(i)->widget());
    return rows;
}

const QString idA = "{11111111-2222-3333-4444-555555555555}";
const QString idB = "{66666666-7777-8888-9999-000000000000}";
} // namespace

using statusMessages = mainWindowFixture;

TEST_F(statusMessages, oneRowPerIdAndEveryMessageWithoutId)
{
    mainWindow *w = makeWindow();
    statusMessageList *list = w->statusMessages;
    EXPECT_EQ(list->rowCount(), 0);
    // itemAt() gives null outside the layout's range, so this relies on the stretch being there
    // even with no rows.
    EXPECT_EQ(list->rows->itemAt(list->rows->count() - 1)->spacerItem() != nullptr, true) << "ends with a stretch";

    // message sequence -> texts of the rows afterwards, top to bottom
    w->appendStatusMessage(message(idA, 2, "first A", true));
    w->appendStatusMessage(message("", 3, "no id 1", true));
    w->appendStatusMessage(message(idB, 2, "first B", false));
    w->appendStatusMessage(message("", 3, "no id 2", true));
    // A known id replaces its row and moves to the end: "first A" goes from the top and "second A"
    // comes in last. Empty ids never match each other, so both of those rows stay.
    w->appendStatusMessage(message(idA, 3, "second A", false));
    QStringList texts;
    for (statusMessage *row : rowsOf(list))
        texts << row->text;
    EXPECT_EQ(texts, (QStringList{"no id 1", "first B", "no id 2", "second A"}));
    EXPECT_NE(list->rows->itemAt(list->rows->count() - 1)->spacerItem(), nullptr);

    // The status bar row shows the newest one.
    EXPECT_EQ(w->statusMessageRow->text, "second A");
    EXPECT_EQ(w->statusMessageRow->textLabel->property("messageType").toString(), "Error");
    // The window was never shown, so isVisible() would be false here; isVisibleTo() asks whether
    // the row would appear along with it.
    EXPECT_TRUE(w->statusMessageRow->isVisibleTo(w));
}

TEST_F(statusMessages, showAgainWritesTheDialogKeyAndDisablesTheIdsButtons)
{
    mainWindow *w = makeWindow();
    statusMessageList *list = w->statusMessages;
    // A value left by an earlier run could otherwise satisfy the check after the click.
    openRegistryKey()->remove("Dialog/" + idA);
    w->appendStatusMessage(message(idB, 2, "shown warning", true));
    w->appendStatusMessage(message(idA, 2, "suppressed warning", false));
    w->appendStatusMessage(message("", 2, "plain warning", true));
    const QList<statusMessage *> rows = rowsOf(list);
    ASSERT_EQ(rows.size(), 3);
    ASSERT_NE(rows[0]->showButton, nullptr);
    ASSERT_NE(rows[1]->showButton, nullptr);
    EXPECT_EQ(rows[2]->showButton, nullptr) << "a message without id has no button";
    EXPECT_FALSE(rows[0]->showButton->isEnabled()) << "its box was shown";
    EXPECT_TRUE(rows[1]->showButton->isEnabled()) << "its box was switched off";
    EXPECT_EQ(rows[1]->showButton->toolTip(), "Show dialog window for this message.");

    // click() does nothing on a disabled button, so this depends on the enabled state checked
    // above.
    rows[1]->showButton->click();
    EXPECT_EQ(openRegistryKey()->value("Dialog/" + idA), QVariant(true));
    EXPECT_FALSE(rows[1]->showButton->isEnabled());

    // Texts of rows with and without a button start at the same place.
    w->resize(1200, 800);
    list->show();
    w->show();
    // Positions are only meaningful once the layouts have run.
    QCoreApplication::processEvents();
    // Each label's own x is relative to its parent; mapping both to the list makes them
    // comparable.
    EXPECT_EQ(rows[2]->textLabel->mapTo(list, QPoint()).x(), rows[1]->textLabel->mapTo(list, QPoint()).x());
    EXPECT_TRUE(rows[2]->textLabel->wordWrap()) << "list rows wrap";
    w->hide();
    openRegistryKey()->remove("Dialog/" + idA);
}

TEST_F(statusMessages, statusBarRowElidesAndTogglesTheList)
{
    mainWindow *w = makeWindow();
    w->resize(1000, 700);
    w->show();
    QCoreApplication::processEvents();
    statusMessage *row = w->statusMessageRow;

    // A click on the empty row does nothing.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(w->statusMessages->isHidden());

    // 52 characters repeated 20 times make 1040, far too many for one line in a window 1000 pixels
    // wide.
    const QString longText = QString("A long warning that cannot fit into the status bar. ").repeated(20);
    w->appendStatusMessage(message("", 2, longText, true));
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->textLabel->wordWrap());
    EXPECT_NE(row->textLabel->text(), longText);
    EXPECT_TRUE(row->textLabel->text().endsWith(QChar(0x2026))) << row->textLabel->text().toStdString();
    // The elided text must leave at least 5 pixels of the label's width free.
    EXPECT_LE(row->textLabel->fontMetrics().horizontalAdvance(row->textLabel->text()), row->textLabel->width() - 5);
    EXPECT_EQ(row->textLabel->property("messageType").toString(), "Warning");

    // A new message scrolls the list to its end even while the list is hidden.
    for (int i = 0; i < 8; ++i)
        w->appendStatusMessage(message("", 1 + i % 3, QString("message %1").arg(i), true));
    QScrollBar *bar = w->statusMessages->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(w->statusMessages->isHidden());

    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(w->statusMessages->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(w->statusMessages->isHidden());

    // A new project starts with an empty list and an empty, hidden row; the list stays closed.
    QTest::mouseClick(row, Qt::LeftButton);
    // The list has to be open here, or finding it hidden after closeProject() would prove nothing.
    ASSERT_TRUE(w->statusMessages->isVisible());
    // Comes before closeProject(), whose question would otherwise wait for a user.
    answerMessageBoxes();
    w->closeProject();
    EXPECT_EQ(messages, QStringList{"Close current project?"});
    QCoreApplication::processEvents();
    EXPECT_EQ(w->statusMessages->rowCount(), 0);
    EXPECT_TRUE(w->statusMessages->isHidden());
    EXPECT_TRUE(row->text.isEmpty());
    EXPECT_FALSE(row->isVisible());
    w->hide();
}

TEST_F(statusMessages, messageTypesChooseTheTextProperty)
{
    const struct {
        int type;
        const char *property; // empty: the icon is cleared and the property left alone
    } cases[] = {{1, "Info"}, {2, "Warning"}, {3, "Error"}, {0, ""}, {4, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        statusMessage row(false, message("", c.type, "text", true), false);
        // A property that was never set reads as an empty string, which matches "" for types 0 and
        // 4.
        EXPECT_EQ(row.textLabel->property("messageType").toString(), c.property);
        // The right side tests the first character of the name: "Info" expects an icon, "" expects
        // none.
        EXPECT_EQ(row.iconLabel->pixmap() != nullptr && !row.iconLabel->pixmap()->isNull(), *c.property != 0);
    }
}

TEST_F(statusMessages, exiftoolFailureGoesToTheBatchLogOrNowhereInAutomaticMode)
{
    mainWindow *w = makeWindow();
    // The window's own ExifTool fails while a batch runs behind the batch window.
    batchRunning = true;
    {
        debugLogCapture log;
        w->notifyAboutExiftoolError();
        EXPECT_TRUE(log.text().contains("notifyAboutExiftoolError\n"));
    }
    // Stops the test here if the line is missing, since at(0) needs it.
    ASSERT_EQ(w->batchWindow->logLines.size(), 1);
    EXPECT_TRUE(w->batchWindow->logLines.at(0).contains(
        "Exiftool failed to initialize. EXIF transfer and color space extraction are disabled!"));
    EXPECT_TRUE(w->batchWindow->logLines.at(0).endsWith("</font>"));
    EXPECT_EQ(w->statusMessages->rowCount(), 0);

    // batchRunning is still true, so automatic mode takes precedence: the log keeps its one line
    // from the first call and the list stays empty.
    startupParams.autoProcess = true;
    w->notifyAboutExiftoolError();
    EXPECT_EQ(w->batchWindow->logLines.size(), 1);
    EXPECT_EQ(w->statusMessages->rowCount(), 0);
}
