#include "gui/core/startup.h"

#include "engine/core/debugLog.h"
#include "engine/core/filePaths.h"
#include "engine/core/processGlobals.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/unattendedRun.h"
#include "engine/core/version.h"
#include "engine/hdr/weightTables.h"
#include "engine/image/processingProject.h"
#include "engine/lens/lensfunDb.h"
#include "engine/platform/comApartment.h"
#include "engine/platform/fileNameCodec.h"
#include "engine/platform/lazyLibrary.h"
#include "engine/platform/processEnd.h"
#include "engine/platform/registrySettings.h"
#include "engine/platform/standardError.h"
#include "engine/platform/vectorState.h"
#include "engine/road/commandLineRun.h"
#include "engine/road/unattendedReporter.h"
#include "engine/road/unattendedRoad.h"
#include "gui/align/manualAlignment.h"
#include "gui/core/myApplication.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/core/splash.h"
#include "gui/input/fitsLoadOptions.h"
#include "gui/input/hdrLoadOptions.h"
#include "gui/input/rawLoadOptions.h"
#include "gui/lens/lensCorrection.h"
#include "gui/mainwindow/mainWindow.h"
#include "gui/mainwindow/photoOptionDialogs.h"
#include "gui/ui/myDockWidget.h"
#include "gui/ui/styledMessageBox.h"
#include "gui/ui/zoomWidget.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <QVersionNumber>

#include <algorithm>
#include <cstring>
#include <future>

#include <unistd.h>

bool noHighDpiScaling = false;
const char *const programName = "Lumetra";

namespace
{
QByteArray local8(const QString &text)
{
    return text.toLocal8Bit();
}

// The last message handler of a run: the log may be gone, and the terminal is no place for them.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// The last steps of every way out of a run, once the window (if any) is gone: the log's last line,
// then the settings and the COM apartment. Plug-ins unloaded at process exit still send messages,
// when the log's own data is gone: they are dropped rather than printed.
void endRun(int result)
{
    logMessage("\nTerminated (ret=%d)\n", result);
    qInstallMessageHandler(discardMessage);
    delete settingsStore;
    settingsStore = nullptr;
    uninitializeComApartment();
}

// What the platform plug-in said before the toolkit gave up (the display it could not reach).
QString &windowSystemComplaint()
{
    static QString text;
    return text;
}

// The message handler while the application object is built: the toolkit ends the process when
// no platform plug-in starts, and that end gets one line of the program's on standard error
// instead of a bare abort.
void windowSystemMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (windowSystemComplaint().isEmpty() && type == QtWarningMsg && context.category &&
            std::strncmp(context.category, "qt.qpa", 6) == 0)
            windowSystemComplaint() = message.simplified();
        messageHandler(type, context, message);
        return;
    }
    logMessage("### Fatal: %s\n", message.toLocal8Bit().constData());
    const QString &complaint = windowSystemComplaint();
    platformWriteOwnErrorLine(
        escapeControlCharacters(QStringLiteral("lumetra: the window system cannot be used") +
                                (complaint.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(complaint)))
            .toLocal8Bit());
    std::fflush(nullptr);
    _exit(1);
}
} // namespace

bool platformNamed(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // The toolkit's own switch names a platform too.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
            return true;
    return false;
}

bool windowSystemNamed(int argc, char **argv)
{
    return platformNamed(argc, argv) || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QByteArray noDisplayText()
{
    return QByteArray("lumetra: no display to show the window on (DISPLAY is not set); only \"--auto --hide\" "
                      "runs without one");
}

void resetJobState()
{
    resetProcessGlobals();
    progressMaximum = 1;
}

void applyScaleSwitch(const startupSwitches_t &switches)
{
    auto settings = openRegistryKey();
    if (switches.lowerArguments.contains("-scale")) {
        if (!switches.scaleGiven)
            return;
        const double f = switches.scale;
        if (f == 0) {
            qputenv("QT_SCALE_FACTOR", QByteArray());
            settings->setValue("UserInterface/PixelRatio_v2", 0.0);
        } else if (f >= 0.3 && f <= 2.0) {
            qputenv("QT_SCALE_FACTOR", QByteArray::number(f, 'f', 2));
            settings->setValue("UserInterface/PixelRatio_v2", f);
        } else if (f > 0 && f < 0.3) {
            settings->setValue("UserInterface/PixelRatio_v2", f);
        }
        return;
    }
    bool ok = false;
    const double stored = settings->value("UserInterface/PixelRatio_v2", 0.0).toDouble(&ok);
    if (ok && stored > 0 && stored <= 2.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(stored, 'f', 2));
    else
        qputenv("QT_SCALE_FACTOR", QByteArray());
}

void applyToolkitSwitches(const startupSwitches_t &switches)
{
    if (!switches.roundScale)
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_DEBUG_PLUGINS", "1");
    noHighDpiScaling = switches.noHighDpi;
    if (switches.noHighDpi) {
        qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    } else {
        qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    }
    if (!switches.noOpenGl)
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
}

int qtVersionNumber(const QString &version)
{
    const QStringList parts = version.split('.');
    int number = 0;
    for (int i = 0; i < 3; ++i) {
        const int part = i < parts.size() ? parts.at(i).toInt() : 0;
        number = number * 256 + std::clamp(part, 0, i == 0 ? 32767 : 255);
    }
    return number;
}

bool qtVersionTooOld(const QString &running, const QString &required)
{
    return qtVersionNumber(running) < qtVersionNumber(required);
}

QString qtVersionErrorText(const QString &executable, const QString &required, const QString &running)
{
    return QString("Executable '%1' requires Qt %2, found Qt %3.").arg(executable, required, running);
}

QString builtQtVersion()
{
    return QStringLiteral(LUMETRA_BUILT_QT_VERSION);
}

void checkQtVersion(const QString &required, const QString &running, const QString &executable)
{
    if (!qtVersionTooOld(running, required))
        return;
    // The box needs an application object; the process ends right after it, so it is never deleted.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "lumetra";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    const QString text = qtVersionErrorText(executable, required, running);
    QMessageBox::critical(nullptr, "Incompatible Qt Library Error", text, QMessageBox::Abort);
    qFatal("%s", local8(text).constData());
}

bool openGlVersionUsable(const char *version)
{
    if (!version || !*version) {
        logMessage("OpenGL context could not be made, continuing without desktop OpenGL\n");
        return false;
    }
    logMessage("OpenGL version: %s\n", version);
    if (std::strncmp(version, "1.", 2) == 0) {
        logMessage("OpenGL version is unsupported (too low)! Turning off.\n");
        return false;
    }
    return true;
}

bool probeOpenGl()
{
    logMessage("Checking OpenGL...\n");
    QByteArray version;
    {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        // Without a display or GL driver no context can be made; the version then stays empty.
        if (surface.isValid() && context.create() && context.makeCurrent(&surface)) {
            if (const GLubyte *text = context.functions()->glGetString(GL_VERSION))
                version = QByteArray(reinterpret_cast<const char *>(text));
            context.doneCurrent();
        }
        surface.destroy();
    }
    const bool usable = openGlVersionUsable(version.isEmpty() ? nullptr : version.constData());
    if (!usable)
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, false);
    return usable;
}

void addApplicationLibraryPath()
{
    // Added, not set alone: the system's image-format and platform plug-ins live elsewhere.
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).absolutePath());
    const QByteArray path = qgetenv("QT_PLUGIN_PATH");
    if (qEnvironmentVariableIsSet("QT_PLUGIN_PATH"))
        logMessage("QT_PLUGIN_PATH: '%s'\n", path.constData());
    else
        logMessage("QT_PLUGIN_PATH is not set\n");
}

void nameApplication()
{
    QCoreApplication::setOrganizationName("Lumetra developers");
    QCoreApplication::setOrganizationDomain("lumetra.example");
    QCoreApplication::setApplicationName(programName);
    QCoreApplication::setApplicationVersion(LUMETRA_VERSION);
}

void logStartHead()
{
    logMessage("Starting: %s %s, ", local8(QCoreApplication::applicationName()).constData(),
               local8(QCoreApplication::applicationVersion()).constData());
    logMessage("Build: 11.2026 (Nov 12 2026, 17:05:23)\n");
    logMessage("Log timestamp: %s\n", local8(QDateTime::currentDateTime().toString("yyyy.MM.dd HH:mm:ss")).constData());
}

savedWindowState_t readSavedWindowState()
{
    savedWindowState_t saved;
    auto settings = openRegistryKey();
    auto rect = [&](const char *key, QRect &value) {
        const QVariant v = settings->value(key);
        if (v.userType() == QMetaType::QRect)
            value = v.toRect();
    };
    auto flag = [&](const char *key, bool &value) {
        const QVariant v = settings->value(key);
        if (v.isValid() && v.canConvert<bool>())
            value = v.toBool();
    };
    rect("WindowGeometry", saved.geometry);
    rect("LeftDockGeometry", saved.leftDockGeometry);
    rect("RightDockGeometry", saved.rightDockGeometry);
    flag("WindowMaximized", saved.maximized);
    flag("LeftDockFloating", saved.leftDockFloating);
    flag("RightDockFloating", saved.rightDockFloating);
    saved.state = settings->value("WindowState").toByteArray();
    bool ok = false;
    const int screen = settings->value("Screen", -1).toInt(&ok);
    saved.screen = ok ? screen : -1;
    return saved;
}

int chooseScreenIndex(int stored, int screenCount, int primaryIndex)
{
    if (stored < 0 || stored >= screenCount)
        return primaryIndex;
    return stored;
}

QRect centredWindowRect(const QRect &available)
{
    return QRect(available.x() + (available.width() - 800) / 2, available.y() + (available.height() - 570) / 2, 800,
                 570);
}

QRect restoredWindowRect(const QRect &saved, const QRect &available)
{
    const int x1 = std::max(saved.x(), available.x());
    const int y1 = std::max(saved.y(), available.y());
    const int x2 = std::min(saved.x() + saved.width(), available.x() + available.width());
    const int y2 = std::min(saved.y() + saved.height(), available.y() + available.height());
    const int w = x2 - x1;
    const int h = y2 - y1;
    logMessage("x1=%d, y1=%d, x2=%d, y2=%d; w=%d, h=%d\n", x1, y1, x2, y2, w, h);
    if (w < 100 || h < 100 || saved.y() + 5 < available.y())
        return centredWindowRect(available);
    return saved;
}

void createSettingsStore(const QRect &savedGeometry)
{
    settingsStore = new programOptionsSettings(savedGeometry);
    settingsStore->osName = QSysInfo::prettyProductName();
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    logMessage("OS: %s (%d.%d.%d)\n", local8(settingsStore->osName).constData(), version.majorVersion(),
               version.minorVersion(), version.microVersion());
    logMessage("CPU core count: %d (user defined - normal mode: %d, batch mode: %d)\n", QThread::idealThreadCount(),
               settingsStore->performance.coreCount, settingsStore->performance.coreCountBatch);
    if (settingsStore->userInterface.activeHighDpi)
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Skin, interface scale and icon tinting follow the store for the whole run.
    setSkinOptions(settingsStore->userInterface.activeSkin, settingsStore->userInterface.activeScale);
    zoomWidget::setZoomWithCtrl(settingsStore->misc.zoomWithCtrl);
    setScreenMetrics(settingsStore->logicalDpi, settingsStore->devicePixelRatio, noHighDpiScaling,
                     settingsStore->screenPixelRatio);
}

startupTranslators_t::startupTranslators_t() = default;
startupTranslators_t::~startupTranslators_t() = default;

void installTranslations(startupTranslators_t &translators, const QString &language, const QString &folder)
{
    translators.program = std::make_unique<QTranslator>();
    translators.toolkit = std::make_unique<QTranslator>();
    if (language != "en") {
        const QByteArray code = local8(language);
        logMessage("Loading translation: %s...\n", code.constData());
        if (!translators.program->load(folder + "/lang_" + language + ".qm"))
            logMessage("Translation file not found (lang_%s.qm)!\n", code.constData());
        if (!translators.toolkit->load(folder + "/qtbase_" + language + ".qm"))
            logMessage("Translation file not found (qtbase_%s.qm)!\n", code.constData());
    }
    QCoreApplication::installTranslator(translators.program.get());
    QCoreApplication::installTranslator(translators.toolkit.get());
}

QString startupStyleSheet(const QString &folder)
{
    const QString local = folder + "/style1-qt513.css";
    if (!QFileInfo::exists(local))
        return skinnedStyleSheet();
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return applySkin(QString::fromLatin1(bytes));
}

void ensurePresetFolder(const QString &userFolder)
{
    const QString presets = userFolder + "/presets";
    if (QFileInfo(presets).isDir())
        return;
    logMessage("User preset dir does not exist, creating...\n");
    if (!QDir().mkpath(presets))
        logMessage("Unable to create user dir path: %s\n", local8(presets).constData());
}

void logArguments(const char *programPath, const startupSwitches_t &switches)
{
    logMessage("ARG_0 = %s\n", programPath ? programPath : "");
    for (int i = 0; i < switches.lowerArguments.size(); ++i)
        logMessage("ARG_%d = %s\n", i + 1, local8(switches.lowerArguments.at(i)).constData());
}

void logStartupParams(int argc, char **argv)
{
    logMessage("\n");
    for (int i = 1; i < argc; ++i)
        logMessage("argv[%d] = %s\n", i, argv[i]);
    logMessage("\n");
    const startupParams_t &p = startupParams;
    for (const QString &photo : p.inputPhotos)
        logMessage("PARAMS: inputPhoto='%s'\n", local8(photo).constData());
    logMessage("PARAMS: no_tonemapping=%d\n", p.no_tonemapping);
    logMessage("PARAMS: autoProcess=%d\n", p.autoProcess);
    logMessage("PARAMS: plugin=%d\n", p.plugin);
    logMessage("PARAMS: pluginSrcDir=%s\n", local8(p.pluginSrcDir).constData());
    logMessage("PARAMS: outputFn=%s\n", local8(p.outputFn).constData());
    logMessage("PARAMS: outputHdrFn=%s\n", local8(p.outputHdrFn).constData());
    logMessage("PARAMS: outputDir=%s\n", local8(p.outputDir).constData());
    logMessage("PARAMS: settings=%s\n", local8(p.settings).constData());
    logMessage("PARAMS: smartMerge=%d\n", p.smartMerge);
    logMessage("PARAMS: stack=%d\n", p.stack);
    logMessage("PARAMS: autoAlign=%d\n", p.autoAlign);
    logMessage("PARAMS: defringe=%d\n", p.defringe);
    logMessage("PARAMS: autoLensCorrection=%d\n", p.autoLensCorrection);
    logMessage("PARAMS: autoDeghost=%d\n", p.autoDeghost);
    logMessage("PARAMS: noiseFilter=%d (%d, %d)\n", p.noiseFilter, p.noiseFilterStrength, p.noiseFilterSoftness);
    logMessage("PARAMS: panoramaMode=%d\n", p.panoramaMode);
    logMessage("PARAMS: outputColorSpace=%d\n", p.outputColorSpace);
    // The log line keeps the depth code the start-up log has always shown: 1 or 2 for 8 or 16 bits,
    // the bits themselves for HEIC.
    const int depthCode = p.outputFormat == outputFormat_t::heic ? p.bitsPerChannel : p.bitsPerChannel == 16 ? 2 : 1;
    logMessage("PARAMS: outputFormat=%d (bit depth: %d)\n", int(p.outputFormat), depthCode);
    logMessage("\n");
}

void askAboutLogging(const QString &userFolder)
{
    bool ok = false;
    const int mode = openRegistryKey()->value("LogToFile", 1).toInt(&ok);
    if (!ok || mode != 2)
        return;
    const QString path = nativeAbsolutePath(userFolder + "/" LUMETRA_FILE_PREFIX "_debug_log.txt");
    styledMessageBox box(nullptr, mbInformation,
                         QCoreApplication::translate("main", "Logging to: %1. Press \"Yes\" to continue, or \"No\" "
                                                             "to disable logging permanently.\n")
                             .arg(path),
                         mbYes | mbNo, 0, 0, -220);
    if (box.exec() == mbNo)
        toggleLogToFile(false);
}

void placeMainWindow(mainWindow *window, const savedWindowState_t &saved, const QRect &available)
{
    if (saved.maximized) {
        logMessage("Geometry - maximized\n");
        window->setGeometry(centredWindowRect(available));
        window->maximized = false;
        window->toggleSize();
        window->show();
    } else {
        logMessage("Geometry - not maximized\n");
        window->setGeometry(restoredWindowRect(saved.geometry, available));
        window->show();
        window->restoreRect = window->geometry();
    }
    logMessage("Restoring window state\n");
    window->restoreState(saved.state, 0);
    logMessage("Setup docks\n");
    // A floating dock is a window of its own: it stays where it was only while a screen shows it.
    const auto floatAt = [&available](QDockWidget *dock, const QRect &rect) {
        const QScreen *screen = QGuiApplication::screenAt(rect.center());
        const QRect area = screen ? screen->availableGeometry() : available;
        dock->setGeometry(rectOnScreen(rect, area, dock->minimumSize(), dock->maximumSize()));
    };
    window->toolsDock->setFloating(saved.leftDockFloating);
    if (saved.leftDockFloating)
        floatAt(window->toolsDock, saved.leftDockGeometry);
    window->processingDock->setFloating(saved.rightDockFloating);
    if (saved.rightDockFloating)
        floatAt(window->processingDock, saved.rightDockGeometry);
    window->processingDock->setVisible(true);
}

namespace
{
// The project's warnings and errors in the program's message box. Loader threads report through
// the project too: their boxes are shown by the GUI thread, later, without waiting for them.
QPointer<QWidget> &projectWindowPointer()
{
    static QPointer<QWidget> window;
    return window;
}

void showProjectMessage(int type, const QString &text, const QString &id)
{
    const QPointer<QWidget> owner(projectWindow());
    auto show = [owner, type, text, id] {
        if (id.isEmpty()) {
            styledMessageBox box(owner.data(), type, text, mbOk);
            box.exec();
        } else {
            styledMessageBox box(owner.data(), type, id, text, mbOk, false);
            box.exec();
        }
    };
    if (QThread::currentThread() == qApp->thread())
        show();
    else
        QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
}
} // namespace

void setProjectWindow(QWidget *window)
{
    projectWindowPointer() = window;
}

QWidget *projectWindow()
{
    return projectWindowPointer().data();
}

void installProgramComponents()
{
    // The project lives below the HDR subsystem, so the merge's reference weight table reaches it here.
    projectComponents().makeHdrWeightTable = makeReferenceWeightTable;
    projectComponents().makeLensDatabase = makeLensDatabase;
    projectComponents().deleteLensDatabase = deleteLensDatabase;
    projectComponents().showMessage = showProjectMessage;
    installHdrLoadOptions();
    installRawLoadOptions();
    installFitsLoadOptions();
    installPhotoOptionDialogs();
    installManualAlignment();
    installLensCorrectionDialog();
    lazyLibrary::setLogSink([](const char *line) { logMessage("%s", line); });
}

namespace
{
/// The toolkit takes "-plugin" (with one dash or two) as its own switch and removes it from the
/// arguments together with the argument after it, usually the first photo. The program's
/// "--plugin" reaches the toolkit as "--plugin_mode", which means the same to the program.
void keepPluginSwitchFromToolkit(int argc, char **argv)
{
    static char pluginMode[] = "--plugin_mode";
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--plugin") == 0)
            argv[i] = pluginMode;
}
} // namespace

int runLumetra(int argc, char **argv)
{
    resetJobState();
    startupFilesQueued = false;
    // Before the first name is decoded: a photo's name may hold bytes that are no UTF-8.
    installFileNameCodec();
    // Read once ahead for what must be settled before the toolkit starts (the window system, where
    // standard error goes), and again once the toolkit took its own switches out.
    parseCommandLine(argc, argv);
    keepStandardErrorForOwnLines();
    const startupSwitches_t switches = readStartupSwitches(argc, argv);
    applyScaleSwitch(switches);
    applyToolkitSwitches(switches);
    // "--auto --hide" shows nothing: it needs no display, and a display that is named but cannot be
    // reached must not end it either, so it runs on the off-screen platform unless the start names
    // a platform itself. Any other start without a display would have the toolkit abort without a
    // word.
    if (startupParams.autoProcess && startupParams.hide) {
        if (!platformNamed(argc, argv))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!windowSystemNamed(argc, argv)) {
        platformWriteOwnErrorLine(noDisplayText());
        return 1;
    }
    // From here on the toolkit's messages, its plug-in diagnostics included, go to the debug log
    // when logging is on and nowhere otherwise: a windowed program has no console to show them.
    qInstallMessageHandler(messageHandler);
    if (!switches.dontCheckQtVersion)
        checkQtVersion(builtQtVersion(), QString::fromLatin1(qVersion()),
                       QFileInfo(decodeArgument(argc > 0 && argv[0] ? argv[0] : "lumetra")).fileName());

    startupComplete = false;
    keepPluginSwitchFromToolkit(argc, argv);
    // A display that is named but cannot be reached ends the toolkit in its constructor.
    qInstallMessageHandler(windowSystemMessage);
    myApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    // The toolkit's painting leaves the AVX upper state set on this thread (engine/platform/vectorState.h),
    // which slows all the arithmetic done here between events and is passed on to every thread
    // started from here: it is cleared whenever the event loop wakes up or is about to wait.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &clearUpperVectorState);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &clearUpperVectorState);
    }
    myApplication::setStyle("Fusion");
    app.styleHints()->setShowShortcutsInContextMenus(true);
    initSkinResources();
    if (!switches.noOpenGl)
        probeOpenGl();
    initializeComApartment();
    addApplicationLibraryPath();
    nameApplication();
    logStartHead();

    const savedWindowState_t saved = readSavedWindowState();
    const QList<QScreen *> screens = QGuiApplication::screens();
    const int screenIndex = chooseScreenIndex(saved.screen, screens.size(),
                                              std::max(0, int(screens.indexOf(QGuiApplication::primaryScreen()))));
    const QRect available = screens.isEmpty() ? QRect(0, 0, 1024, 768) : screens.at(screenIndex)->availableGeometry();

    createSettingsStore(saved.geometry);
    const QString applicationFolder = QCoreApplication::applicationDirPath();
    startupTranslators_t translators;
    installTranslations(translators, settingsStore->misc.language, applicationFolder);
    const QString styleSheet = startupStyleSheet(applicationFolder);
    if (!styleSheet.isEmpty())
        app.setStyleSheet(styleSheet);
    ensurePresetFolder(settingsStore->userFolder);
    logArguments(argc > 0 ? argv[0] : nullptr, switches);
    parseCommandLine(argc, argv);
    // The settings were read before the run knew it was unattended: a skipped settings file is
    // named on standard error now.
    reportUnusableRegistryFile();
    // Dropped as the command line's rules say, but a run with no one watching names each.
    for (const QString &skipped : startupParams.skippedArguments)
        warnUnattendedRun(skipped, QCoreApplication::translate("main", "skipped: an argument that starts with \"-\" "
                                                                       "is no photo (a photo of that name is "
                                                                       "given as ./%1)")
                                       .arg(skipped));
    // A mistyped switch or value changes nothing: a run with no one watching says which.
    for (const QString &unknown : startupParams.unknownOptions)
        warnUnattendedRun(unknown, QCoreApplication::translate("main", "unknown switch"));
    for (const QString &unread : startupParams.unreadValues)
        warnUnattendedRun(unread, QCoreApplication::translate("main", "value not read, default used"));
    for (const QString &partly : startupParams.partlyReadValues)
        warnUnattendedRun(partly, QCoreApplication::translate("main", "value not read in full, 0 used for what "
                                                                      "is no number"));
    // An automatic run merges the photos it was given: without any it has nothing to do, and no
    // one to wait for.
    if (startupParams.autoProcess && startupParams.inputPhotos.isEmpty()) {
        endUnattendedRun(exitInputUnreadable, QString(), QCoreApplication::translate("main", "no photo to merge"));
        endRun(int(exitInputUnreadable));
        return exitInputUnreadable;
    }
    // A result written over one of the photos it was made from would lose the original for good.
    if (commandLineUnattended()) {
        const QString clash = outputNamingAnInput(startupParams);
        if (!clash.isEmpty()) {
            endUnattendedRun(exitSaveFailed, clash,
                             QCoreApplication::translate("main", "is one of the input files; it is not written over"));
            endRun(int(exitSaveFailed));
            return exitSaveFailed;
        }
    }
    // "--auto --hide" has no one to show a window to: where the road without a window does the
    // whole run, no splash, main window or box is made at all.
    const bool windowless = unattendedRoadCovers(startupParams);
    // The splash's product image is a large PNG: it is read while the rest of the start-up runs.
    std::future<QImage> splashImageRead;
    if (!windowless)
        splashImageRead = std::async(std::launch::async, splashImage, storePixelRatio());

#ifdef LUMETRA_TEST_SWITCHES
    // Tests run the whole program unattended: every box takes its first button.
    bool quitMsOk = false;
    const int quitMs = qEnvironmentVariableIntValue("LUMETRA_TEST_QUIT_MS", &quitMsOk);
    if (quitMsOk)
        setBatchMessageHook([](const dialogMessage_t &msg, int buttons) {
            logMessage("Message box answered: %s\n", local8(msg.text).constData());
            return affirmativeButton(buttons);
        });
#else
    // Only test builds read the switch; a shipped program never answers its own boxes.
    const bool quitMsOk = false;
    const int quitMs = 0;
#endif

    // An unattended run has no one at the screen: a box would wait for ever. Each one goes to the
    // log instead and takes its affirmative answer, the one that lets the run go on; warnings also
    // reach whoever started the run, on standard error.
    if (startupParams.autoProcess)
        setBatchMessageHook([](const dialogMessage_t &msg, int buttons) {
            logMessage("Unattended run, message not shown: %s\n", local8(msg.text).constData());
            reportUnattendedMessage(msg.type, msg.text);
            return affirmativeButton(buttons);
        });

    if (windowless) {
        installProgramComponents();
        projectComponents().showMessage = [](int type, const QString &text, const QString &id) {
            unattendedReporter().ask(type, text, id, mbOk);
        };
        startupComplete = true;
        QThreadPool *pool = QThreadPool::globalInstance();
        pool->setMaxThreadCount(pool->maxThreadCount() * 2);
        logStartupParams(argc, argv);
        const int result = runUnattendedRoad(unattendedRequestFromCommandLine(startupParams));
        setBatchMessageHook({});
        endRun(result);
        // As at the end of a windowed unattended run: the files are written and closed, the rest
        // would only give back memory to a process about to end.
        QThreadPool::globalInstance()->waitForDone();
        endProcessNow(result);
        return result;
    }

    askAboutLogging(settingsStore->userFolder);

    QPointer<splash> splashWindow =
        new splash(screenIndex, startupParams.plugin || startupParams.autoProcess, splashImageRead.get());
    splashWindow->start();

    installProgramComponents();

    logMessage("Creating mainWindow...\n");
    auto *window = new mainWindow();
    mainWindowInstance = window;
    setStatusMessageReceiver(window, SLOT(appendStatusMessage(dialogMessage_t)));
    logMessage("mainWindow created\n");
    QObject::connect(splashWindow.data(), &splash::finished, window, &mainWindow::splashFinished);

    placeMainWindow(window, saved, available);
    logStartupParams(argc, argv);
    splashWindow->startHiding();

    startupComplete = true;
    QObject::connect(&app, &myApplication::addFileToOpen, window, &mainWindow::addFileToOpen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, window, &mainWindow::handleQuit);

    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() * 2);
    logMessage("maxThreadCount=%d\n", pool->maxThreadCount());

    // One way out, whichever way the program ends: torn down here rather than left for the process
    // end, because the application object must outlive the windows and the settings.
    auto tearDown = [&](int result) {
        // The splash may still be up when the loop ends early (a quick close).
        delete splashWindow.data();
        setStatusMessageReceiver(nullptr, nullptr);
        setBatchMessageHook({});
        mainWindowInstance = nullptr;
        const bool windowKept = startupParams.autoProcess && !window->startupFailed;
        if (windowKept) {
            // An unattended run ends with the process (below): the jobs, the project and its folder
            // go as from the destructor, but taking the thousands of widgets down one by one only
            // gave their memory back to a process about to end (about a twentieth of a small run).
            // The translators stay installed too: removing one while the application object lives
            // tells every widget that the language changed.
            window->releaseJobsAndProject();
            window->hide(); // as the base destructor would, should the loop have ended with it shown
        } else {
            delete window;
            translators.program.reset();
            translators.toolkit.reset();
        }
        endRun(result);
        // The same for the rest of an unattended run: its files are written and closed, and the
        // application object, the statics and the libraries' exit handlers would only give back
        // memory and threads (a fiftieth of a small run). Pool tasks still running are waited for,
        // as the pool's own end would.
        if (windowKept) {
            QThreadPool::globalInstance()->waitForDone();
            endProcessNow(result);
        }
        return result;
    };

    if (window->startupFailed) {
        styledMessageBox(window, mbError,
                         QCoreApplication::translate("main", "Error on startup: '%1'.").arg(window->startupError), mbOk)
            .exec();
        return tearDown(-1);
    }

    if (quitMsOk)
        QTimer::singleShot(quitMs, window, &QWidget::close);
    int result = app.exec();
    // A failed unattended run keeps its status whichever way the loop ended.
    if (unattendedExitStatus() != exitResultWritten)
        result = unattendedExitStatus();

    return tearDown(result);
}
