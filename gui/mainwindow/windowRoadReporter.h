#pragma once

#include "engine/road/roadReporter.h"

#include <QPointer>

class mainWindow;

/// The reporter of the window's road: the road's thread asks, the window answers on its own thread
/// with its boxes, batch lines and the end of an automatic run, while the road's thread waits. Once
/// the window is gone, notices are left to the road and questions take their default answers.
class windowRoadReporter : public roadReporter
{
  public:
    /// Made on the window's thread.
    explicit windowRoadReporter(mainWindow *window);

    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;

  private:
    /// Runs the answer on the window's thread and waits for it; fallback without a window.
    template <class Answer> int onWindowThread(Answer answer, int fallback);

    QPointer<mainWindow> window;
};
