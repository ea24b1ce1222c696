#pragma once

#include "gui/core/threadAnswers.h"

#include "engine/road/roadReporter.h"

#include <atomic>

class mainWindow;

/// The reporter of the window's add on the road: the road's thread asks or tells, the window answers
/// on its own thread with its dialogs, photo rows and boxes while the road's thread waits; on the
/// window's thread the answer comes at once. Once the window has let go (detach), questions take
/// the answers that stop the add, and a question already waiting gets its answer at once.
class windowLoadReporter : public roadReporter
{
  public:
    /// Made on the window's thread.
    explicit windowLoadReporter(mainWindow *window);

    /// The window goes away: no question reaches it any more. Called on the window's thread.
    void detach();

    void logLine(const QString &line) override;
    void warning(const QString &file, const QString &text) override;
    void failure(int status, const QString &file, const QString &cause) override;
    int ask(int type, const QString &text, const QString &id, int buttons) override;
    int notice(roadStep_t step, const roadNotice_t &notice) override;
    bool probed(const photoProbe_t &probe) override;
    roadLoadOptions_t loadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits) override;
    bool decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration) override;
    void photoLoaded(imageInfo_t *photo, const loadedPhoto_t &outcome) override;
    bool photoFailed(imageInfo_t *photo, const loadedPhoto_t &outcome) override;
    bool photosLoaded(const photoLoadSummary_t &summary) override;
    /// Heard on the loaders' threads; the window's bar reads it on its own.
    void progress(roadStep_t step, double fraction) override;
    double progressHeard() const { return heardProgress.load(); }

  private:
    threadAnswers<mainWindow> answers;
    std::atomic<double> heardProgress{0.0};
};
