/*
 * Implements the row that stands for one batch task: it holds the task's photos, settings and
 * calibration frame paths and shows its name, thumbnails and file names. The constructor lays out
 * empty thumbnail labels in photo order, and setThumb fills them later by index. Selecting,
 * moving, splitting, duplicating and similar actions change nothing here but go out as signals,
 * mostly with the row's id. Renaming is done in place by swapping the name label for an editor,
 * while an application-wide event filter watches for the click or focus change that ends it. The
 * label's text is the task's name, and task() gathers the current state into one structure.
 */
#include "gui/batch/batchTaskItem.h"

#include "engine/batch/batchTexts.h"
#include "engine/batch/taskNaming.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/batch/batch.h"
#include "gui/core/skin.h"
#include "gui/ui/clickableLabel.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
// With no settings store thumbnails count as on; pixelRatio likewise falls back to 1.
bool thumbnailsOn()
{
    return !settingsStore || settingsStore->batch.generateThumbnails;
}

double pixelRatio()
{
    return settingsStore ? settingsStore->devicePixelRatio : 1.0;
}
} // namespace

batchTaskItem::batchTaskItem(batch *window, int id, const QList<batchTaskItemCore_t> &cores, const QString &prefix,
                             const QString &name, int thumbHeight, QWidget *parent)
    : QFrame(parent ? parent : static_cast<QWidget *>(window)), coreList(cores), window(window), id(id)
{
    setProperty("imageItem", true);
    setCursor(Qt::PointingHandCursor);

    // An explicit name wins, otherwise the prefix is joined to the expanded default template.
    // Either result is replaced by a name made from the id if it is not a valid file name. The
    // expansion reads coreList, which the initialiser list has already filled.
    QString taskName = name;
    if (taskName.isEmpty())
        taskName = prefix + expandName(settingsStore ? settingsStore->savingResult.defaultOutputFileName : QString());
    if (!isValidFileName(taskName))
        taskName = fallbackTaskName(id);

    auto *column = new QVBoxLayout(this);
    nameLabel = new clickableLabel(taskName, this, true);
    nameLabel->setCursor(Qt::IBeamCursor);
    column->addWidget(nameLabel);
    nameEditor = new QLineEdit(taskName, this);
    // The limit applies to the editor, not to the label: a longer name is displayed whole, but
    // renaming starts from its first 128 characters.
    nameEditor->setMaxLength(128);
    nameEditor->hide();
    column->addWidget(nameEditor);
    thumbRow = new QHBoxLayout();
    column->addLayout(thumbRow);
    fileNamesLabel = new QLabel(this);
    fileNamesLabel->setProperty("batchFnLabel", true);
    column->addWidget(fileNamesLabel);

    const bool thumbs = thumbnailsOn();
    // With thumbnails off the label is still created and listed, only hidden and kept out of the
    // layout, so each photo keeps an entry that setThumb can address.
    auto addThumbLabel = [&]() {
        auto *label = new QLabel(this);
        label->setFixedHeight(thumbHeight);
        label->setScaledContents(true);
        if (thumbs)
            thumbRow->addWidget(label);
        else
            label->hide();
        thumbLabels.append(label);
    };
    // Each file gets one label, plus one for each further sub-image when thumbnails are on. Files
    // with 3 and 1 sub-images give four labels, the second file's being index 3; with thumbnails
    // off there are two. One file of kind 4 or 5 is enough to make the whole row accept
    // calibration frames.
    for (const batchTaskItemCore_t &core : coreList) {
        const int kind = inputFileKind(core.path, false);
        if (kind == 4 || kind == 5)
            acceptsCalibration = true;
        addThumbLabel();
        if (thumbs)
            for (int j = 1; j < core.subImageCount; ++j)
                addThumbLabel();
    }
    thumbRow->addStretch();
    fileNamesLabel->setText(taskFileNamesText(coreList));

    // The frame labels are made only for such rows, and setFrame drops a path whose label does not
    // exist.
    if (acceptsCalibration) {
        darkFrameLabel = new QLabel(this);
        darkFrameLabel->setProperty("batchFnLabel", true);
        darkFrameLabel->hide();
        column->addWidget(darkFrameLabel);
        flatFrameLabel = new QLabel(this);
        flatFrameLabel->setProperty("batchFnLabel", true);
        flatFrameLabel->hide();
        column->addWidget(flatFrameLabel);
    }

    connect(nameLabel, &clickableLabel::clicked, this, &batchTaskItem::enterRenameMode);
    connect(nameEditor, &QLineEdit::editingFinished, this, &batchTaskItem::renameItem);

    // Queued, so that what an entry does happens after the menu has closed.
    const auto queued = Qt::QueuedConnection;
    contextMenu = new QMenu(this);
    contextMenu->setProperty("popup", "true");
    selectAllAction = contextMenu->addAction(tr("Select all"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setMenuRole(QAction::NoRole);
    connect(selectAllAction, &QAction::triggered, this, &batchTaskItem::selectAllRequested, queued);
    contextMenu->addSeparator();
    renameAction = contextMenu->addAction(tr("Rename"));
    connect(renameAction, &QAction::triggered, this, &batchTaskItem::enterRenameMode, queued);
    renameMultipleAction = contextMenu->addAction(tr("Rename multiple tasks"));
    // Renaming several tasks and clearing the list are the window's own slots, so without a window
    // these entries stay unconnected.
    if (window)
        connect(renameMultipleAction, &QAction::triggered, window, &batch::renameTasks, queued);
    contextMenu->addSeparator();
    duplicateAction = contextMenu->addAction(tr("Duplicate"));
    connect(duplicateAction, &QAction::triggered, this, &batchTaskItem::duplicateSlot, queued);
    contextMenu->addSeparator();
    removeSelectedAction = contextMenu->addAction(tr("Remove selected"));
    removeSelectedAction->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(removeSelectedAction, &QAction::triggered, this, &batchTaskItem::removeSelectedRequested, queued);
    clearAllAction = contextMenu->addAction(tr("Clear all"));
    if (window)
        connect(clearAllAction, &QAction::triggered, window, qOverload<>(&batch::clearList), queued);
    contextMenu->addSeparator();
    splitAction = contextMenu->addAction(tr("Split"));
    splitAction->setShortcut(QKeySequence(Qt::Key_S));
    connect(splitAction, &QAction::triggered, this, &batchTaskItem::splitItemSlot, queued);
    combineAction = contextMenu->addAction(tr("Combine selected"));
    combineAction->setShortcut(QKeySequence(Qt::Key_C));
    connect(combineAction, &QAction::triggered, this, &batchTaskItem::combineSelectedRequested, queued);
    contextMenu->addSeparator();
    // The mode number travels in the action's data, which lets the four entries share the moveItem
    // slot.
    const struct {
        QAction **action;
        const char *text;
        QKeySequence key;
        int mode;
    } moves[] = {{&moveTopAction, "Move to top", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up), 1},
                 {&moveBottomAction, "Move to bottom", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down), 2},
                 {&moveUpAction, "Move up", QKeySequence(Qt::ALT | Qt::Key_Up), 3},
                 {&moveDownAction, "Move down", QKeySequence(Qt::ALT | Qt::Key_Down), 4}};
    for (const auto &m : moves) {
        *m.action = contextMenu->addAction(tr(m.text));
        (*m.action)->setShortcut(m.key);
        (*m.action)->setData(m.mode);
        connect(*m.action, &QAction::triggered, this, &batchTaskItem::moveItem, queued);
    }
    if (acceptsCalibration) {
        contextMenu->addSeparator();
        darkFrameAction = contextMenu->addAction(tr("Set dark frame for selected"));
        connect(darkFrameAction, &QAction::triggered, this, &batchTaskItem::assignDarkFrameRequested, queued);
        flatFrameAction = contextMenu->addAction(tr("Set flat frame for selected"));
        connect(flatFrameAction, &QAction::triggered, this, &batchTaskItem::assignFlatFrameRequested, queued);
    }
    // The filter matches key presses against the entries' shortcuts while the menu is open.
    contextMenu->installEventFilter(this);
}

// The row may be destroyed in the middle of a rename, when it is still filtering events for the
// whole application. Deleting a label also detaches it from its parent, so the base class does not
// delete it a second time.
batchTaskItem::~batchTaskItem()
{
    qApp->removeEventFilter(this);
    while (!thumbLabels.isEmpty()) {
        QLabel *label = thumbLabels.takeFirst();
        thumbRow->removeWidget(label);
        delete label;
    }
}

QString batchTaskItem::name() const
{
    return nameLabel->text();
}

// Takes any text without checking it; renameItem tests the name before calling this.
void batchTaskItem::setName(const QString &name)
{
    nameLabel->setText(name);
    nameLabel->setCursorPosition(0);
}

QStringList batchTaskItem::photoPaths() const
{
    QStringList paths;
    for (const batchTaskItemCore_t &core : coreList)
        paths.append(core.path);
    return paths;
}

QString batchTaskItem::expandName(const QString &nameTemplate) const
{
    return expandTaskName(nameTemplate, coreList);
}

// The selection is a dynamic property, the same one the style sheet in resizeEvent matches on, so
// there is no separate flag to keep in step.
bool batchTaskItem::isSelected() const
{
    return property("imageItemSelected").toBool();
}

// The name comes from the label, so text still being typed in the editor is not part of the
// result.
batchTask_t batchTaskItem::task() const
{
    batchTask_t t;
    t.name = name();
    t.coreList = coreList;
    t.settings = settings;
    t.darkFrame = darkFrame;
    t.flatFrame = flatFrame;
    t.id = id;
    return t;
}

// An empty path removes the frame and hides the label; its old text stays but is rewritten before
// it can show again.
void batchTaskItem::setFrame(QString &frame, QLabel *label, const QString &word, const QString &path)
{
    if (!label)
        return;
    frame = path;
    if (!frame.isEmpty()) {
        label->setText(word + ": " + QFileInfo(frame).fileName());
        label->setToolTip(frame);
    }
    label->setVisible(!frame.isEmpty());
}

void batchTaskItem::setDarkFrame(const QString &path)
{
    setFrame(darkFrame, darkFrameLabel, tr("Dark frame"), path);
}

void batchTaskItem::setFlatFrame(const QString &path)
{
    setFrame(flatFrame, flatFrameLabel, tr("Flat frame"), path);
}

// tid counts labels and iid counts photos; they differ as soon as an earlier photo has several
// sub-images. Indexes outside the row are ignored. A null or empty image turns the label into a
// dark square placeholder.
void batchTaskItem::setThumb(int tid, int iid, const QImage *image, int size, int height)
{
    if (tid < 0 || iid < 0 || tid >= thumbLabels.size() || iid >= coreList.size())
        return;
    QMutexLocker lock(&thumbMutex);
    QLabel *label = thumbLabels.at(tid);
    label->setStyleSheet(applySkin("QLabel { background-color: #383838; }"));
    QPixmap pixmap;
    const bool hasImage = image && image->width() >= 1 && image->height() >= 1;
    if (hasImage) {
        const double r = pixelRatio();
        // The picture is scaled in device pixels and then tagged with the ratio: size 100 at ratio
        // 1.5 gives 150 pixels.
        const int scaledHeight = std::max(1, int(size * r));
        pixmap = QPixmap::fromImage(image->scaledToHeight(scaledHeight, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(r);
    }
    if (hasImage && pixmap.height() > 0) {
        lastThumbWidth = pixmap.width();
        lastThumbHeight = pixmap.height();
        // The width follows the picture's proportions, and the ratio cancels out: a 225 x 150
        // pixmap at height 80 gives a label 120 wide. The scaled contents fill it without
        // distortion.
        label->setFixedSize(int(double(height) * pixmap.width() / pixmap.height()), height);
    } else {
        pixmap = QPixmap();
        label->setFixedSize(height, height);
    }
    label->setPixmap(pixmap);
    const QString tip = taskThumbTooltip(coreList.at(iid));
    if (!tip.isEmpty())
        label->setToolTip(tip);
    ++thumbsSet;
}

void batchTaskItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit itemSelected(id);
    } else if (event->button() == Qt::RightButton) {
        // A right click on a selected row leaves the selection alone, so the menu can act on
        // several rows; an unselected row is selected first. Splitting needs at least two photos.
        if (!isSelected())
            emit itemSelected(id);
        splitAction->setEnabled(coreList.size() > 1);
        contextMenu->popup(event->globalPos());
    }
}

// Enter is used up here to finish a rename instead of travelling on to the window, where a dialog
// would press its default button. Outside a rename the signal has no effect, because renameItem
// returns when the editor is hidden.
void batchTaskItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit nameEditor->editingFinished();
    else
        QFrame::keyPressEvent(event);
}

void batchTaskItem::enterRenameMode()
{
    nameEditor->setText(name());
    nameLabel->hide();
    nameEditor->show();
    nameEditor->setFocus();
    nameEditor->selectAll();
    // Installed on the application because the click that ends the rename may land on any widget.
    qApp->installEventFilter(this);
}

void batchTaskItem::renameItem()
{
    qApp->removeEventFilter(this);
    // Enter, loss of focus and an outside click can all arrive for the same rename, and hiding the
    // focused editor can cause another call. The first one does the work and the rest stop here.
    if (nameEditor->isHidden())
        return;
    nameEditor->hide();
    nameLabel->show();
    // An invalid name is discarded: the label keeps the old one and the editor is set back to it.
    if (isValidFileName(nameEditor->text()))
        setName(nameEditor->text());
    else
        nameEditor->setText(name());
}

void batchTaskItem::duplicateSlot()
{
    emit duplicateItem(id);
}

void batchTaskItem::splitItemSlot()
{
    emit splitItem(id);
}

// Relies on sender() being the triggered menu action; called directly, it does nothing.
void batchTaskItem::moveItem()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit moveRequest(id, action->data().toInt());
}

bool batchTaskItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == contextMenu && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Arrow keys can carry the keypad modifier, which would keep Alt+Up from matching its
        // shortcut.
        const QKeySequence sequence(int(key->modifiers() & ~Qt::KeypadModifier) | key->key());
        for (QAction *action : contextMenu->actions()) {
            if (action->isEnabled() && action->shortcuts().contains(sequence)) {
                // The menu is closed before the action is triggered, and the queued connections
                // delay the work further. Disabled entries are skipped, so the split key does
                // nothing on a row with one photo.
                contextMenu->close();
                action->trigger();
                return true;
            }
        }
        return false;
    }
    if (nameEditor->isVisible()) {
        // While a popup such as the editor's own context menu is open, clicks belong to it and
        // must not end the rename; focus lost to a popup is excluded for the same reason.
        const bool noPopup = !QApplication::activePopupWidget();
        if (watched == nameEditor && event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
            renameItem();
        } else if (event->type() == QEvent::MouseButtonPress && noPopup) {
            // The application filter also sees presses sent to objects that are not widgets, and
            // the cast leaves those out. The event is passed on afterwards, so the click still
            // does its normal work.
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget != nameEditor && !nameEditor->isAncestorOf(widget))
                renameItem();
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Accepts a null event, which skips the base class and only refreshes the style. Unselected rows
// need no update because the rule matches selected ones only.
void batchTaskItem::resizeEvent(QResizeEvent *event)
{
    if (event)
        QFrame::resizeEvent(event);
    if (!isSelected())
        return;
    // Gradient stops are fractions of the width, so a stripe of 7 pixels has to be recomputed on
    // each resize: width 700 gives 0.01 and width 350 gives 0.02. The second stop lies 0.001
    // further on, which makes the change to grey a sharp edge. The lower bound of 1 avoids
    // dividing by zero.
    const double a = 7.0 / std::max(1, width());
    const double b = a + 0.001;
    setStyleSheet(applySkin("QFrame[imageItemSelected=\"true\"]{background-color: QLinearGradient( x1: 0, y1: 0, "
                            "x2: 1, y2: 0, stop: 0 #28b253, stop: " +
                            QString::number(a) + " #189243, stop: " + QString::number(b) +
                            " #505050);border: 1px solid #222222;padding: 1px;border-radius: 3px;}"));
}
