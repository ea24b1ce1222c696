#include "engine/core/commandLine.h"
#include "engine/platform/registrySettings.h"
#include "engine/platform/systemShutdown.h"
#include "tests/support/lsanSuppressions.h"
#include "tests/support/testSupport.h"
#include "tests/support/tsanSuppressions.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageLogContext>
#include <QThreadPool>
#include <QTimer>
#include <gmock/gmock.h>

#include <cstdio>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#ifdef LUMETRA_TEST_WIDGETS
#include <QApplication>
using testApplication = QApplication;
#else
#include <QGuiApplication>
using testApplication = QGuiApplication;
#endif

// Allocations the toolkit and system libraries keep until exit; see tests/support/lsan.supp.
extern "C" const char *__lsan_default_suppressions()
{
    return LUMETRA_LSAN_SUPPRESSIONS;
}

// Sanitizer options live here rather than in the test environment so that a test program run by
// hand behaves as under CTest; variables set in the environment still take precedence.
extern "C" const char *__asan_default_options()
{
    // No strict string checks: the X keyboard library duplicates strings that end at their buffer.
    // The runtime's __tls_get_addr interceptor takes some of glibc's dynamic TLS blocks for an
    // older layout and hands the leak checker a bogus range, which crashes it at exit now and then
    // ("Tracer caught signal 11") after every case has passed.
    return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Only read in the ThreadSanitizer build (LUMETRA_TSAN). Each report is printed and the run goes
// on, so one run lists them all; the exit code says whether there was any. The toolkit is not built
// with the sanitizer: its reference counts and mutexes are invisible to it, so its own copying and
// freeing, seen through the interceptors, would read as a flood of races (dozens in the first two
// minutes of a story). Calls from uninstrumented libraries are left alone; races between our own
// accesses are still seen.
extern "C" const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1:halt_on_error=0:second_deadlock_stack=1:history_size=4";
}

// See tests/support/tsan.supp.
extern "C" const char *__tsan_default_suppressions()
{
    return LUMETRA_TSAN_SUPPRESSIONS;
}

// The cases of one program share a process (start-up is paid once per program), but each still
// starts from the settings the program's own set-up wrote (its global environments) and the command
// line it was started with, as it would in a process of its own: a key one case writes ("Don't show
// again", a remembered folder) or a switch it sets ("--auto", plug-in mode) must not steer the next.
namespace
{
class freshStartPerCase : public ::testing::EmptyTestEventListener
{
  public:
    freshStartPerCase() : started(startupParams), filesQueued(startupFilesQueued) {}

  private:
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &) override
    {
        QFile file(registryFilePath());
        if (file.open(QIODevice::ReadOnly))
            programSettings = file.readAll();
    }

    void OnTestStart(const ::testing::TestInfo &) override
    {
        clearPendingQuit();
        // The program writes some files into the current folder (the plug-in callback without a
        // plug-in folder): a case must never leave one in the source or build tree.
        QDir::setCurrent(scratchDir());
        setRegistryFolder(scratchDir());
        QFile file(registryFilePath());
        if (!programSettings.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(programSettings);
        file.close();
        startupParams = started;
        startupFilesQueued = filesQueued;
    }

    // A case that closes the main window, or ends an unattended run, asks the application to quit
    // while no event loop runs; the toolkit then lets no later event loop run (every dialog's exec
    // returns at once) until the application's own exec has run. Run it once, empty.
    static void clearPendingQuit()
    {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
        if (probe.exec() != -1)
            return;
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    const startupParams_t started;
    const bool filesQueued;
    QByteArray programSettings;
};

// The X11 platform's OpenGL side loads the display's driver (mesa's llvmpipe, "swrast_dri.so", on
// the tests' Xvfb) with the first window and unloads it when the display connection closes, with
// the application object, before the leak check at exit. What the driver still held in its globals
// is unreachable then, and on some processors llvmpipe holds blocks there that the check reports as
// leaks of an unknown module. Kept loaded, the driver's globals are searched like ours, and
// lsan.supp can name it. Nothing happens where no driver was loaded.
void keepGlDriversLoaded()
{
    std::vector<QByteArray> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QByteArray path(info->dlpi_name);
            if (path.endsWith("_dri.so"))
                static_cast<std::vector<QByteArray> *>(found)->push_back(path);
            return 0;
        },
        &drivers);
    for (const QByteArray &path : drivers) {
        // Takes a reference to the module already loaded and marks it never to be unloaded.
        if (dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            std::fprintf(stderr, "OpenGL driver kept loaded for the leak check: %s\n", path.constData());
    }
}

// The offscreen platform says it cannot resize or mask a window each time a story's window does:
// hundreds of lines per program that bury a failing case's own output in CI's excerpt.
QtMessageHandler toolkitHandler = nullptr;

void quietOffscreenMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (toolkitHandler)
        toolkitHandler(type, context, message);
}
} // namespace

// Every test program runs with an application object on the offscreen platform and with the
// settings file in a private temporary folder, so no test touches the user's own settings. Engine
// tests get a QGuiApplication: they must not need the widget toolkit.
int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    // No test may power the machine off: a batch run that asks for it only records the request.
    setShutdownDryRun(true);
    QDir::setCurrent(scratchDir());
    setRegistryFolder(scratchDir());
    ::testing::UnitTest::GetInstance()->listeners().Append(new freshStartPerCase);
    testApplication app(argc, argv);
    toolkitHandler = qInstallMessageHandler(quietOffscreenMessage);
    // The leak check at exit stops every thread; a pool thread that expires (ends after 30 s idle)
    // just then has crashed LeakSanitizer's tracer after passing runs. Pool threads stay until the
    // pool is done instead.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    const int result = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone(60000);
    keepGlDriversLoaded();
    return result;
}
