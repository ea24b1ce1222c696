#include "mainwindow/mainWindow.h"

#include "core/debugLog.h"
#include "core/screenHelpers.h"
#include "core/skin.h"
#include "core/tintedIcon.h"
#include "core/version.h"
#include "ui/dockTitleBar.h"
#include "ui/myDockWidget.h"
#include "ui/styledCloseButton.h"
#include "ui/styledDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

mainWindow *mainWindowInstance = nullptr;

namespace
{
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
    qRegisterMetaType<dialogMessage_t>("dialogMessage_t");
    uiScale = ::uiScale();
    const double s = uiScale;
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setProperty("windowFrame", true);

    titleBar = new QWidget(this);
    titleBar->setProperty("windowTitle", true);
    titleBar->setFixedHeight(int(22 * s));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    auto *icon = new QLabel(titleBar);
    icon->setFocusPolicy(Qt::NoFocus);
    icon->setPixmap(QPixmap(":/resources/icon16.png"));
    titleLabel = new QLabel(titleBar);
    titleLabel->setProperty("windowTitleMain", true);
    titleLabel->setFocusPolicy(Qt::NoFocus);
    titleLabel->setText(applySkin("<html><b>Lumetra " LUMETRA_VERSION "</b></html>"));
    const QColor buttonTint(245, 245, 245, 255);
    restoreIcon = tintedIcon(":/resources/window_resize.png", buttonTint, 1);
    maximizeIcon = tintedIcon(":/resources/window_maximize.png", buttonTint, 1);
    minimizeButton = new QPushButton(tintedIcon(":/resources/window_minimize.png", buttonTint, 1), QString(), titleBar);
    maximizeButton = new QPushButton(maximizeIcon, QString(), titleBar);
    closeButton = new styledCloseButton();
    for (QPushButton *button : {minimizeButton, maximizeButton, static_cast<QPushButton *>(closeButton)}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    }
    minimizeButton->setProperty("windowTitleButton", true);
    maximizeButton->setProperty("windowTitleButton", true);
    closeButton->setProperty("windowTitleButtonX", true);
    titleLayout->addSpacing(int(5 * s));
    titleLayout->addWidget(icon);
    titleLayout->addSpacing(int(5 * s));
    titleLayout->addWidget(titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(minimizeButton);
    titleLayout->addWidget(maximizeButton);
    titleLayout->addWidget(closeButton);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maximizeButton, &QPushButton::clicked, this, &mainWindow::toggleSize);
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
    toolsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, toolsDock);
}

mainWindow::~mainWindow() = default;

void mainWindow::toggleSize()
{
    const QRect area = availableGeometryOf(this);
    if (maximized) {
        if (restoreRect == area)
            restoreRect = QRect(area.left() + 5, area.top() + 5, int(0.7 * area.width()), int(0.7 * area.height()));
        setUpdatesEnabled(false);
        setGeometry(restoreRect);
        setUpdatesEnabled(true);
        maximized = false;
        maximizeButton->setIcon(maximizeIcon);
    } else {
        restoreRect = geometry();
        setUpdatesEnabled(false);
        setGeometry(area);
        setUpdatesEnabled(true);
        maximized = true;
        maximizing = true;
        maximizeButton->setIcon(restoreIcon);
    }
    updateRoundedWindow(this, titleBar, maximized);
}

void mainWindow::splashFinished(QWidget *splashWidget)
{
    logMessage("splashFinished 1\n");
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
    if (!maximizing && maximized && geometry() != availableGeometryOf(this)) {
        maximized = false;
        maximizeButton->setIcon(maximizeIcon);
    }
    maximizing = false;
    updateRoundedWindow(this, titleBar, maximized);
}
