#pragma once

#include "engine/hdr/generateHDRworker.h"
#include "engine/image/loadPhotoWorker.h"
#include "engine/image/projectSizes.h"
#include "tests/image/projectTestFixture.h"
#include "tests/support/programJobs.h"

#include <QPointer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <vector>

/// What one loader reported.
struct loadOutcome_t {
    int status = -1; ///< -1: the finished signal never reached the owner
    QString message;
    int workerId = -1; ///< as the finished signal carried it
    int finishedCalls = 0;
    int orientationCode = -1;
    int loadedWidth = 0, loadedHeight = 0;
    double hdrResult[2] = {};
};

/// Stands in for an owner of the loaders: its finishing slot, reached through the program's wiring,
/// reads the worker's results and deletes it (deleteWorker), as the owner of any worker does.
class loaderOwner : public QObject
{
  public:
    explicit loaderOwner(size_t count) : workers(count, nullptr), outcomes(count) {}

    void addImagesFinished(int status, QString message, int workerId)
    {
        EXPECT_EQ(QThread::currentThread(), thread()) << "the finishing slot runs on the owner's thread";
        if (workerId < 0 || size_t(workerId) >= workers.size() || !workers[size_t(workerId)]) {
            ADD_FAILURE() << "finished from an unknown or already finished loader " << workerId;
            return;
        }
        loadPhotoWorker *&worker = workers[size_t(workerId)];
        EXPECT_NE(worker->thread(), thread()) << "the loader ran in a thread of its own";
        loadOutcome_t &o = outcomes[size_t(workerId)];
        o.status = status;
        o.message = message;
        o.workerId = workerId;
        ++o.finishedCalls;
        o.orientationCode = worker->orientationCode;
        o.loadedWidth = worker->loadedWidth;
        o.loadedHeight = worker->loadedHeight;
        o.hdrResult[0] = worker->hdrResult[0];
        o.hdrResult[1] = worker->hdrResult[1];
        deleteWorker(worker);
        ++finishedCount;
    }

    std::vector<loadPhotoWorker *> workers; ///< null once its finishing slot ran
    std::vector<loadOutcome_t> outcomes;
    size_t finishedCount = 0;
};

/// Stands in for the main window's add of photos: probes files one by one, then runs one loader
/// per accepted photo, all on their own threads at the same time and wired as the program wires
/// them, and keeps the loaded photos in the project. Messages the project shows are collected
/// instead of shown.
class photoLoadTest : public projectFixture
{
  public:
    struct shownMessage_t {
        int type;
        QString text;
        QString id;
    };

  protected:
    void SetUp() override
    {
        projectFixture::SetUp();
        store->colorManagement.enabled = false;
        projectComponents().showMessage = [this](int type, const QString &text, const QString &id) {
            shown.push_back({type, text, id});
        };
    }

    void TearDown() override
    {
        for (imageInfo_t *photo : pending)
            discard(photo);
        pending.clear();
        projectFixture::TearDown();
    }

    /// Frees a photo the project never took.
    void discard(imageInfo_t *photo)
    {
        if (project) {
            project->photos.add(photo);
            project->removePhoto(uint32_t(photo->id));
            if (project->photos.contains(photo)) // two photos with one id: remove this one by hand
                project->photos.remove(photo);
        } else {
            delete photo;
        }
    }

    /// Starts a new add (the once-per-add warnings may show again).
    void newAdd()
    {
        acceptedInAdd = 0;
        allowanceShown = extensionShown = false;
    }

    /// Probes one file as the next file of the current add; accepted photos wait for loadPending.
    int probe(const QString &path, bool autoRotate = false, int divisor = 1, bool hdrPresent = false)
    {
        if (!project)
            makeProject();
        auto *photo = new imageInfo_t;
        photo->path = path;
        photo->autoRotate = autoRotate;
        photo->resizeDivisor = divisor;
        int imageCount = 1;
        const int result = project->loadPhotoPrepare(photo, acceptedInAdd, 1, hdrPresent, &allowanceShown,
                                                     &extensionShown, &imageCount, 0);
        if (result == 0 || result == 3) {
            pending.push_back(photo);
            ++acceptedInAdd;
        } else {
            discard(photo);
        }
        return result;
    }

    /// Runs one loader per pending photo, all at once, each loader in a QThread of its own, started() invoking
    /// loadPhoto(), its finished signal reaching the finishing slot on this thread through the program's wiring
    /// (startWorkerThread). Photos that loaded join the project.
    std::vector<loadOutcome_t> loadPending(const std::function<void(loadPhotoWorker &)> &prepare = {})
    {
        const int w = project->probedWidth, h = project->probedHeight;
        std::vector<std::vector<uint16_t>> buffers(pending.size());
        loaderOwner owner(pending.size());
        QList<QPointer<QThread>> threads;
        for (size_t i = 0; i < pending.size(); ++i) {
            buffers[i].assign(size_t(w) * size_t(h) * 3, 0);
            auto *worker = new loadPhotoWorker;
            worker->photo = pending[i];
            worker->image.makePyramid(w, h, 1, 2, 3, false, 0);
            setLevelViews(worker->image.levels[0], buffers[i].data());
            worker->image.levels[0].allocated = int64_t(w) * h;
            worker->project = project.get();
            worker->width = w;
            worker->height = h;
            worker->previewDivisor = project->previewDivisor;
            worker->workerId = int(i);
            readyHdrInputPreparation(*worker);
            if (prepare)
                prepare(*worker);
            owner.workers[i] = worker;
        }
        for (loadPhotoWorker *worker : owner.workers)
            threads << startJobAsTheProgramDoes(worker, &loadPhotoWorker::loadPhoto, &owner,
                                                &loaderOwner::addImagesFinished);
        const bool allFinished = runJobsUntil([&] { return owner.finishedCount == owner.workers.size(); }, threads);
        EXPECT_TRUE(allFinished) << "every loader's finished signal reaches the owner on its thread ("
                                 << owner.finishedCount << " of " << owner.workers.size() << ")";
        endJobThreads(threads);
        // Loaders whose finished signal never arrived stay behind in their ended threads.
        for (loadPhotoWorker *&worker : owner.workers) {
            delete worker;
            worker = nullptr;
        }
        std::vector<loadOutcome_t> outcomes = owner.outcomes;

        for (size_t i = 0; i < outcomes.size(); ++i) {
            const loadOutcome_t &o = outcomes[i];
            imageInfo_t *photo = pending[i];
            if (o.status != 0) {
                discard(photo);
                continue;
            }
            project->photos.add(photo);
            // The main window adopts a quarter turn for the project.
            if ((o.orientationCode == 0 || o.orientationCode == 2) && project->orientation < 0) {
                project->orientation = o.orientationCode;
                project->width = project->loadedWidth = project->transformedWidth = o.loadedWidth;
                project->height = project->loadedHeight = project->transformedHeight = o.loadedHeight;
                std::swap(project->previewWidth, project->previewHeight);
                project->resizeWorkPyramids(project->width, project->height);
            }
        }
        pending.clear();
        return outcomes;
    }

    /// Slot 0 of a loaded photo as w x h x 3 samples.
    std::vector<uint16_t> slot0(imageInfo_t *photo, int w, int h)
    {
        std::vector<uint16_t> pixels(size_t(w) * size_t(h) * 3, 0);
        pyramid view;
        view.init();
        view.makePyramid(w, h, 1, 2, 3, false, 0);
        setLevelViews(view.levels[0], pixels.data());
        if (!project->readFromTempFile(photo, 0, &view, int64_t(w) * h * 6))
            pixels.clear();
        return pixels;
    }

    std::vector<imageInfo_t *> pending;
    std::vector<shownMessage_t> shown;
    int acceptedInAdd = 0;
    bool allowanceShown = false, extensionShown = false;
};
