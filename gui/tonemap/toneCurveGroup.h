#pragma once

#include "gui/ui/toolBox.h"

#include <QPointer>

class processingProject;
class toneCurveTool;

/// The "Tone curve" panel: the four-curve editor, whose changes become the current layer's 16-bit
/// curve tables and output tables, a preview request and a history entry.
class toneCurveGroup : public toolBox
{
    Q_OBJECT
  public:
    toneCurveGroup(processingProject *project, QString title, QWidget *parent = nullptr);

    /// Connects (on) or cuts the editor; live signals only with "Performance/LiveToneMapping".
    void connectSignals(bool on);

    processingProject *project = nullptr;
    toneCurveTool *curveEditor = nullptr;

  signals:
    void curvesModified(QObject *s);
    void newToHistory(QString txt);

  public slots:
    /// Channel i (0 master, 1 red, 2 green, 3 blue, -1 all) into the current layer's tables.
    void getCurveData(int i, bool init);
    void getCurveData(int i) { getCurveData(i, false); }
    void storeHistory(int i, int reason);
    void storeHistory(int i) { storeHistory(i, -1); }

  public:
    /// A curve change waits for the running render to end before it reaches the picture.
    bool curveChangeWaiting() const { return deferredChannel != noDeferredChannel; }

  private:
    void sampleChannel(int j);
    /// Writes channel i as getCurveData does and reports the change as made by origin.
    void takeCurveData(int i, bool init, QObject *origin);
    /// Takes channel i again once the running render has ended.
    void deferCurveData(int i, QObject *origin);

    static constexpr int noDeferredChannel = -2;
    static constexpr int deferredCurveRetryMs = 20;
    int deferredChannel = noDeferredChannel;
    QPointer<QObject> deferredOrigin;
};
