#pragma once

#include <QScrollArea>

/// Scroll area of keyboard-driven lists: arrow keys and letters become signals, and with thin
/// scroll bars a 3-pixel gap is kept beside a visible scroll bar.
class myScrollArea : public QScrollArea
{
    Q_OBJECT
  public:
    myScrollArea() = default;

    /// Turns the gap rule on and applies it at once.
    void setThinScrollBars();
    /// The lower-case letter a key press stands for, or a null character when it is none.
    static QChar letterOf(const QKeyEvent *event);
    /// The viewport margins in force (the gap beside a scroll bar).
    QMargins gapMargins() const { return viewportMargins(); }

    bool thinScrollBars = false;

  signals:
    void clicked();
    void keyUp();
    void keyDown();
    void keyLeft();
    void keyRight();
    void letter(QChar ch);

  protected:
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void applyMargins();
};
