#pragma once

#include <QPushButton>

/// The camera and lens buttons of the lens-correction dialog: the caption's font size shrinks
/// (11, 10 or 9 px) so that long model names fit the fixed panel width.
class myTextSizeQPushButton : public QPushButton
{
    Q_OBJECT
  public:
    explicit myTextSizeQPushButton(QWidget *parent);
    /// Sets the caption and the font size that fits it in the button's current width.
    void fitButtonFont(const QString &text);

    QWidget *buttonParent = nullptr;
};
