#include "gui/mainwindow/windowLoadReporter.h"

#include "engine/core/debugLog.h"
#include "engine/core/dialogMessage.h"
#include "engine/core/unattendedRun.h"
#include "gui/mainwindow/mainWindow.h"

#include <QCoreApplication>
#include <QThread>

windowLoadReporter::windowLoadReporter(mainWindow *window)
    : link(std::make_shared<link_t>()), windowThread(QThread::currentThread())
{
    link->window = window;
}

void windowLoadReporter::detach()
{
    std::lock_guard<std::mutex> locked(link->lock);
    link->window = nullptr;
    link->changed.notify_all();
}

template <class Result, class Answer> Result windowLoadReporter::onWindowThread(Answer answer, Result fallback)
{
    if (QThread::currentThread() == windowThread) {
        mainWindow *target = nullptr;
        {
            std::lock_guard<std::mutex> locked(link->lock);
            target = link->window;
        }
        return target ? answer(target) : fallback;
    }
    struct pending_t {
        Result result;
        bool done = false;
    };
    auto pending = std::make_shared<pending_t>(pending_t{fallback});
    {
        std::lock_guard<std::mutex> locked(link->lock);
        if (!link->window)
            return fallback;
    }
    // The answer runs on the window's thread only while this thread still waits for it, so what it
    // reads of this thread's stack is still there; a window that let go meanwhile gets no question.
    const std::shared_ptr<link_t> shared = link;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, pending, &answer] {
            mainWindow *target = nullptr;
            {
                std::lock_guard<std::mutex> locked(shared->lock);
                if (!shared->window || pending->done)
                    return;
                target = shared->window;
                shared->answering = true;
            }
            const Result result = answer(target);
            std::lock_guard<std::mutex> locked(shared->lock);
            pending->result = result;
            pending->done = true;
            shared->answering = false;
            shared->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> locked(link->lock);
    link->changed.wait(locked, [&] { return pending->done || (!link->window && !link->answering); });
    // Given up on: an answer that did not start yet never will.
    pending->done = true;
    return pending->result;
}

void windowLoadReporter::logLine(const QString &line)
{
    logMessage("%s\n", line.toLocal8Bit().constData());
}

void windowLoadReporter::warning(const QString &file, const QString &text)
{
    onWindowThread(
        [&](mainWindow *w) {
            w->warnAboutLoadedPhoto(file, text);
            return true;
        },
        false);
}

void windowLoadReporter::failure(int status, const QString &file, const QString &cause)
{
    onWindowThread(
        [&](mainWindow *w) {
            w->tellLoadFailure(status, file, cause);
            return true;
        },
        false);
}

int windowLoadReporter::ask(int type, const QString &text, const QString &id, int buttons)
{
    return onWindowThread([&](mainWindow *w) { return w->askBox(type, text, id, buttons); },
                          affirmativeButton(buttons));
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
    return onWindowThread([&](mainWindow *w) { return w->tellProbe(probe); }, true);
}

roadLoadOptions_t windowLoadReporter::loadOptions(const QList<imageInfo_t *> &raw, const QList<imageInfo_t *> &fits)
{
    return onWindowThread([&](mainWindow *w) { return w->askLoadOptions(raw, fits); }, roadLoadOptions_t::refused);
}

bool windowLoadReporter::decodeOptions(const imageInfo_t &photo, photoDecodeOptions_t *options, bool *rawCalibration)
{
    return onWindowThread([&](mainWindow *w) { return w->takeDecodeOptions(photo, options, rawCalibration); },
                          false);
}

void windowLoadReporter::photoLoaded(imageInfo_t *photo, const loadedPhoto_t &outcome)
{
    onWindowThread(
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
    return onWindowThread(
        [&](mainWindow *w) {
            w->noteFailedPhoto(photo);
            return true;
        },
        false);
}

bool windowLoadReporter::photosLoaded(const photoLoadSummary_t &summary)
{
    // The window tells it once the step has ended, beside the view of the new photos.
    return onWindowThread(
        [&](mainWindow *w) {
            w->loadPhoto.summary = summary;
            return true;
        },
        false);
}
