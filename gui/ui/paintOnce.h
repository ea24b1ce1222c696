#pragma once

class QWidget;

/// Holds a window's updates for a scope, so that a run of changes that would each paint it at once
/// paints it once, when the scope ends. A window whose updates are already held, or that is not
/// shown, is left as it is: the outer holder or the first show paints it.
class paintOnce
{
  public:
    explicit paintOnce(QWidget *window);
    ~paintOnce();
    paintOnce(const paintOnce &) = delete;
    paintOnce &operator=(const paintOnce &) = delete;

  private:
    QWidget *held = nullptr;
};
