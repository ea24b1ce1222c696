#pragma once

#include <QIcon>
#include <QWidget>

class QGraphicsBlurEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class myQPushButton;

/// Frame of an adjustment panel: a header (title button that opens and closes the panel, optional
/// visibility, lock and "More options." buttons), a body the panel fills, and a blur-in on opening.
class toolBox : public QWidget
{
    Q_OBJECT
  public:
    toolBox(const QString &title, bool withVisibility, bool withLock, bool withMoreOptions, QWidget *parent = nullptr);

    /// Header height at the UI scale in force: trunc(20 x s).
    static int headerHeight();
    /// Width of the header's side buttons: trunc(24 x s).
    static int sideButtonWidth();

    /// Opens or closes the panel; opening blurs the body in.
    void setOpened(bool open);
    /// Sets "More options." silently, then always emits advancedToggled.
    void setAdvanced(bool on);
    /// Checks the visibility button (with its visible icon) without emitting visibilityToggled:
    /// the next render takes the effect on. Nothing for a panel without the button.
    void switchEffectOn();

    QWidget *contentWidget = nullptr;
    QPushButton *titleButton = nullptr;
    myQPushButton *visibilityButton = nullptr;
    myQPushButton *lockButton = nullptr;
    myQPushButton *moreOptionsButton = nullptr;
    QLabel *bottomSpacer = nullptr;
    QIcon iconVisible, iconInvisible, iconLocked, iconUnlocked, iconMoreOptions;
    QGraphicsBlurEffect *blurEffect = nullptr;
    QPropertyAnimation *openAnimation = nullptr;
    bool opened = true;

  signals:
    void toggled(toolBox *me, bool open);
    void visibilityToggled(QObject *me);
    void advancedToggled(QObject *me);
    void lockEnabled(QObject *me);
    void lockDisabled(QObject *me);

  public slots:
    void toggleOpened();
    void toggleVisibility();
    void toggleLock();
    void toggleAdvanced();
    /// Announces lockEnabled again when a parameter changes while locked.
    void conditionalLockEnabled();
};
