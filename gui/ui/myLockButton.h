#pragma once

#include <QPushButton>

/// Padlock toggle button.
class myLockButton : public QPushButton
{
    Q_OBJECT
  public:
    explicit myLockButton(int height);

    /// Sets the state and its picture, then emits toggled(); block signals to set it silently.
    void setLocked(bool on);
    /// Width at the UI scale in force: trunc(24 x s + 0.5).
    static int buttonWidth();

    bool locked = false;

  signals:
    /// The lens-correction dialog follows this; the crop panel follows clicked().
    void toggled();

  public slots:
    void lockClicked();

  private:
    void showState();
};
