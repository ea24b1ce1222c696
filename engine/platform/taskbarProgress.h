#pragma once

/// The progress shown on the program's taskbar button. Linux desktops have no common interface for
/// it, so it only keeps what was asked of it: callers may set and read it as if it were shown.
class taskbarProgress
{
  public:
    void setMaximum(int value) { max = value; }
    void setValue(int v) { current = v; }
    void setVisible(bool on) { shown = on; }
    void show() { shown = true; }
    void hide() { shown = false; }

    int maximum() const { return max; }
    int value() const { return current; }
    bool isVisible() const { return shown; }

  private:
    int max = 100;
    int current = 0;
    bool shown = false;
};
