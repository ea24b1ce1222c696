// The main window's menu entries for master calibration frames.

#include "gui/input/calibFrameMaker.h"
#include "gui/mainwindow/mainWindow.h"

void mainWindow::showMakeMasterCalibFrameRaw()
{
    auto *maker = new calibFrameMaker(this, project, 2, 0);
    maker->exec();
    delete maker;
}

void mainWindow::showMakeMasterCalibFrameFit()
{
    auto *maker = new calibFrameMaker(this, project, 2, 1);
    maker->exec();
    delete maker;
}
