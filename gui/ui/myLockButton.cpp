/*
 * Keeps one flag and redraws the padlock icon from it; a click flips the flag through lockClicked
 * while code assigns it through setLocked, and both end in toggled.
 */
#include "gui/ui/myLockButton.h"

#include "gui/core/skin.h"

int myLockButton::buttonWidth()
{
    return int(24 * uiScale() + 0.5);
}

myLockButton::myLockButton(int height)
{
    initSkinResources();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Equal minimum and maximum pin the size; at scale 1.25 the width is int(30.5) = 30.
    setMinimumSize(buttonWidth(), height);
    setMaximumSize(buttonWidth(), height);
    showState();
    connect(this, &QPushButton::clicked, this, &myLockButton::lockClicked);
}

void myLockButton::showState()
{
    setIcon(grayTintedIcon(locked ? QStringLiteral(":/resources/padlock_locked.png")
                                  : QStringLiteral(":/resources/padlock_unlocked.png")));
}

void myLockButton::lockClicked()
{
    locked = !locked;
    showState();
    emit toggled();
}

void myLockButton::setLocked(bool on)
{
    locked = on;
    showState();
    emit toggled();
}
