#include "engine/core/workerWiring.h"
#include "tests/support/eventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{

std::atomic<int> workersAlive{0};
/// Finishing slots run, across every owner (also those deleted since).
std::atomic<int> finishingCalls{0};

// A job that can be held inside its slot until the test lets it go.
class plainWorker : public QObject
{
    Q_OBJECT
  public:
    plainWorker() { ++workersAlive; }
    ~plainWorker() override { --workersAlive; }
    QSemaphore release{0};
    bool holdInJob = false;
    std::atomic<bool> jobReturned{false};
    std::atomic<QThread *> jobThread{nullptr};

  public slots:
    void doIt()
    {
        jobThread = QThread::currentThread();
        if (holdInJob)
            release.acquire();
        emit finished();
        jobReturned = true; // still inside the slot: the relay must run only after this
    }

  signals:
    void finished();
};

// The photo loader's form: the finishing slot receives the signal's three values.
class loaderWorker : public QObject
{
    Q_OBJECT
  public:
    loaderWorker() { ++workersAlive; }
    ~loaderWorker() override { --workersAlive; }
    int status = 0;
    QString message;
    int id = 0;
    std::atomic<bool> jobReturned{false};

  public slots:
    void loadPhoto()
    {
        emit finished(status, message, id);
        status = -99; // changed after the emit: the slot must see the emitted values
        message = "changed";
        jobReturned = true;
    }

  signals:
    void finished(int status, QString errorMessage, int workerId);
};

// A job that only ends when its thread is asked to stop, as a loader decoding a large file would.
class slowWorker : public QObject
{
    Q_OBJECT
  public:
    slowWorker() { ++workersAlive; }
    ~slowWorker() override { --workersAlive; }

  public slots:
    void doIt()
    {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(5);
        emit finished();
    }

  signals:
    void finished();
};

class dummyOwner : public QObject
{
    Q_OBJECT
  public:
    workerSlot_t<plainWorker> plain;
    workerSlot_t<loaderWorker> loader;
    workerSlot_t<slowWorker> slow;
    int plainCalls = 0;
    int loaderCalls = 0;
    bool plainSawReturnedJob = false;
    bool loaderSawReturnedJob = false;
    QThread *plainSlotThread = nullptr;
    QThread *loaderSlotThread = nullptr;
    int gotStatus = 0, gotId = 0;
    QString gotMessage;

  public slots:
    void slowFinished() { deleteWorker(slow.worker); }
    void plainFinished()
    {
        ++plainCalls;
        ++finishingCalls;
        plainSlotThread = QThread::currentThread();
        plainSawReturnedJob = plain.worker && plain.worker->jobReturned;
        deleteWorker(plain.worker);
    }
    void loaderFinished(int status, QString errorMessage, int workerId)
    {
        ++loaderCalls;
        ++finishingCalls;
        loaderSlotThread = QThread::currentThread();
        loaderSawReturnedJob = loader.worker && loader.worker->jobReturned;
        gotStatus = status;
        gotMessage = errorMessage;
        gotId = workerId;
        deleteWorker(loader.worker);
    }
};

// The starter's sequence around the helper: thread and worker made without parent, then (runJob)
// moved, connected and started.
template <class Worker> QPointer<QThread> startJob(workerSlot_t<Worker> &job)
{
    job.thread = new QThread;
    job.worker = new Worker;
    return QPointer<QThread>(job.thread);
}

template <class Worker, class Owner, class... Args>
void runJob(workerSlot_t<Worker> &job, Owner *owner, const char *jobSlot, void (Owner::*finishingSlot)(Args...))
{
    job.worker->moveToThread(job.thread);
    QObject::connect(job.thread, SIGNAL(started()), job.worker, jobSlot);
    startWorkerThread(job.worker, owner, finishingSlot);
    job.thread->start(QThread::InheritPriority);
}

// A job of several steps, as HDR generation: each finishing slot starts the next step on a new
// worker and thread until none is left.
class stepsOwner : public QObject
{
    Q_OBJECT
  public:
    workerSlot_t<plainWorker> step;
    int stepsLeft = 0;
    int stepsDone = 0;
    void startStep()
    {
        startJob(step);
        runJob(step, this, SLOT(doIt()), &stepsOwner::stepFinished);
    }

  public slots:
    void stepFinished()
    {
        ++stepsDone;
        deleteWorker(step.worker);
        if (--stepsLeft > 0)
            startStep();
    }
};

} // namespace

TEST(workerWiringTest, twoJobsFinishOnceOnTheGuiThreadWithTheEmittedValues)
{
    dummyOwner owner;
    QPointer<QThread> plainThread = startJob(owner.plain);
    QPointer<QThread> loaderThread = startJob(owner.loader);
    owner.loader.worker->status = 3;
    owner.loader.worker->message = QString::fromUtf8("Warnung: Bild \xC3\xBC");
    owner.loader.worker->id = 117;
    QPointer<plainWorker> plainRef(owner.plain.worker);
    owner.plain.worker->holdInJob = true;
    runJob(owner.plain, &owner, SLOT(doIt()), &dummyOwner::plainFinished);
    runJob(owner.loader, &owner, SLOT(loadPhoto()), &dummyOwner::loaderFinished);
    ASSERT_NE(plainThread.data(), loaderThread.data());

    ASSERT_TRUE(waitUntil([&] { return owner.loaderCalls > 0 && plainRef && plainRef->jobThread.load(); }));
    EXPECT_NE(plainRef->jobThread.load(), QThread::currentThread());
    EXPECT_EQ(owner.plainCalls, 0); // still held in its job
    plainRef->release.release();

    ASSERT_TRUE(waitUntil([&] { return !plainThread && !loaderThread && workersAlive == 0; }))
        << "threads or workers were not deleted";
    // A second call would have been posted before its thread ended: it has run by now.
    ASSERT_TRUE(handleEventsPostedSoFar());
    EXPECT_EQ(owner.plainCalls, 1);
    EXPECT_EQ(owner.loaderCalls, 1);
    EXPECT_EQ(owner.plainSlotThread, QThread::currentThread());
    EXPECT_EQ(owner.loaderSlotThread, QThread::currentThread());
    EXPECT_TRUE(owner.plainSawReturnedJob);
    EXPECT_TRUE(owner.loaderSawReturnedJob);
    EXPECT_EQ(owner.gotStatus, 3);
    EXPECT_EQ(owner.gotMessage, QString::fromUtf8("Warnung: Bild \xC3\xBC"));
    EXPECT_EQ(owner.gotId, 117);
    EXPECT_EQ(owner.plain.worker, nullptr);
    EXPECT_EQ(owner.loader.worker, nullptr);
}

TEST(workerWiringTest, anOwnerDeletedBeforeTheFinishingCallGetsNoCallAndNothingIsLeft)
{
    // Deleted while the job runs (before the relay), and after the relay has posted the finishing
    // call, which the GUI thread has not run yet (it processes no events in between).
    for (bool deleteWhileRunning : {true, false}) {
        SCOPED_TRACE(deleteWhileRunning ? "deleted during the job" : "deleted after the job finished");
        static std::atomic<int> emitted;
        emitted = 0;
        auto *owner = new dummyOwner;
        finishingCalls = 0;
        QPointer<QThread> thread = startJob(owner->plain);
        QPointer<plainWorker> worker(owner->plain.worker);
        worker->holdInJob = true;
        QObject::connect(worker, &plainWorker::finished, [] { ++emitted; }); // before the job can emit
        runJob(owner->plain, owner, SLOT(doIt()), &dummyOwner::plainFinished);
        ASSERT_TRUE(waitUntil([&] { return worker->jobThread.load() != nullptr; }));
        if (deleteWhileRunning) {
            delete owner;
            worker->release.release();
        } else {
            // Queued in the worker's thread behind the relay: once it has run, the relay has posted
            // the finishing call.
            std::atomic<bool> relayed{false};
            QObject::connect(
                worker, &plainWorker::finished, worker, [&relayed] { relayed = true; }, Qt::QueuedConnection);
            worker->release.release();
            // Wait without running GUI events, so the posted finishing call cannot run yet.
            ASSERT_TRUE(waitUntilWithoutEvents([&relayed] { return relayed.load(); }));
            ASSERT_TRUE(worker->jobReturned);
            delete owner;
        }
        ASSERT_TRUE(waitUntil([&] { return !thread && !worker && workersAlive == 0; }))
            << "the worker or its thread was left behind";
        ASSERT_TRUE(handleEventsPostedSoFar());
        EXPECT_EQ(emitted, 1); // the job itself did finish
        EXPECT_EQ(finishingCalls, 0);
    }
}

TEST(workerWiringTest, aWorkerNeverMovedIsDeletedAtOnceByTheFinishingSlot)
{
    dummyOwner owner;
    owner.plain.worker = new plainWorker;
    QPointer<plainWorker> worker(owner.plain.worker);
    startWorkerThread(owner.plain.worker, &owner, &dummyOwner::plainFinished);
    // The synchronous path: the job runs here and the owner calls its finishing slot itself.
    owner.plain.worker->doIt();
    owner.plainFinished();
    EXPECT_TRUE(worker.isNull()) << "deleted at once, not later";
    EXPECT_EQ(workersAlive, 0);
    EXPECT_EQ(owner.plain.worker, nullptr);
    // The queued relay of the emitted signal died with the worker; the GUI thread was not told to quit.
    ASSERT_TRUE(handleEventsPostedSoFar());
    EXPECT_EQ(owner.plainCalls, 1);
}

TEST(workerWiringTest, aWorkerNeverMovedStillFinishesThroughTheRelay)
{
    dummyOwner owner;
    owner.plain.worker = new plainWorker;
    startWorkerThread(owner.plain.worker, &owner, &dummyOwner::plainFinished);
    owner.plain.worker->doIt();
    EXPECT_EQ(owner.plainCalls, 0) << "never in the emitting call stack";
    ASSERT_TRUE(waitUntil([&] { return owner.plainCalls == 1 && workersAlive == 0; }));
    EXPECT_TRUE(owner.plainSawReturnedJob);
    ASSERT_TRUE(handleEventsPostedSoFar());
    EXPECT_EQ(owner.plainCalls, 1);
}

#include "workerWiringTest.moc"

TEST(workerWiringTest, shutDownWaitInterruptsASlowJobOnItsPassAndRunsItsFinishingSlot)
{
    dummyOwner owner;
    QPointer<QThread> thread = startJob(owner.slow);
    runJob(owner.slow, &owner, SLOT(doIt()), &dummyOwner::slowFinished);
    QElapsedTimer timer;
    timer.start();
    // Interruption on the third pass of 100 ms: the job cannot end before about 300 ms.
    waitForWorkerToEnd(owner.slow.worker, owner.slow.thread, 3);
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(owner.slow.worker, nullptr) << "the finishing slot ran inside the wait";
    // A lower bound only: a timer never fires early, however loaded the machine.
    EXPECT_GE(elapsed, 280) << "interrupted before its third pass";
    EXPECT_TRUE(thread.isNull() || thread->isFinished());
    EXPECT_TRUE(waitUntil([] { return workersAlive == 0; }));

    // Nothing running: returns at once, without running the event loop (a call already posted stays
    // in the queue).
    bool posted = false;
    QTimer::singleShot(0, &owner, [&posted] { posted = true; });
    waitForWorkerToEnd(owner.slow.worker, owner.slow.thread, 3);
    EXPECT_FALSE(posted);
    EXPECT_TRUE(waitUntil([&] { return posted; }));
}

TEST(workerWiringTest, shutDownWaitReturnsForAJobWhoseFinishIsAlreadyQueued)
{
    // The job has returned and its finishing call waits in the GUI thread's queue when the wait
    // starts: the wait runs it and returns without any interruption.
    dummyOwner owner;
    QPointer<QThread> thread = startJob(owner.plain);
    QPointer<plainWorker> worker(owner.plain.worker);
    runJob(owner.plain, &owner, SLOT(doIt()), &dummyOwner::plainFinished);
    ASSERT_TRUE(waitUntilWithoutEvents([&worker] { return worker->jobReturned.load(); }));
    EXPECT_EQ(owner.plainCalls, 0);
    waitForWorkerToEnd(owner.plain.worker, owner.plain.thread, 1000);
    EXPECT_EQ(owner.plainCalls, 1);
    EXPECT_EQ(owner.plain.worker, nullptr);
    EXPECT_TRUE(thread.isNull() || thread->isFinished()) << "the thread is waited for too";
    EXPECT_TRUE(waitUntil([] { return workersAlive == 0; }));
}

TEST(workerWiringTest, shutDownWaitFollowsAJobIntoItsNextSteps)
{
    stepsOwner owner;
    owner.stepsLeft = 3;
    owner.startStep();
    QPointer<QThread> firstThread = owner.step.thread;
    waitForWorkerToEnd(owner.step.worker, owner.step.thread, 1000);
    EXPECT_EQ(owner.stepsDone, 3);
    EXPECT_EQ(owner.step.worker, nullptr);
    EXPECT_TRUE(firstThread.isNull() || firstThread->isFinished());
    EXPECT_TRUE(waitUntil([] { return workersAlive == 0; }));
}
