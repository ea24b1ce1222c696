#pragma once

#include "engine/core/settingsRecentPaths.h"
#include "engine/core/workerWiring.h"
#include "engine/input/calibFrameHeaderWorker.h"
#include "engine/input/masterFrameWorker.h"
#include "gui/ui/styledDialog.h"

#include <QStringList>

class LastPathMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class pathEdit;
class processingProject;

/// The modal "Make master calibration frame" dialog: averages a list of equally exposed dark, flat
/// or bias frames, each less an optional master dark, into one 16-bit TIFF named after the count
/// and the exposure settings. exec() is accepted only after a master frame was written.
class calibFrameMaker : public styledDialog
{
    Q_OBJECT
  public:
    /// type 0 dark, 1 flat, 2 general; source 0 RAW, 1 FITS. Types 0 and 1 take only frames of
    /// `photoWidth` x `photoHeight` (0: the size the project probed).
    calibFrameMaker(QWidget *parent, processingProject *project, int type, int source, int photoWidth = 0,
                    int photoHeight = 0);
    ~calibFrameMaker() override;

    /// Puts a path (asIs) or its folder at the front of the recent lists.
    void addPathToHistory(const QString &path, bool asIs);

    processingProject *project = nullptr;
    int type = 0;
    int source = 0;
    recentPathList_t *darkList = nullptr;
    recentPathList_t *flatList = nullptr;
    recentPathList_t ownList; ///< the merged list of the general type
    recentPathList_t *workingList = nullptr;
    QString fileFilter;
    int frameWidth = 0, frameHeight = 0;
    int photoWidth = 0, photoHeight = 0;
    float referenceFNumber = 0;
    int referenceIso = 0;
    float referenceExposure = 0;

    QTreeWidget *fileList = nullptr;
    QPushButton *addButton = nullptr, *removeButton = nullptr, *clearButton = nullptr;
    LastPathMenu *addMenu = nullptr;
    pathEdit *masterDark = nullptr;
    pathEdit *resultPath = nullptr;
    QPushButton *okButton = nullptr, *cancelButton = nullptr;
    QProgressBar *progress = nullptr;
    workerSlot_t<masterFrameWorker> masterJob;    ///< the master frame being made
    workerSlot_t<calibFrameHeaderWorker> listJob; ///< the headers of the list being rebuilt

  public slots:
    /// Rebuilds the list with these frames (asked for when none) on a thread of its own: the dialog
    /// waits disabled until headersRead() has checked them. Refused while a job of the dialog runs.
    void addToList(QStringList path);
    void addToList();
    void clearList();
    void updateResultFileName(QStringList list);
    void removeSelected();
    void selectionChanged();
    /// Checks the headers read in the list's order, tells what it refuses and fills the list.
    void headersRead();
    /// Starts making the master frame on its own thread; masterFrameFinished() ends it.
    void makeMasterFrame();
    /// Accepts the dialog after a written master frame, or tells why not and rejects it.
    void masterFrameFinished();
    /// Refused while a master frame is being made or the list read: the job ends on its own and decides.
    void reject() override;

  private:
    QStringList rowPaths() const;
};
