#pragma once

#include <QLabel>
#include <QPixmap>

/// Clickable fold/unfold arrow strip of foldable sections.
class foldButton : public QLabel
{
    Q_OBJECT
  public:
    explicit foldButton(bool inverted);

    /// Switches between folded and unfolded and shows the picture of the new state.
    void toggle()
    {
        folded = !folded;
        setPixmap(folded == inverted ? pixmap1 : pixmap2);
    }

    QPixmap pixmap1;
    QPixmap pixmap2;
    double uiScale = 1.0;
    bool inverted = false;
    bool folded = false;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
