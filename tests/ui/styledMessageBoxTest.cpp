/*
 * Checks the message box by what exec() returns for different ways of closing it, and by what it
 * leaves in the stored settings and in the message signal. A box is built, usually answered from a
 * timer inside its own event loop, and then the result, the stored flag and the captured message
 * are compared. The settings, the status receiver and the batch hook outlive a box, so the fixture
 * clears them; a leftover flag or hook could keep the next box from appearing.
 */
#include "gui/ui/styledMessageBox.h"
#include "engine/platform/registrySettings.h"
#include "gui/ui/styledCloseButton.h"
#include "tests/ui/uiTestSupport.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace
{

const QString boxId = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// The receiver is connected by slot name, so this class needs Q_OBJECT, and the .moc include at
// the end of the file supplies its meta-object code.
class statusList : public QObject
{
    Q_OBJECT
  public:
    QList<dialogMessage_t> received;
  public slots:
    void appendStatusMessage(dialogMessage_t msg) { received.append(msg); }
};

class styledMessageBoxTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        openRegistryKey()->remove("Dialog");
    }
    void TearDown() override
    {
        // Both are global and would outlast the test; the batch hook may hold references to locals
        // of a test body that has already ended.
        setStatusMessageReceiver(nullptr, nullptr);
        setBatchMessageHook({});
        uiTest::TearDown();
    }
    // Runs exec() while `action` presses something once the box is up.
    static int run(styledMessageBox &box, std::function<void()> action)
    {
        // exec() blocks, so the press is queued first and fires once the event loop runs. With the
        // box as context, a timer still pending when the box dies is dropped.
        QTimer::singleShot(0, &box, [&box, action] {
            EXPECT_TRUE(box.isVisible());
            action();
        });
        return box.exec();
    }
};

dialogMessage_t only(const QSignalSpy &spy)
{
    EXPECT_EQ(spy.count(), 1);
    // The count check does not stop the test, so an empty spy gives a default message here instead
    // of a read past the end.
    return spy.isEmpty() ? dialogMessage_t() : spy.first().first().value<dialogMessage_t>();
}

} // namespace

TEST_F(styledMessageBoxTest, SuppressedWarningReturnsZeroAndReports)
{
    // False means do not show. It is stored before the box is built, and the new box already has
    // its check box ticked.
    openRegistryKey()->setValue("Dialog/" + boxId, false);
    styledMessageBox warning(nullptr, mbWarning, boxId, "Low<br>disk\nspace", mbOk, false);
    ASSERT_TRUE(warning.cbDontShowAgain);
    EXPECT_TRUE(warning.cbDontShowAgain->isChecked());
    QSignalSpy spy(&warning, &styledDialog::message);
    EXPECT_EQ(warning.exec(), 0);
    EXPECT_FALSE(warning.isVisible());
    const dialogMessage_t msg = only(spy);
    EXPECT_EQ(msg.id, boxId);
    EXPECT_EQ(msg.type, mbWarning);
    EXPECT_EQ(msg.text, "Low disk space");
    EXPECT_FALSE(msg.show);

    // A suppressed information box reports nothing.
    styledMessageBox info(nullptr, mbInformation, boxId, "Note", mbOk, false);
    QSignalSpy infoSpy(&info, &styledDialog::message);
    EXPECT_EQ(info.exec(), 0);
    EXPECT_EQ(infoSpy.count(), 0);
}

TEST_F(styledMessageBoxTest, DontShowAgainIsStoredOnOk)
{
    styledMessageBox box(nullptr, mbError, boxId, "Broken file", mbOk, false);
    QSignalSpy spy(&box, &styledDialog::message);
    EXPECT_EQ(run(box,
                  [&] {
                      box.cbDontShowAgain->setChecked(true);
                      box.pbOk->click();
                  }),
              mbOk);
    // The default of true would be returned for a missing key, so this passes only if OK really
    // wrote false.
    EXPECT_FALSE(openRegistryKey()->value("Dialog/" + boxId, true).toBool());
    EXPECT_FALSE(only(spy).show);

    styledMessageBox next(nullptr, mbError, boxId, "Broken file", mbOk, false);
    EXPECT_EQ(next.exec(), 0);
}

TEST_F(styledMessageBoxTest, NoCancelAndCloseStoreNothing)
{
    // 0 stands for Escape, which exec() also reports as 0. A flag stored in one pass would
    // suppress the box of the next.
    for (int pressed : {int(mbNo), int(mbCancel), 0}) {
        styledMessageBox box(nullptr, mbWarning, boxId, "Question", mbYes | mbNo | mbCancel, false);
        QSignalSpy spy(&box, &styledDialog::message);
        const int result = run(box, [&] {
            box.cbDontShowAgain->setChecked(true);
            if (pressed == mbNo)
                box.pbNo->click();
            else if (pressed == mbCancel)
                box.pbCancel->click();
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        EXPECT_EQ(result, pressed);
        EXPECT_FALSE(openRegistryKey()->contains("Dialog/" + boxId));
        EXPECT_EQ(spy.count(), 0);
    }
}

TEST_F(styledMessageBoxTest, ReturnedButtonFlagsAndOrder)
{
    styledMessageBox box(nullptr, mbConfirmation, "Save?", mbYes | mbNo | mbCancel);
    EXPECT_FALSE(box.pbOk);
    ASSERT_TRUE(box.pbYes && box.pbNo && box.pbCancel);
    // The box has not been shown yet, so its layout is forced here; otherwise the buttons' x
    // positions would not be settled.
    box.adjustSize();
    box.layout()->activate();
    EXPECT_LT(box.pbYes->x(), box.pbNo->x());
    EXPECT_LT(box.pbNo->x(), box.pbCancel->x());
    EXPECT_EQ(box.titleLabel->text(), "Confirmation");
    EXPECT_EQ(run(box, [&] { box.pbYes->click(); }), mbYes);

    styledMessageBox ok(nullptr, mbInformation, "Done", mbOk);
    EXPECT_EQ(ok.pbOk->text(), "Ok");
    EXPECT_EQ(run(ok, [&] { ok.pbOk->click(); }), mbOk);

    styledMessageBox none(nullptr, mbPlain, "Busy", 0);
    EXPECT_FALSE(none.pbOk || none.pbYes || none.pbNo || none.pbCancel);
    EXPECT_EQ(none.titleLabel->text(), "Lumetra 3.20");
    EXPECT_EQ(run(none, [&] { none.pbClose->click(); }), 0);
}

TEST_F(styledMessageBoxTest, TextNormalisationAndWidthRule)
{
    EXPECT_EQ(styledMessageBox::messageText("one<br>two\nthree"), "one two three");
    EXPECT_EQ(styledMessageBox::messageText("one<BR>two"), "one<BR>two");

    // The width changes between 63 and 64 characters: mode 2 gives 300 for the first and 450, half
    // as much again, for the second. The closing true argument keeps 64 characters at 300.
    const QString short63(63, 'x'), long64(64, 'x');
    struct row {
        int mode;
        int narrow, wide, max;
    };
    for (const row &r : {row{2, 300, 450, 700}, row{1, 270, 405, 630}, row{4, 360, 540, 840}}) {
        setSkinOptions(skinDark, r.mode);
        styledMessageBox a(nullptr, mbInformation, short63, mbOk);
        styledMessageBox b(nullptr, mbInformation, long64, mbOk);
        styledMessageBox c(nullptr, mbInformation, long64, mbOk, 0, 0, 0, true);
        EXPECT_EQ(a.textLabel->minimumWidth(), r.narrow);
        EXPECT_EQ(b.textLabel->minimumWidth(), r.wide);
        EXPECT_EQ(c.textLabel->minimumWidth(), r.narrow);
        EXPECT_EQ(b.textLabel->maximumWidth(), r.max);
    }
}

TEST_F(styledMessageBoxTest, EnableDelayDisablesOnlyOk)
{
    styledMessageBox box(nullptr, mbWarning, "Careful", mbOk | mbCancel, 50);
    box.show();
    EXPECT_FALSE(box.pbOk->isEnabled());
    EXPECT_TRUE(box.pbCancel->isEnabled());
    QTRY_VERIFY(box.pbOk->isEnabled());
}

TEST_F(styledMessageBoxTest, StatusListReceivesOnceConnected)
{
    statusList list;
    styledMessageBox before(nullptr, mbError, "Too early", mbOk);
    run(before, [&] { before.pbOk->click(); });
    EXPECT_TRUE(list.received.isEmpty());

    setStatusMessageReceiver(&list, SLOT(appendStatusMessage(dialogMessage_t)));
    styledMessageBox after(nullptr, mbError, "Disk full", mbOk);
    run(after, [&] { after.pbOk->click(); });
    // Exactly one entry: the earlier message is not delivered late when the receiver is connected.
    ASSERT_EQ(list.received.size(), 1);
    EXPECT_EQ(list.received[0].text, "Disk full");
    EXPECT_TRUE(list.received[0].show);
}

TEST_F(styledMessageBoxTest, BatchHookTakesMessagesInstead)
{
    QList<dialogMessage_t> log;
    setBatchMessageHook([&](const dialogMessage_t &msg, int buttons) {
        log.append(msg);
        // The hook's return value becomes the result of exec(), which is why no timer has to press
        // a button.
        return buttons & mbOk;
    });
    styledMessageBox box(nullptr, mbError, "Cannot read", mbOk);
    EXPECT_EQ(box.exec(), mbOk);
    EXPECT_FALSE(box.isVisible());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].text, "Cannot read");
}

#include "styledMessageBoxTest.moc"
