/*
 * Drives a path field through accepted, refused and questioned paths and checks the return value,
 * the error mark on its line edit, the changed signal and the texts of the message boxes. setPath
 * does not return while a modal box is open, so a boxAnswerer must be alive before the call; its
 * timer fires inside the box's event loop and presses the planned button. The browse test answers
 * the file dialog with a timer in the same way. The fixture supplies a scratch folder, a helper
 * that creates empty files in it and a reader for the error mark.
 */
#include "gui/ui/pathEdit.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/styledMessageBox.h"
#include "tests/support/fileDialogAnswer.h"
#include "tests/ui/editorTestSupport.h"
#include "tests/ui/uiTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>

namespace
{

/// Answers the message boxes that come up, in order, and notes their texts; a box beyond the
/// planned answers is closed and noted as unexpected.
class boxAnswerer
{
  public:
    // Takes one answer per expected box: mbYes, mbNo or mbOk presses that button, and 0 closes the
    // box on purpose. Once the answers run out, -1 stands for "none planned". An empty list
    // therefore states that no box may come up, and the test compares texts with an empty list.
    explicit boxAnswerer(std::deque<int> answers) : answers(std::move(answers))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Only the active modal box is looked at. A tick that comes before the box is visible
            // does nothing, and the next one tries again 5 ms later.
            auto *box = qobject_cast<styledMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Text and answer are taken before the click or close, which ends the box; the next
            // box then meets the next answer.
            texts << box->text;
            // The plain name would mean the constructor's parameter, which has already been moved
            // from, so the member needs this->.
            const int answer = this->answers.empty() ? -1 : this->answers.front();
            if (!this->answers.empty())
                this->answers.pop_front();
            QPushButton *button = answer == mbYes  ? box->pbYes
                                  : answer == mbNo ? box->pbNo
                                  : answer == mbOk ? box->pbOk
                                                   : nullptr;
            if (button)
                button->click();
            else
                box->close(); // the title bar's close button, or an unplanned box
            // Marks two cases: a box with no answer left, and an answer that matches none of the
            // three buttons. The prefix makes the text comparison in the test fail and shows the
            // reason in its output.
            if (answer == -1 || (answer != 0 && !button))
                texts.last().prepend("unexpected: ");
        });
        timer.start();
    }
    QStringList texts;

  private:
    std::deque<int> answers;
    // Declared last, so it is destroyed first and its connection ends before the lists that the
    // lambda uses are gone.
    QTimer timer;
};

class pathEditTest : public uiTest
{
  protected:
    void SetUp() override
    {
        uiTest::SetUp();
        folder = scratchDir();
    }
    // Creates an empty file; the QFile closes it when the function returns. Enough for the tests,
    // which check that a file exists and what it is called, not what is in it.
    QString touch(const QString &name)
    {
        const QString path = folder + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // A property that was not set yet reads as an invalid variant, which toBool() turns into
    // false, so an untouched field counts as unmarked.
    static bool marked(pathEdit &field) { return field.lineEdit->property("error").toBool(); }
    QString folder;
};

const QString badType = "Not a valid file name or file type.";

} // namespace

TEST_F(pathEditTest, RequiredFieldStartsMarked)
{
    // The first argument makes it a folder field, the second tells open (true) from save (false),
    // and the last makes the field required. Required fields carry the mark before any path was
    // set.
    pathEdit required(true, false, pathEdit::kindAny, QString(), true);
    EXPECT_TRUE(marked(required));
    EXPECT_TRUE(required.setPath(folder, false, true));
    EXPECT_FALSE(marked(required));
    // No boxAnswerer is running here, so clearing the field has to fail without a question.
    EXPECT_FALSE(required.setPath("", false, false));
    EXPECT_TRUE(marked(required)) << "clearing marks it again";
    pathEdit optional(true, false, pathEdit::kindAny, QString(), false);
    EXPECT_FALSE(marked(optional));
}

TEST_F(pathEditTest, FileNamesAndTypesByKind)
{
    struct nameCase {
        int kind;
        QString name;
        bool accepted;
    } cases[] = {
        {pathEdit::kindTiff16, "out.TIF", true},
        {pathEdit::kindTiff16, "out.tiff", true},
        {pathEdit::kindTiff16, "out.jpg", false},
        {pathEdit::kindAny, "out.whatever", true},
        {pathEdit::kindAny, "noSuffix", true},
        {pathEdit::kindAny, "", false},
        {pathEdit::kindHdr, "merged.exr", true},
        {pathEdit::kindHdr, "merged.hdr.tif", true},
        {pathEdit::kindHdr, "merged.png", false},
        {pathEdit::kindSettings, "look.LMSX", true},
        {pathEdit::kindRaw, "frame.CR3", true},
        {pathEdit::kindTiffFits, "dark.fts", true},
        {pathEdit::kindTiffFitsPgmRaw, "dark.pgm", true},
        {pathEdit::kindPng, "logo.jpg", false},
    };
    // A new field for each row keeps the mark and signal count of one case out of the next.
    // Suffixes match in either case ("out.TIF", "look.LMSX"), and the empty name gives a path that
    // ends in a slash, refused even by kindAny.
    for (const nameCase &c : cases) {
        pathEdit field(false, false, c.kind, QString(), false);
        boxAnswerer boxes({mbOk});
        QSignalSpy changed(&field, &pathEdit::changed);
        EXPECT_EQ(field.setPath(folder + "/" + c.name, false, false), c.accepted) << c.name.toStdString();
        EXPECT_EQ(marked(field), !c.accepted) << c.name.toStdString();
        // A path refused through setPath is not reported by the signal, unlike a refused text
        // typed by the user, which EditingFinishedReportsOnce expects to be reported.
        EXPECT_EQ(changed.count(), c.accepted ? 1 : 0);
        EXPECT_EQ(boxes.texts, c.accepted ? QStringList() : QStringList{badType}) << c.name.toStdString();
        EXPECT_TRUE(field.lineEdit->text().startsWith(folder)) << "the text stays, absolute";
    }
}

TEST_F(pathEditTest, MissingFolderOfASaveField)
{
    pathEdit field(false, false, pathEdit::kindAny, QString(), false);
    const QString target = folder + "/new/out.jpg";
    {
        // The answerers sit in blocks of their own so that one timer is gone before the next
        // starts; two alive at once could both react to the same box.
        boxAnswerer boxes({mbNo});
        EXPECT_FALSE(field.setPath(target, false, false));
        EXPECT_EQ(boxes.texts, QStringList{"The directory doesn't exist! Do you want to create it?"});
        EXPECT_TRUE(marked(field));
        EXPECT_FALSE(QFileInfo::exists(folder + "/new"));
    }
    {
        boxAnswerer boxes({mbYes});
        // The folder is created and the path accepted in one call: one question, no second box and
        // no mark left from the refusal above.
        EXPECT_TRUE(field.setPath(target, false, false));
        EXPECT_TRUE(QFileInfo(folder + "/new").isDir());
        EXPECT_FALSE(marked(field));
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    {
        // Only one level is created: a missing parent makes the creation fail.
        boxAnswerer boxes({mbYes, mbOk});
        EXPECT_FALSE(field.setPath(folder + "/a/b/out.jpg", false, false));
        EXPECT_EQ(boxes.texts, (QStringList{"The directory doesn't exist! Do you want to create it?",
                                            "The directory cannot be created!"}));
        EXPECT_FALSE(QFileInfo::exists(folder + "/a"));
        EXPECT_TRUE(marked(field));
    }
    {
        // An open field fails silently.
        pathEdit open(false, true, pathEdit::kindAny, QString(), false);
        {
            boxAnswerer boxes({});
            EXPECT_FALSE(open.setPath(folder + "/missing/in.jpg", false, false));
            EXPECT_TRUE(boxes.texts.isEmpty());
            EXPECT_TRUE(marked(open));
        }
        // An existing folder but a missing file is reported.
        boxAnswerer more({mbOk});
        EXPECT_FALSE(open.setPath(folder + "/in.jpg", false, false));
        EXPECT_EQ(more.texts, QStringList{"File does not exist."});
    }
}

TEST_F(pathEditTest, ReplaceQuestion)
{
    const QString existing = touch("result.jpg");
    pathEdit field(false, false, pathEdit::kindAny, QString(), false);
    {
        boxAnswerer boxes({mbNo});
        // No refuses the path even though its folder exists and its type is fine.
        EXPECT_FALSE(field.setPath(existing, false, false));
        EXPECT_EQ(boxes.texts, QStringList{"File already exists. Do you want to replace it?"});
    }
    {
        boxAnswerer boxes({0}); // the close button keeps the path, as Yes does
        EXPECT_TRUE(field.setPath(existing, false, false));
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(field.lineEdit->text(), existing);
    }
    {
        // With dontCheck nothing is asked.
        boxAnswerer boxes({});
        QSignalSpy changed(&field, &pathEdit::changed);
        // The second argument skips the replace question and still emits changed. Setting the
        // third as well, as below, accepts the path without a signal, so the count stays at 1.
        EXPECT_TRUE(field.setPath(existing, true, false));
        EXPECT_TRUE(boxes.texts.isEmpty());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(field.setPath(existing, true, true));
        EXPECT_EQ(changed.count(), 1) << "silent";
    }
}

TEST_F(pathEditTest, AcceptedPathsGoToTheRecentList)
{
    // Declared before the fields, which are handed their addresses, so the lists outlive them.
    recentPathList_t saves, opens;
    pathEdit saveField(false, false, pathEdit::kindAny, QString(), false);
    saveField.attachLastPathMenu(&saves, false);
    EXPECT_EQ(saveField.pbBrowse->text(), "Browse");
    EXPECT_NE(saveField.pbBrowse->menu(), nullptr);
    EXPECT_TRUE(saveField.setPath(folder + "/out.jpg", false, false));
    EXPECT_EQ(saves, (recentPathList_t{{folder}})) << "a save field remembers the folder";

    const QString photo = touch("in.jpg");
    pathEdit openField(false, true, pathEdit::kindAny, QString(), false);
    openField.attachLastPathMenu(&opens, false);
    EXPECT_TRUE(openField.setPath(photo, false, false));
    EXPECT_EQ(opens, (recentPathList_t{{photo}})) << "an open field remembers the file";
    boxAnswerer boxes({mbOk});
    EXPECT_FALSE(openField.setPath(folder + "/nothing.jpg", false, false));
    EXPECT_EQ(opens.size(), 1) << "a refused path is not remembered";
}

// A finished edit is one report, whether the check accepts the path or refuses it, and Return
// stays with the field: the dialog around it neither closes nor presses its default button.
TEST_F(pathEditTest, EditingFinishedReportsOnce)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new pathEdit(true, false, pathEdit::kindAny, QString(), false);
    layout->addWidget(field);
    auto *ok = new QPushButton("OK");
    ok->setDefault(true);
    layout->addWidget(ok);
    // Connected next to accept(), so a Return that leaked out of the field would show up twice: as
    // a counted click and as a closed dialog.
    QSignalSpy pressed(ok, &QPushButton::clicked);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy changed(field, &pathEdit::changed);
    field->lineEdit->setFocus();
    field->lineEdit->setText(folder);
    QTest::keyClick(field->lineEdit, Qt::Key_Return);
    // Return ends the edit and the path is valid, so the field reports it once and clears the way
    // for the refused text below.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(marked(*field));
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    // Invalid: one question although the box takes the focus, and one report of the refused text.
    boxAnswerer boxes({mbNo});
    field->lineEdit->setText(folder + "/absent");
    // When the question box opens, the line edit loses the focus, which can end the same edit a
    // second time. One entry in texts and a count going from 1 to 2 show that the field handles it
    // once.
    QTest::keyClick(field->lineEdit, Qt::Key_Return);
    EXPECT_EQ(boxes.texts, QStringList{"The directory doesn't exist! Do you want to create it?"});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(marked(*field));
    EXPECT_FALSE(QFileInfo::exists(folder + "/absent"));
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(pathEditTest, MenuFolderKeepsTheFileName)
{
    const QString other = folder + "/other";
    // The folder has to exist, or choosing it would raise the question about a missing directory.
    // The file earlier.exr is only named in the list and not created.
    QDir().mkpath(other);
    recentPathList_t list{{other + "/earlier.exr"}};
    pathEdit hdrField(false, false, pathEdit::kindHdr, QString(), false);
    LastPathMenu *menu = hdrField.attachLastPathMenu(&list, true);
    EXPECT_FALSE(menu->showFiles) << "a save field shows folders only";
    EXPECT_TRUE(hdrField.setPath(folder + "/merged.exr", false, true));
    menu->populate();
    // The entry is found by its "folder" property and its text, so other entries or separators in
    // the menu do not matter.
    QAction *folderEntry = nullptr;
    for (QAction *action : menu->actions())
        if (action->property("folder").toBool() && action->text() == other)
            folderEntry = action;
    ASSERT_NE(folderEntry, nullptr);
    boxAnswerer boxes({});
    folderEntry->trigger();
    // The folder comes from the menu and the file name from the field: "merged.exr" moves from the
    // scratch folder to "other". No such file exists there, so the replace question stays away
    // too.
    EXPECT_EQ(hdrField.lineEdit->text(), other + "/merged.exr");
    EXPECT_TRUE(boxes.texts.isEmpty());

    // The menu's filter takes only the field's kinds.
    pathEdit open(false, true, pathEdit::kindSettings, QString(), false);
    LastPathMenu *settingsMenu = open.attachLastPathMenu(&list, false);
    EXPECT_TRUE(settingsMenu->showFiles);
    EXPECT_TRUE(settingsMenu->entryFilter({"/x/a.LMSX"}));
    // One path of the wrong type is enough to refuse the whole group, even next to a valid one.
    EXPECT_FALSE(settingsMenu->entryFilter({"/x/a.lmsx", "/x/b.exr"}));
}

TEST_F(pathEditTest, BrowseTakesTheChosenFile)
{
    const QString photo = touch("chosen.png");
    pathEdit field(false, true, pathEdit::kindPng, QString(), false);
    field.defaultFolder = folder;
    QString title, filter;
    // The dialog is answered once it is up, however long a busy machine takes to show it, and
    // again while it stays.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Looked up among the top-level windows: the modal stack may still hold another case's box.
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        if (!dialog)
            return;
        // Title and filter are read once, before the answer can close the dialog. The empty title
        // doubles as the sign that nothing was noted yet.
        if (title.isEmpty()) {
            title = dialog->windowTitle();
            filter = dialog->nameFilters().join(";;");
        }
        answerFileDialog(dialog, photo);
    });
    // Started before browse(), which blocks until the dialog is closed; the ticks arrive inside
    // the dialog's own event loop.
    watch.start(20);
    QSignalSpy changed(&field, &pathEdit::changed);
    field.browse();
    watch.stop();
    EXPECT_EQ(title, "Select file");
    EXPECT_EQ(filter, "PNG (*.png)");
    EXPECT_EQ(field.lineEdit->text(), photo);
    EXPECT_EQ(changed.count(), 1);
}
