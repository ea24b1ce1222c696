/*
 * Carries what happens during a load from the road's thread to the main window and brings the
 * window's answers back. Most methods wrap one main window call in a lambda and hand it to
 * answers.ask, along with the value to return once the window is detached. Writing a log line,
 * answering a notice and storing the progress need no window, so they are done directly on the
 * calling thread.
 */
#include "gui/mainwindow/windowLoadReporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/mainwindow/mainWindow.h"

windowLoadReporter::windowLoadReporter(mainWindow *window) : answers(window) {}

void windowLoadReporter::detach()
{
    answers.detach();
}

void windowLoadReporter::logLine(const QString &line)
{
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void windowLoadReporter::warning(const QString &file, const QString &text)
{
    // The lambda returns true only because ask needs a value from it; the result is dropped here,
    // so the false fallback has no effect either.
    answers.ask(
        [&](mainWindow *w) {
            w->warnAboutLoadedPhoto(file, text);
            return true;
        },
        false);
}

void windowLoadReporter::failure(int status, const QString &file, const QString &cause)
{
    answers.ask(
        [&](mainWindow *w) {
            w->tellLoadFailure(status, file, cause);
            return true;
        },
        false);
}

int windowLoadReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    // The fallback is computed from the buttons offered in this call, while the other questions
    // here use a fixed one.
    return answers.ask([&](mainWindow *w) { return w->askBox(type, text, id, buttons); }, affirmativeButton(buttons));
}

int windowLoadReporter::notice(roadStep_t step, const roadNotice_t &notice)
{
    (void)step;
    // The window shows the EVs as the photos' EXIF gives them; it mends contradicted ones when the
    // merge starts, with its warning.
    if (notice.kind == roadNoticeKind_t::evsContradicted)
        return mbCancel;
    return roadNoticeUnanswered;
}

bool windowLoadReporter::probed(const photoProbe_t &probe)
{
    return answers.ask([&](mainWindow *w) { return w->tellProbe(probe); }, true);
}

roadLoadOptions_t windowLoadReporter::loadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits)
{
    // With the window gone nobody can choose, so the caller gets refused instead of made-up
    // options.
    return answers.ask([&](mainWindow *w) { return w->askLoadOptions(raw, fits); }, roadLoadOptions_t::refused);
}

bool windowLoadReporter::decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration)
{
    return answers.ask([&](mainWindow *w) { return w->takeDecodeOptions(photo, options, rawCalibration); }, false);
}

void windowLoadReporter::photoLoaded(imageInfo_t *photo, const loadedPhoto_t &outcome)
{
    answers.ask(
        [&](mainWindow *w) {
            w->showLoadedPhoto(photo, outcome);
            return true;
        },
        false);
}

bool windowLoadReporter::photoFailed(imageInfo_t *photo, const loadedPhoto_t &outcome)
{
    (void)outcome;
    // The window keeps the photos that loaded and lists the others once the load has ended.
    return answers.ask(
        [&](mainWindow *w) {
            w->noteFailedPhoto(photo);
            return true;
        },
        false);
}

bool windowLoadReporter::photosLoaded(const photoLoadSummary_t &summary)
{
    // The window tells it once the step has ended, beside the view of the new photos.
    return answers.ask(
        [&](mainWindow *w) {
            // Stored inside the lambda, so the member is written where the window answers and not
            // directly by the road's thread.
            w->loadPhoto.summary = summary;
            return true;
        },
        false);
}

void windowLoadReporter::progress(roadStep_t step, double fraction)
{
    (void)step;
    // One thread writes and another reads without waiting, which is why the value is atomic; only
    // the latest fraction is kept.
    heardProgress.store(fraction);
}
