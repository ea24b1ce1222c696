// Camera and lens selection of the lens-correction dialog: the camera and lens menus, favourites,
// the filter, the automatic detection from EXIF and the database commands.
//
// Stand-in until the camera and lens selection lands (it replaces this whole file): nothing can be
// chosen or detected, so every show takes the "Simple, manual" mode with the coefficients set by
// hand, and the controls that would choose from the database are disabled.
#include "lens/lensCorrection.h"

#include "lens/myTextSizeQPushButton.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

void lensCorrection::connectSelection()
{
    for (QWidget *w :
         {static_cast<QWidget *>(cameraButton), static_cast<QWidget *>(lensButton), static_cast<QWidget *>(cameraStar),
          static_cast<QWidget *>(lensStar), static_cast<QWidget *>(detectSelectedButton),
          static_cast<QWidget *>(detectAllButton), static_cast<QWidget *>(searchFavouritesCheck)})
        w->setEnabled(false);
    for (QAction *a : {newEntryAction, showUserFilesAction, showDatabaseFilesAction, reloadDatabaseAction})
        a->setEnabled(false);
}

bool lensCorrection::detectionAvailable() const
{
    return false;
}

void lensCorrection::markFavourite() {}
void lensCorrection::newLensfunUser() {}
void lensCorrection::showLensfunUser() {}
void lensCorrection::showLensfunDb() {}
void lensCorrection::reloadLensfunDb() {}
int lensCorrection::setCameraAndLensFromExifAll()
{
    return -2;
}
int lensCorrection::setCameraAndLensFromExif(int, bool)
{
    return -2;
}
void lensCorrection::selectCameraSlot() {}
void lensCorrection::filterLensSlot(int *nFound, int *firstIdxFound)
{
    if (nFound)
        *nFound = 0;
    if (firstIdxFound)
        *firstIdxFound = -1;
}
void lensCorrection::selectLensSlot() {}
void lensCorrection::cameraSelectedSlot(int, bool) {}
void lensCorrection::lensSelectedSlot(int, int) {}
void lensCorrection::enableAutoDetect() {}
