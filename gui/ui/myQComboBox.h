#pragma once

#include <QComboBox>

/// Combo box that reports focus changes and Return, and can mark a non-first selection
/// through the style sheet's "checked" look.
class myQComboBox : public QComboBox
{
    Q_OBJECT
  public:
    myQComboBox() = default;

    /// With checkedStyle, sets the "checked" look for i and then the current index.
    void setCheckedIndex(int i);

    bool checkedStyle = false;

  signals:
    // For owners that react to focus and the Return key; none of the present owners (the EV step
    // list, the RAW and FITS file lists) does.
    void focusIn();
    void focusOut();
    void returnKeyPressed();

  public slots:
    void currentIndexChangedSlot(int i);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
