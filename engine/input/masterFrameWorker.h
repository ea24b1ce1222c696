#pragma once

#include "engine/input/calibFrameMakerCore.h"

#include <QObject>
#include <QString>

/// Makes one master calibration frame (makeMasterFrame) on a thread of its own. The dialog fills
/// the job and the tag copier before the thread starts and reads outcome and failedPath after
/// finished(); progressed() tells the frames done so far.
class masterFrameWorker : public QObject
{
    Q_OBJECT
  public:
    masterFrameJob_t job;
    masterFrameTagCopier_t tagCopier; ///< empty: the default of makeMasterFrame
    masterFrameResult_t outcome = masterFrameNothingToDo;
    QString failedPath; ///< the frame that could not be read, or the result that could not be written

  signals:
    void progressed(int done);
    void finished();

  public slots:
    void doIt();
};
