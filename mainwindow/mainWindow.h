#pragma once

#include "ui/dialogMessage.h"

#include <QIcon>
#include <QMainWindow>
#include <QRect>
#include <QString>

class myDockWidget;
class windowTitleBar;

/// The program's single top-level window. For now it carries only what the start-up code uses: its
/// own frame with the maximised state, the two docks, the start-up error report and the slots the
/// start-up code connects. The job, panels, menus and tool bars join it with the main-window work.
class mainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    mainWindow();
    ~mainWindow() override;

    windowTitleBar *titleBar = nullptr; ///< the menu widget: icon, title and the three buttons
    bool maximized = false;             ///< the window fills the available area of its screen
    bool maximizing = false;            ///< set with maximized; lets the next resize pass unchecked
    QRect restoreRect;                  ///< geometry to return to from the maximised state
    double uiScale = 1.0;

    myDockWidget *processingDock = nullptr; ///< right dock, object name "rightTabDock"
    myDockWidget *toolsDock = nullptr;      ///< left dock, object name "leftTabDock"

    bool startupFailed = false; ///< an essential construction step failed
    QString startupError;       ///< the message for that case

    /// Files handed over by the shell while the program runs, in arrival order.
    QStringList filesToOpen;
    /// Warnings and errors of message boxes, as the status list will show them.
    QList<dialogMessage_t> statusMessages;

  public slots:
    /// Maximise to the available area of the window's screen, or restore.
    void toggleSize();
    /// The splash has faded: deletes it later.
    void splashFinished(QWidget *splashWidget);
    /// A file dropped on the program icon while the program runs.
    void addFileToOpen(QString fname);
    /// A warning or error of a message box.
    void appendStatusMessage(dialogMessage_t msg);
    /// The application is about to quit.
    void handleQuit();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

/// The one main window of the process; null before it is created and after it is deleted.
extern mainWindow *mainWindowInstance;
