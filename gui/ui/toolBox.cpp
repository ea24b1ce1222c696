/*
 * Builds the collapsible frame around a panel and turns clicks on its header into signals. The
 * constructor creates only the requested side buttons, then the body and the blur animation, and
 * connects the clicks to the slots. A click on the title changes nothing by itself: it is
 * announced through toggled, and the panel opens or closes only when setOpened is called. The
 * visibility and lock slots set their icon from the button's new checked state before they emit.
 * Buttons not requested stay null; toggleVisibility and toggleLock need theirs to exist and are
 * connected only then.
 */
#include "gui/ui/toolBox.h"

#include "gui/core/skin.h"
#include "gui/ui/myQPushButton.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QVBoxLayout>

int toolBox::headerHeight()
{
    return int(20 * uiScale());
}

int toolBox::sideButtonWidth()
{
    return int(24 * uiScale());
}

toolBox::toolBox(const QString &title, bool withVisibility, bool withLock, bool withMoreOptions, QWidget *parent)
    : QWidget(parent)
{
    initSkinResources();
    iconVisible = grayTintedIcon(QStringLiteral(":/resources/visible.png"));
    iconInvisible = grayTintedIcon(QStringLiteral(":/resources/invisible2.png"));
    iconLocked = grayTintedIcon(QStringLiteral(":/resources/padlock_locked.png"));
    iconUnlocked = grayTintedIcon(QStringLiteral(":/resources/padlock_unlocked.png"));
    iconMoreOptions = grayTintedIcon(QStringLiteral(":/resources/more-options.png"));
    // Both sizes are read once here and fixed on the widgets. At a UI scale of 1.25 the side
    // buttons are 30 wide, the header 25 high and the bottom spacer 25 / 2 = 12.
    const int w = sideButtonWidth();
    const int h = headerHeight();

    auto sideButton = [&](bool lineAtLeft, const QIcon &icon, bool checked, const char *property) {
        auto *button = new myQPushButton;
        button->lineAtLeft = lineAtLeft;
        button->setIcon(icon);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(true);
        button->setChecked(checked);
        button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        button->setFixedWidth(w);
        button->setFixedHeight(h);
        // The property name is the hook by which a style sheet can tell the header's buttons
        // apart.
        button->setProperty(property, true);
        return button;
    };
    if (withLock)
        lockButton = sideButton(true, iconUnlocked, false, "toolHeaderLock");
    if (withVisibility) {
        visibilityButton = sideButton(false, iconVisible, true, "toolHeaderVisibility");
        visibilityButton->setToolTip(QStringLiteral("<html>") + tr("Allows disabling the effect temporarily.") +
                                     QStringLiteral("</html>"));
    }
    if (withMoreOptions) {
        moreOptionsButton = sideButton(true, iconMoreOptions, false, "toolHeaderLock");
        moreOptionsButton->setToolTip(QStringLiteral("<html>") + tr("More options.") + QStringLiteral("</html>"));
    }

    titleButton = new QPushButton(title);
    titleButton->setCheckable(true);
    titleButton->setChecked(true);
    titleButton->setFocusPolicy(Qt::NoFocus);
    titleButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    titleButton->setFixedHeight(h);
    // "More options." counts as a right-hand button just like the lock, so a panel with visibility
    // and "More options." but no lock still takes toolHeaderWithVisibilityAndLock.
    const bool right = lockButton || moreOptionsButton;
    const char *header = visibilityButton && right ? "toolHeaderWithVisibilityAndLock"
                         : visibilityButton        ? "toolHeaderWithVisibility"
                         : right                   ? "toolHeaderWithLock"
                                                   : "toolHeader";
    titleButton->setProperty(header, true);

    contentWidget = new QWidget;
    bottomSpacer = new QLabel;
    bottomSpacer->setFixedHeight(h / 2);

    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    if (visibilityButton)
        headerRow->addWidget(visibilityButton);
    headerRow->addWidget(titleButton);
    if (lockButton)
        headerRow->addWidget(lockButton);
    if (moreOptionsButton)
        headerRow->addWidget(moreOptionsButton);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(headerRow);
    layout->addWidget(contentWidget);
    layout->addWidget(bottomSpacer);
    // Installing the layout makes this frame the parent of the widgets created above without one,
    // so they are destroyed with it.
    setLayout(layout);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    // The clicked signal comes from user clicks and not from setChecked, so setting a button's
    // state in code does not run these slots.
    connect(titleButton, &QPushButton::clicked, this, &toolBox::toggleOpened);
    if (visibilityButton)
        connect(visibilityButton, &QPushButton::clicked, this, &toolBox::toggleVisibility);
    if (lockButton)
        connect(lockButton, &QPushButton::clicked, this, &toolBox::toggleLock);
    if (moreOptionsButton)
        connect(moreOptionsButton, &QPushButton::clicked, this, &toolBox::toggleAdvanced);

    // The effect stays on the body for good; radius 0 leaves it sharp until setOpened starts the
    // animation, which runs from 50 down to 0 in 250 ms.
    blurEffect = new QGraphicsBlurEffect(contentWidget);
    blurEffect->setBlurRadius(0);
    contentWidget->setGraphicsEffect(blurEffect);
    openAnimation = new QPropertyAnimation(blurEffect, "blurRadius", this);
    openAnimation->setDuration(250);
    openAnimation->setStartValue(50.0);
    openAnimation->setEndValue(0.0);
}

void toolBox::setOpened(bool open)
{
    opened = open;
    // Updates are held back so that the body and the spacer appear or vanish in one repaint.
    setUpdatesEnabled(false);
    contentWidget->setVisible(open);
    bottomSpacer->setVisible(open);
    titleButton->setChecked(open);
    setUpdatesEnabled(true);
    if (open) {
        // A running animation is paused and started again, which lets it run on.
        if (openAnimation->state() == QAbstractAnimation::Running)
            openAnimation->pause();
        openAnimation->start();
    }
}

void toolBox::setAdvanced(bool on)
{
    if (!moreOptionsButton)
        return;
    // Listeners to the button's own signals hear nothing; the earlier blocking state is put back,
    // so a caller that had already blocked the button keeps it blocked.
    const bool blocked = moreOptionsButton->blockSignals(true);
    moreOptionsButton->setChecked(on);
    moreOptionsButton->blockSignals(blocked);
    emit advancedToggled(this);
}

void toolBox::toggleOpened()
{
    // The owner decides and calls setOpened; the title's own toggle is undone here.
    titleButton->setChecked(opened);
    // The state sent is the one before the change: an open panel sends true when its title is
    // clicked to close it.
    emit toggled(this, opened);
}

void toolBox::toggleVisibility()
{
    // The button has already flipped when clicked arrives, so isChecked gives the new state.
    visibilityButton->setIcon(visibilityButton->isChecked() ? iconVisible : iconInvisible);
    emit visibilityToggled(this);
}

void toolBox::switchEffectOn()
{
    if (!visibilityButton)
        return;
    const QSignalBlocker block(visibilityButton);
    visibilityButton->setChecked(true);
    // The icon is set by hand because toggleVisibility, which normally does it, does not run here.
    visibilityButton->setIcon(iconVisible);
}

void toolBox::toggleLock()
{
    const bool locked = lockButton->isChecked();
    lockButton->setIcon(locked ? iconLocked : iconUnlocked);
    if (locked)
        emit lockEnabled(this);
    else
        emit lockDisabled(this);
}

void toolBox::toggleAdvanced()
{
    emit advancedToggled(this);
}

void toolBox::conditionalLockEnabled()
{
    if (lockButton && lockButton->isChecked())
        emit lockEnabled(this);
}
