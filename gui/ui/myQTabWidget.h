#pragma once

#include <QTabWidget>

/// Tab widget of the main window's tab columns: reports resizing and the mouse entering or leaving.
class myQTabWidget : public QTabWidget
{
    Q_OBJECT
  public:
    myQTabWidget() = default;

  signals:
    void resized();
    void mouseHover(bool over);
    void optionSelected(int option);

  public slots:
    void showOpts();

  protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
