#pragma once

#include "engine/align/manualPins.h"
#include "engine/image/pyramid.h"
#include "gui/ui/styledDialog.h"

#include <QIcon>
#include <QList>
#include <QPointer>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThread;
class alignmentWorker;
class manualAlignmentWorkspace;
class processingProject;
class slider;
class zoomWidget;

/// Wires a worker that lives on its own thread: its finished() schedules the owner's finishing
/// slot on the owner's thread once the worker's slot has returned (or deletes the worker when the
/// owner is gone); deleting the worker quits the thread, which then deletes itself.
void connectWorkerThread(alignmentWorker *worker, QThread *thread, QObject *owner, std::function<void()> finishing);

/// The modal "Manual alignment" dialog: the user registers every photo to a base photo with up
/// to four pins per pair (or lets the automatic alignment place them), previews the pair under
/// the pins' transform and applies the alignment to the project's photos. Accepted only after a
/// successful Apply.
class manualAlignment : public styledDialog
{
    Q_OBJECT
  public:
    manualAlignment(QWidget *parent, processingProject *project);
    ~manualAlignment() override;

    /// The pins of pair k at 1/8 and 7/8 of the project's frame, flags cleared.
    void defaultPins(alignPins_t &pins) const;
    /// Panes and the five action buttons on (when both lists have a current row) or off.
    void enableControls(bool on);
    void updatePreviewTransforms();
    void updateHistogramMatch();
    void buildDisplayLut(bool base);
    /// True while an automatic placement or an Apply runs.
    bool busy() const { return worker != nullptr; }

    processingProject *project = nullptr;
    manualAlignmentWorkspace *baseView = nullptr, *photoView = nullptr, *previewView = nullptr;
    pyramid basePyramid, photoPyramid, maskPyramid;
    QComboBox *baseList = nullptr, *photoList = nullptr;
    QPushButton *previousButton = nullptr, *nextButton = nullptr;
    QPushButton *alignPairButton = nullptr, *resetPairButton = nullptr;
    QPushButton *averageButton = nullptr, *differenceButton = nullptr, *resultButton = nullptr,
                *basePhotoButton = nullptr;
    QButtonGroup *previewGroup = nullptr;
    QPushButton *centreButtons[5] = {};
    zoomWidget *photoZoom = nullptr, *previewZoom = nullptr;
    slider *baseGamma = nullptr, *photoGamma = nullptr;
    QCheckBox *autoContrastCheck = nullptr;
    QComboBox *methodList = nullptr;
    QCheckBox *autoCropCheck = nullptr, *skipRoughCheck = nullptr;
    QPushButton *paintButton = nullptr, *clearButton = nullptr;
    QPushButton *alignAllButton = nullptr, *resetAllButton = nullptr, *helpButton = nullptr, *applyButton = nullptr,
                *cancelButton = nullptr;
    QLabel *scoreLabel = nullptr, *hintLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *upperPane = nullptr, *lowerPane = nullptr;
    bool reinitOnShow = true;
    bool autoPinsFailed = false;
    QIcon okIcon, deleteIcon, helpIcon;
    int previousPhotoRow = -1, previousBaseRow = 0;
    QThread *workerThread = nullptr;
    alignmentWorker *worker = nullptr;
    bool baseIsAdjusted = false;
    QColor pinColors[4];
    QList<alignPins_t> pairs;
    int *displayTables[6] = {};
    double *gainTables[8] = {}; ///< photo R, G, B, mean, then base R, G, B, mean
    /// Photo ids and size of the last showing; a different set starts afresh.
    QList<uint32_t> shownIds;
    int shownWidth = 0, shownHeight = 0;

  public slots:
    void clearMask();
    void showHelp();
    void methodChanged(int i, bool repaint);
    void methodChanged(int i);
    void autoCropChanged();
    void baseSelectionChanged(bool onShow);
    void baseSelectionChanged();
    void toAlignSelectionChanged();
    void redrawAfterMaskPaintDone();
    void paintingModeToggle(bool en);
    void redrawAfterMaskPaint(QRect region, bool both);
    void redrawAfterMaskPaint(QRect region);
    void redrawAfterMaskPaint();
    void reset();
    void resetAll();
    void autoPins();
    void doAlignment();
    void doAlignmentFinished();
    void centerToggled();
    void pinMoved(int n, QPointF pos);
    void redrawView();
    void autoPinsFinished();
    void incProgressSlot(int inc);
    void calculateScore();
    void previewModeChange(bool redraw);
    void previewModeChange();
    void previousToAlign();
    void nextToAlign();
    /// Refused while a worker runs: it still reads the mask and rewrites the photos.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QString rowText(int photoIndex) const;
    QIcon rowIcon(const alignPins_t &pins) const;
    int currentMethod() const;
    int basePhotoIndex() const;
    int photoIndexOfRow(int row) const;
    bool readPhoto(int photoIndex, pyramid &target);
    /// Shows the message and rejects once the event loop runs (a show cannot end itself).
    void failAndReject(int type, const QString &text);
    void startWorker(bool apply, int toAlign, const QList<int> &photoList, int method, int64_t maximum);
    void setBusy(bool on);
    bool failing = false;
    bool autoPinsSenderAll = false;
};

/// Installs the dialog as the manual alignment step of HDR generation.
void installManualAlignment();
