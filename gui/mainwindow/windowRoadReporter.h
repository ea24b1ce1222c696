#pragma once

#include "gui/core/threadAnswers.h"

#include "engine/road/roadReporter.h"

#include <atomic>

class mainWindow;

/// The reporter of the window's road: the road's thread asks, the window answers on its own thread
/// with its boxes, batch lines and the end of an automatic run, while the road's thread waits. Once
/// the window has let go (detach), notices are left to the road and questions take their default
/// answers.
class windowRoadReporter : public roadReporter
{
  public:
    /// Made on the window's thread.
    explicit windowRoadReporter(mainWindow *window);

    /// The window lets go of the road: no question reaches it any more. On the window's thread.
    void detach();

    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;
    void progress(roadStep_t step, double fraction) override;

    /// How far the running step has come, 0..1, as the road last told it (read by the window's bar).
    double progressHeard() const { return heardProgress.load(); }

  private:
    threadAnswers<mainWindow> answers;
    std::atomic<double> heardProgress{0.0};
};
