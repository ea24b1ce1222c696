#pragma once

#include "engine/core/settingsRecentPaths.h"
#include "engine/image/processingProject.h"

#include <QGroupBox>

class QPushButton;
class pathEdit;

/// One calibration frame option of the load-option dialogs: a checkable group box ("Dark frame"
/// or "Flat frame"), a path field with its recent-path menu and a "Make" button.
class calibFrameOption : public QGroupBox
{
    Q_OBJECT
  public:
    /// `fileKind` is the path field's kind (pathEdit::kindTiffFitsPgmRaw or kindTiffFits).
    calibFrameOption(const QString &title, int fileKind, recentPathList_t *recent, QWidget *parent);

    /// The group box is checked and the path field, made absolute, is not empty.
    bool calibrationFrameSet() const;
    /// The path field's text as a native absolute path ("" stays "").
    QString framePath() const;

    pathEdit *path = nullptr;
    QPushButton *makeButton = nullptr;

    /// Runs the master-frame maker (frameType 0 dark, 1 flat; source 0 RAW, 1 FITS) over a
    /// dialog; an accepted master frame becomes this option's path.
    void makeMasterFrame(QWidget *dialog, processingProject *project, int frameType, int source, int width, int height);
};
