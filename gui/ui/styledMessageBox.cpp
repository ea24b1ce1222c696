/*
 * Builds modal message boxes and decides whether they are shown at all. Both constructors store
 * their values and leave the widgets to build(), which also connects the message signal to the
 * receiver registered at that moment. exec() then takes one of three ways: a ticked "Don't show
 * again" answers 0 at once, an installed hook answers instead of the user, or the dialog runs. A
 * click ends the dialog through done() with the button's flag; Ok and Yes first store the checkbox
 * and report warnings and errors. The receiver and the hook are shared by all boxes.
 */
#include "gui/ui/styledMessageBox.h"

#include "gui/ui/windowTitleBar.h"

#include "engine/platform/registrySettings.h"
#include "gui/core/skin.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// Becomes null by itself when the receiver is destroyed, so build() then skips the connection
// instead of using a dangling pointer.
QPointer<QObject> statusReceiver;
QByteArray statusSlot;
batchMessageHook_t batchHook;

QString dialogKey(const QString &id)
{
    return QStringLiteral("Dialog/") + id;
}

} // namespace

void setStatusMessageReceiver(QObject *receiver, const char *slot)
{
    statusReceiver = receiver;
    // The name is copied, so the caller's string need not outlive the call.
    statusSlot = receiver && slot ? QByteArray(slot) : QByteArray();
}

void setBatchMessageHook(batchMessageHook_t hook)
{
    batchHook = std::move(hook);
}

// The id stays empty here, so build() makes no checkbox and exec() cannot be suppressed.
styledMessageBox::styledMessageBox(QWidget *parent, int type, const QString &text, int buttons, int enableDelayMs,
                                   int offsetX, int offsetY, bool narrow)
    : styledDialog(parent, false, false, true, false, false), enableDelayMs(enableDelayMs), offsetX(offsetX),
      offsetY(offsetY), type(type), text(text)
{
    build(buttons, narrow);
}

styledMessageBox::styledMessageBox(QWidget *parent, int type, const QString &id, const QString &text, int buttons,
                                   bool narrow)
    : styledDialog(parent, false, false, true, false, false), type(type), id(id), text(text)
{
    build(buttons, narrow);
}

QString styledMessageBox::messageText(const QString &text)
{
    QString out = text;
    // Both forms are replaced separately, so "A<br>\nB" ends up with two blanks between A and B.
    out.replace(QStringLiteral("<br>"), QStringLiteral(" "));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

void styledMessageBox::build(int buttons, bool narrow)
{
    buttonFlags = buttons;
    if (statusReceiver && !statusSlot.isEmpty())
        connect(this, SIGNAL(message(dialogMessage_t)), statusReceiver.data(), statusSlot.constData());

    const double s = uiScale();
    setModal(true);

    auto *topRow = new QHBoxLayout;
    if (type >= 1) {
        auto *iconLabel = new QLabel;
        iconLabel->setFixedWidth(48);
        iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        static const struct {
            const char *title, *picture;
            QColor tint;
        } kinds[] = {
            {QT_TR_NOOP("Information"), ":/resources/_info_icon.png", QColor(140, 140, 160)},
            {QT_TR_NOOP("Warning"), ":/resources/_warn_icon.png", QColor(150, 150, 128)},
            {QT_TR_NOOP("Error"), ":/resources/_error_icon.png", QColor(150, 128, 128)},
            {QT_TR_NOOP("Confirmation"), ":/resources/_question_icon.png", QColor(140, 140, 160)},
        };
        // Types count from 1, so type 2 reads kinds[1], the warning. A type above 4 keeps an empty
        // icon column and gets no title.
        if (type <= 4) {
            const auto &kind = kinds[type - 1];
            const QIcon icon = tintedIcon(QString::fromLatin1(kind.picture), kind.tint, 0);
            iconLabel->setPixmap(icon.pixmap(26, 26, QIcon::Normal));
            // The table is built once and holds untranslated titles, so the translation happens
            // here for each box.
            setTitle(tr(kind.title));
        }
        topRow->addWidget(iconLabel);
    }

    textLabel = new QLabel(text);
    if (text.startsWith(QLatin1String("<html>")))
        textLabel->setOpenExternalLinks(true);
    textLabel->setWordWrap(true);
    textLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // The length counts markup too. At scale 1, 63 characters get a minimum width of 300 and 64
    // get 450, unless narrow is set.
    textLabel->setMinimumWidth(text.size() < 64 || narrow ? narrowTextWidth(s) : wideTextWidth(s));
    textLabel->setMaximumWidth(maxTextWidth(s));
    topRow->addWidget(textLabel);

    auto *bottomRow = new QHBoxLayout;
    if (!id.isEmpty()) {
        cbDontShowAgain = new QCheckBox(tr("Don't show again"));
        cbDontShowAgain->setFocusPolicy(Qt::NoFocus);
        // A missing or unreadable value counts as "show".
        const QVariant stored = openRegistryKey()->value(dialogKey(id), true);
        // The stored value means "show", the checkbox means the opposite, hence the negation here
        // and in acceptWith().
        cbDontShowAgain->setChecked(!stored.toBool());
        bottomRow->addWidget(cbDontShowAgain);
    }
    bottomRow->addStretch();
    auto addButton = [&](int flag, const QString &caption, void (styledMessageBox::*slot)()) {
        // A button that was not asked for stays null, so code using the pb members must test them
        // first.
        if (!(buttons & flag))
            return static_cast<QPushButton *>(nullptr);
        auto *button = new QPushButton(caption);
        connect(button, &QPushButton::clicked, this, slot);
        bottomRow->addWidget(button);
        return button;
    };
    pbYes = addButton(mbYes, tr("Yes"), &styledMessageBox::yesClicked);
    pbNo = addButton(mbNo, tr("No"), &styledMessageBox::noClicked);
    pbOk = addButton(mbOk, QStringLiteral("Ok"), &styledMessageBox::okClicked);
    pbCancel = addButton(mbCancel, tr("Cancel"), &styledMessageBox::cancelClicked);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addSpacing(rowSpacing(s));
    layout->addLayout(bottomRow);
    adjustSize();
}

int styledMessageBox::exec()
{
    const bool reports = type == mbWarning || type == mbError;
    if (cbDontShowAgain && cbDontShowAgain->isChecked()) {
        // A suppressed warning or error still reaches the status list; other types are dropped
        // silently.
        if (reports)
            emit message({id, type, messageText(text), false});
        return 0;
    }
    // Asked only after the suppression test, so a suppressed box never reaches the hook. No
    // message signal is sent on this way.
    if (batchHook)
        return batchHook({id, type, messageText(text), false}, buttonFlags);
    return QDialog::exec();
}

// Shared end of Ok and Yes. The choice is stored and the message sent before done() closes the
// dialog.
void styledMessageBox::acceptWith(int result)
{
    const bool ticked = cbDontShowAgain && cbDontShowAgain->isChecked();
    if (cbDontShowAgain)
        openRegistryKey()->setValue(dialogKey(id), !ticked);
    if (type == mbWarning || type == mbError)
        emit message({id, type, messageText(text), !ticked});
    done(result);
}

void styledMessageBox::okClicked()
{
    acceptWith(mbOk);
}

void styledMessageBox::yesClicked()
{
    acceptWith(mbYes);
}

// Goes straight to done(): a tick in the checkbox is not stored and nothing is reported.
void styledMessageBox::noClicked()
{
    done(mbNo);
}

void styledMessageBox::cancelClicked()
{
    done(mbCancel);
}

void styledMessageBox::enableButtons()
{
    if (pbOk)
        pbOk->setEnabled(true);
}

void styledMessageBox::showEvent(QShowEvent *event)
{
    // A spontaneous event comes from the window system, for example on restoring a minimized
    // window. The box then keeps its place and the Ok delay does not start again.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        updateRoundedWindow(this, titleBar, maximized);
        return;
    }
    // Only Ok is held back; the other buttons work at once.
    if (enableDelayMs != 0 && pbOk) {
        pbOk->setEnabled(false);
        QTimer::singleShot(enableDelayMs, this, &styledMessageBox::enableButtons);
    }
    adjustSize();
    centerOnScreen(this);
    QDialog::showEvent(event);
    updateRoundedWindow(this, titleBar, maximized);
    // Relative to the position the box has by now, so it must follow the centring.
    if (offsetX != 0 || offsetY != 0)
        move(pos() + QPoint(offsetX, offsetY));
}
