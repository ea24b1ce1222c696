#pragma once

#include "engine/tonemap/lut3d.h"
#include "gui/tools/panelChangeDeferral.h"
#include "gui/ui/toolBox.h"

#include <QString>

class QLabel;
class mainWindow;
class processingProject;
class lutSelectTool;
class selectedLut;
class slider;

/// The "3d LUT" panel: the current layer's LUT with its opacity. A choice made in the browser
/// becomes the layer's lutPath here; the panel loads the file into the layer's block, reports a file
/// that cannot be loaded, fetches missing sample LUTs from the built-in folder and asks the main
/// window for a render and a history entry.
class lutGroup : public toolBox
{
    Q_OBJECT

  public:
    lutGroup(mainWindow *window, processingProject *project, QString title, lutSelectTool *tool,
             QWidget *parent = nullptr);

    QLabel *opacityLabel = nullptr;
    slider *opacitySlider = nullptr;
    selectedLut *selectedLutRow = nullptr;
    processingProject *project = nullptr;
    mainWindow *window = nullptr;
    lutSelectTool *tool = nullptr;

    void connectSignals(bool connect);
    /// Tells the user (or the batch log) that the file at path could not be loaded, and why.
    void reportLoadError(QString path, lutFault_t fault = lutFaultAccess);

  signals:
    void paramsChanged(QObject *s);
    void newToHistory(QString txt);
    void removeLastFromHistory();

  public slots:
    void update(bool init = false, bool allowTryAgain = true);
    void storeHistory(bool def = false);
    void lutSelected(int id, QString shortPath, bool noEmit = false);

  private:
    /// The last load of a chosen LUT failed and the layer kept what it had: the history entry the
    /// choice would make is left out.
    bool lastLoadKeptLayer = false;
    /// update with the object that asked for it (the slider, the row or nobody).
    void updateFrom(QObject *source, bool init, bool allowTryAgain);
    panelChangeDeferral deferred{this, [this](QObject *from) { updateFrom(from, false, true); }};
    /// storeHistory for the object whose change it records.
    void storeHistoryFrom(QObject *source, bool def);
};
