#pragma once

#include "engine/batch/presetPaths.h"

#include <QStandardItem>

class QStandardItemModel;

/// The group cell of a preset row; its order puts the built-in rows first, then the user rows by
/// group folder, each group by name, all without regard to case.
class batchPresetGroupItem : public QStandardItem
{
  public:
    batchPresetGroupItem(const QString &text, bool builtIn);
    bool operator<(const QStandardItem &other) const override;
};

/// Rebuilds the two-column preset model (name, group) from the entries; rowHeight in pixels. The
/// caller switches sorting off before and on after, as the rows are added unsorted.
void fillPresetModel(QStandardItemModel *model, const QList<batchPresetEntry_t> &entries, int rowHeight);

/// Height of a preset row in pixels: 18 at a pixel ratio of 1 (or with high-DPI scaling off), else
/// 1728 / the logical DPI, times the UI scale.
int batchPresetRowHeight(double scale);
