#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QComboBox;
class QPushButton;
class QTemporaryFile;
class mainImageArea;
class processingProject;
class slider;
struct pyramid;

/// One region undo record of healing mode: the rectangle x1..x2-1, y1..y2-1 of level 0 of the
/// seven healed buffers, each in its own session temporary file (rows one after another, pixels as
/// the buffer holds them, no header). The files are removed with the record.
struct healingUndoRecord_t {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    QTemporaryFile *files[7] = {};
};

/// The seven buffers a healing stroke changes, in record order: the HDR image, the detail layer
/// and the five tone-mapping planes.
void healedBuffers(processingProject *project, pyramid *buffers[7]);

/// The strip above the view in healing mode: brush kind, how the source follows the strokes, size,
/// smoothness and opacity, and the region undo of the strokes (Undo, Reset, Cancel, Apply).
class healingTool : public QWidget
{
    Q_OBJECT
  public:
    healingTool(processingProject *project, QWidget *parent);
    ~healingTool() override;

    /// Stores the buffers' rectangle rect.x..rect.right, rect.y..rect.bottom as a new record. A
    /// rectangle that cannot be stored (empty, outside the image, a file that cannot be written)
    /// is skipped; when the files fail the list is cleared, since later undos would be wrong.
    void addUndoStep(QRect rect);
    /// One buffer's rectangle in a new session temporary file, or null.
    QTemporaryFile *storeForUndo(pyramid *buffer, int x1, int y1, int x2, int y2);
    /// Restores level 0 from the list: all false undoes the last stroke, true every stroke. False
    /// when a record cannot be read back; the list is then kept as it was.
    bool undoStep(bool all);
    void undoAndRefresh();
    void undoAllAndRefresh();
    /// Deletes every record and its files.
    void clearUndo();

    QComboBox *brushBox = nullptr;
    QComboBox *sourceBox = nullptr;
    slider *sizeSlider = nullptr, *smoothnessSlider = nullptr, *opacitySlider = nullptr;
    processingProject *project = nullptr;
    QPushButton *applyButton = nullptr, *undoButton = nullptr, *resetButton = nullptr;
    QList<healingUndoRecord_t> undoList;
    QPushButton *cancelButton = nullptr;
    /// The view whose healing brush the panel sets; set by the main window.
    mainImageArea *view = nullptr;

  signals:
    void applyHealing();
    /// Cancel was clicked (the main window leaves healing mode, asking first when strokes exist).
    void cancelHealing();
    /// After an undo: the picture changed and the tone-mapping preview must follow.
    void refreshToneMapping();
    /// The Undo button's state changed outside a stroke; the window's Undo action follows it.
    void undoStateChanged();
    /// An undo could not read its records back; the text is for the user.
    void undoFailed(const QString &text);

  public slots:
    void undo();
    void undoAll();
    void setBrush();

  private:
    void refreshAfterUndo(bool all);
    static void deleteRecord(healingUndoRecord_t &record);
};
