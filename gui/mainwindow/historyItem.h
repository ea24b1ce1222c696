#pragma once

#include "engine/tonemap/tmSettings.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class favouriteMarker;
class textElider;

/// One row of the edit history: the text of the edit and a full copy of its layer's settings, so
/// that going back needs no replay of edits.
class historyItem : public QWidget
{
    Q_OBJECT
  public:
    /// text is the edit's description; layers above 0 get the prefix "L<n>: ".
    historyItem(const QString &text, int layer, bool startingPoint, const tmSettings_t &settings,
                QWidget *parent = nullptr);

    /// -1 before the current row, 0 current, 1 after it; the style follows.
    void setState(int state);
    /// The row's text as the user typed it (empty once the edit was withdrawn).
    QString text() const;
    /// Withdraws the edit: the next new row removes this one.
    void clearText();

    QLabel *label = nullptr;
    favouriteMarker *marker = nullptr;
    tmSettings_t settings;
    int32_t maskUndoIndex = 0; ///< the layer's mask undo file of this row; 0 an empty mask
    int32_t state = 0;
    int32_t layer = 0;
    bool startingPoint = false; ///< a "START" row; never cut off

  private:
    QString plainText;
    textElider *elider = nullptr;
};
