#pragma once

#include "engine/core/commandLine.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>

class QTranslator;
class QWidget;
class mainWindow;

// Start-up and shut-down of the program, cut into the steps that can be checked one by one;
// runLumetra strings them together in their fixed order.

/// True when "-nohidpi" was given; read by the main window, the batch window and the dialog base.
extern bool noHighDpiScaling;

/// Product name as the program shows and logs it.
extern const char *const programName;

/// Resets the progress counters and the break and busy flags of the job state.
void resetJobState();

/// Applies "-scale f" (or, without it, the stored "UserInterface/PixelRatio_v2") to QT_SCALE_FACTOR
/// and stores a given factor. Must run before the application object exists.
void applyScaleSwitch(const startupSwitches_t &switches);

/// Rounding policy, plug-in debugging, "-nohidpi" and "-noopengl": toolkit attributes and
/// environment variables that must be set before the application object exists.
void applyToolkitSwitches(const startupSwitches_t &switches);

/// A toolkit version text "major.minor.patch" as major * 65536 + minor * 256 + patch; missing or
/// non-numeric parts count as 0.
int qtVersionNumber(const QString &version);

/// True when the running toolkit version is older than the required one.
bool qtVersionTooOld(const QString &running, const QString &required);

/// "Executable '%1' requires Qt %2, found Qt %3."
QString qtVersionErrorText(const QString &executable, const QString &required, const QString &running);

/// The toolkit version the program was built against; the start-up check requires at least it.
QString builtQtVersion();

/// When `running` is older than `required`: shows the "Incompatible Qt Library Error" box (creating an
/// application object when none exists) and ends the process through qFatal. Returns otherwise.
void checkQtVersion(const QString &required, const QString &running, const QString &executable);

/// Judges the version string that the OpenGL probe read: null or empty (no context could be made)
/// and "1.x" are unusable. Logs one line either way.
bool openGlVersionUsable(const char *version);

/// Makes an off-screen OpenGL context and reads its version. When no context can be made, or the
/// version is unusable, desktop OpenGL is switched off. Returns whether desktop OpenGL stays on.
bool probeOpenGl();

/// Adds the program's folder to the toolkit's plug-in search path (keeping the system's folders) and
/// logs QT_PLUGIN_PATH.
void addApplicationLibraryPath();

/// Whether the start names the toolkit's platform: the environment's QT_QPA_PLATFORM or the
/// toolkit's "-platform" switch.
bool platformNamed(int argc, char **argv);

/// Whether the start names a window system to show the window on: a platform (platformNamed), or
/// the environment's DISPLAY or WAYLAND_DISPLAY.
bool windowSystemNamed(int argc, char **argv);

/// The line a start that needs a display prints when there is none.
QByteArray noDisplayText();

/// Organisation, application name and version.
void nameApplication();

/// The first lines of the debug log: program, build and time stamp.
void logStartHead();

/// Main-window keys read by the start-up code, as stored when the window last closed.
struct savedWindowState_t {
    QRect geometry{0, 0, 800, 570};
    bool maximized = true;
    QByteArray state;
    QRect leftDockGeometry{0, 0, 100, 100};
    QRect rightDockGeometry{0, 0, 100, 100};
    bool leftDockFloating = false;
    bool rightDockFloating = false;
    int screen = -1;
};

/// Reads the saved main-window keys; values that do not convert give their defaults.
savedWindowState_t readSavedWindowState();

/// The stored screen index when it names an existing screen, else the primary screen's index.
int chooseScreenIndex(int stored, int screenCount, int primaryIndex);

/// An 800 x 570 rectangle centred in the available area.
QRect centredWindowRect(const QRect &available);

/// The saved normal geometry when it overlaps the available area by at least 100 x 100 pixels and
/// does not start more than 5 pixels above it; else the centred rectangle. Logs the overlap.
QRect restoredWindowRect(const QRect &saved, const QRect &available);

/// Creates the settings store for the saved window rectangle, logs the system and core counts and
/// hands the skin, scale and screen metrics to the skin preprocessor and icon tinting.
void createSettingsStore(const QRect &savedGeometry);

/// The two translators of the interface language (program texts and toolkit texts).
struct startupTranslators_t {
    std::unique_ptr<QTranslator> program;
    std::unique_ptr<QTranslator> toolkit;
    startupTranslators_t();
    ~startupTranslators_t();
};

/// Loads "lang_<language>.qm" and "qtbase_<language>.qm" from the folder unless the language is "en",
/// logging missing files, and installs both translators in any case.
void installTranslations(startupTranslators_t &translators, const QString &language, const QString &folder);

/// The style sheet: folder + "/style1-qt513.css" when it exists, else the compiled-in one, passed
/// through the skin preprocessor. Empty when the file cannot be read.
QString startupStyleSheet(const QString &folder);

/// Creates the user preset folder when it is missing; a failure is only logged.
void ensurePresetFolder(const QString &userFolder);

/// "ARG_n" lines: the program path, then the lower-cased switch list.
void logArguments(const char *programPath, const startupSwitches_t &switches);

/// The raw arguments and the parsed start-up parameters.
void logStartupParams(int argc, char **argv);

/// When "LogToFile" is 2: asks whether logging shall stay on; No switches it off for the next start.
void askAboutLogging(const QString &userFolder);

/// Geometry, state and docks of a new main window from the saved keys, on the available area.
void placeMainWindow(mainWindow *window, const savedWindowState_t &saved, const QRect &available);

/// The pieces the project builds through hooks (weight table, lens database, load-option dialogs),
/// as the program installs them before its main window exists.
void installProgramComponents();

/// The window the project's load-option dialogs and messages belong to (their parent), null while
/// there is none: the main window names itself when it makes its project. Gone with the window.
void setProjectWindow(QWidget *window);
QWidget *projectWindow();

/// The whole program: start-up, event loop and shut-down. Returns the process exit value.
/// In test builds the environment variable LUMETRA_TEST_QUIT_MS answers every message box
/// with its first button and closes the main window that many milliseconds after the loop starts.
int runLumetra(int argc, char **argv);
