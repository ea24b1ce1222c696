#pragma once

#include "engine/core/workerWiring.h"
#include "engine/tonemap/lutThumbWorker.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class foldButton;
class lutItem;
class mainWindow;
class myScrollArea;
class processingProject;

/// The foldable strip below the image view in which the user picks a 3D LUT for the current layer:
/// one tile per ".cube" file of the import folder and its first-level sub-folders, showing the
/// current picture through that LUT, with a sub-folder choice, a filter with search history,
/// arrow-key stepping, Import and Refresh. Choosing a tile emits itemChanged.
class lutSelectTool : public QWidget
{
    Q_OBJECT

  public:
    /// window may be null (then the tool keeps its thumbnail job itself and renders no preview
    /// before opening).
    lutSelectTool(processingProject *project, mainWindow *window, QWidget *parent = nullptr);
    ~lutSelectTool() override;

    QList<lutItem *> items; ///< tile 0 is the base tile (id -1, empty path); tile k has id k - 1
    QStringList lutPaths;   ///< relative paths in tile order (tile k <-> entry k - 1)
    QComboBox *subfolderBox = nullptr;
    QComboBox *filterBox = nullptr;
    QLabel *barNameLabel = nullptr;
    double scale = 1.0;
    processingProject *project = nullptr;
    mainWindow *window = nullptr;
    myScrollArea *scrollArea = nullptr;
    QHBoxLayout *stripLayout = nullptr;
    bool browserVisible = false; ///< the user opened the browser; the window shows it where it may
    QPushButton *clearButton = nullptr;
    lutItem *currentItem = nullptr;
    foldButton *fold = nullptr;
    QWidget *body = nullptr;
    QWidget *foldedBar = nullptr;
    QPushButton *barClearButton = nullptr, *barHideButton = nullptr;
    QPushButton *importButton = nullptr, *refreshButton = nullptr, *clearFilterButton = nullptr;
    QPushButton *hideButton = nullptr;

    /// Shows (unfolded, tiles rebuilt) or hides (worker stopped, tiles removed) the tool.
    void setBrowserVisible(bool visible);
    /// Stops a running thumbnail worker and deletes every tile.
    void removeItems();
    /// The thumbnail job: the main window's when there is one, else the tool's own.
    workerSlot_t<lutThumbWorker> &thumbJob();
    /// The search history as the filter box holds it.
    QStringList searchHistory() const;
    /// Ends a running thumbnail job without the event loop (the tool or the project goes away).
    void stopThumbnailsNow();

  signals:
    void itemChanged(int id, QString filePath);
    void mouseHover(bool over);

  public slots:
    void clearThumbs();
    void refresh(bool setSubfolder = true);
    void makeItems();
    bool selectLut(int id, QString filePath, bool key = false);
    void selectNext();
    void selectPrevious();
    void selectLetter(QChar ch);
    void toggleOpenLutSelector();
    void clearLut();
    void clearFilter();
    void toggleFold();

  private slots:
    void allItemsDone();
    void itemDone(int index);
    void import();
    void subfolderSelected(int index = 0);
    void doSearch();
    void addLastSearch();

  protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    /// Asks this tool's thumbnail job alone to stop and waits, with the event loop running (user input
    /// excluded), until the worker has reported its end and its thread is gone.
    void stopWorker();
    QSize placeholderSize() const;
    void pushSearch();

    workerSlot_t<lutThumbWorker> ownJob;
    QPointer<QThread> runningThread;
    QPointer<lutThumbWorker> runningWorker;
};
