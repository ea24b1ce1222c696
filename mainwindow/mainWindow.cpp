/*
 * Builds the frameless main window and keeps its maximised state in step with its size. The
 * constructor installs its own title bar, whose buttons replace those of the system frame, and
 * adds two docks that are created hidden with empty content. toggleSize and resizeEvent share
 * maximized and maximizing: the first switches the state, the second drops it once the window no
 * longer fills the screen area. Closing the window also quits the application.
 */
#include "mainwindow/mainWindow.h"

#include "core/debugLog.h"
#include "core/screenHelpers.h"
#include "core/skin.h"
#include "core/version.h"
#include "ui/dockTitleBar.h"
#include "ui/myDockWidget.h"
#include "ui/styledCloseButton.h"
#include "ui/styledDialog.h"
#include "ui/windowTitleBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

// The constructor does not set this pointer, so the code that creates the window has to.
mainWindow *mainWindowInstance = nullptr;

namespace
{
// Falls back to a 1024 x 768 area at the origin when the widget belongs to no known screen, so
// callers get a usable rectangle in either case.
QRect availableGeometryOf(const QWidget *widget)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const int index = screenIndexOfWidget(widget);
    if (index < 0 || index >= screens.size())
        return QRect(0, 0, 1024, 768);
    return screens.at(index)->availableGeometry();
}

myDockWidget *makeDock(mainWindow *window, const QString &title, int id, const char *name)
{
    auto *dock = new myDockWidget(title, id);
    // An explicitly hidden widget stays hidden when its parent is shown, so the dock needs a show
    // of its own.
    dock->hide();
    dock->setObjectName(name);
    dock->setTitleBarWidget(new dockTitleBar(window));
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    auto *content = new QWidget(dock);
    content->setMinimumWidth(int(220 * uiScale()));
    dock->setWidget(content);
    return dock;
}
} // namespace

mainWindow::mainWindow() : QMainWindow(nullptr)
{
    // Lets queued connections carry the message, which is how a signal from a worker thread
    // reaches appendStatusMessage.
    qRegisterMetaType<dialogMessage_t>("dialogMessage_t");
    uiScale = ::uiScale();
    const double s = uiScale;
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setProperty("windowFrame", true);

    const QPixmap icon(":/resources/icon16.png");
    titleBar = new windowTitleBar(this, int(22 * s), &icon, true, true);
    titleBar->titleLabel->setProperty("windowTitleMain", true);
    titleBar->titleLabel->setText(applySkin("<html><b>Lumetra " LUMETRA_VERSION "</b></html>"));
    connect(titleBar->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(titleBar->minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(titleBar->maximizeButton, &QPushButton::clicked, this, &mainWindow::toggleSize);
    setMenuWidget(titleBar);
    setWindowTitle("Lumetra " LUMETRA_VERSION);
    setWindowIcon(QIcon(":/resources/icon256.png"));

    auto *central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);

    processingDock = makeDock(this, tr("Processing"), 0, "rightTabDock");
    processingDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, processingDock);
    toolsDock = makeDock(this, tr("Tools"), 1, "leftTabDock");
    // Unlike the processing dock, this one lacks the closable feature, so it can be moved and
    // floated but not closed by the user.
    toolsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, toolsDock);
}

mainWindow::~mainWindow() = default;

void mainWindow::toggleSize()
{
    maximized = toggleWindowSize(this, titleBar, maximized, restoreRect, availableGeometryOf(this));
    // The resize that maximising causes may come later; it must not count as a move off the area.
    maximizing = maximized;
}

void mainWindow::splashFinished(QWidget *splashWidget)
{
    logMessage("splashFinished 1\n");
    // Deletion waits for the event loop, so the splash widget may itself be the sender of the
    // signal being handled.
    if (splashWidget)
        splashWidget->deleteLater();
    logMessage("splashFinished 2\n");
}

void mainWindow::addFileToOpen(QString fname)
{
    filesToOpen.append(fname);
}

void mainWindow::appendStatusMessage(dialogMessage_t msg)
{
    statusMessages.append(msg);
}

void mainWindow::handleQuit()
{
    logMessage("QUIT\n");
}

void mainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Closing the main window ends the program, whatever other windows are still up.
    QCoreApplication::quit();
}

void mainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The first resize after maximising passes unchecked. A later one is compared with the
    // available area: on an area of 1920 x 1040, a window pulled to 1900 x 1040 loses the
    // maximised state.
    if (!maximizing && maximized && geometry() != availableGeometryOf(this)) {
        maximized = false;
        titleBar->showMaximized(false);
    }
    maximizing = false;
    // Comes after the check so that it gets the corrected state.
    updateRoundedWindow(this, titleBar, maximized);
}
