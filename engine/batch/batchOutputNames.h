#pragma once

#include "engine/batch/batchTask.h"

#include <QString>
#include <QStringList>

/// "Do not save" code of the tone-mapped output format.
constexpr int batchFormatNone = 21;

/// The path a task's outputs are named after: the task name joined onto the destination folder,
/// refused ("Invalid batch output path.") unless the name is a valid file name that stays directly
/// inside the folder. Sets path on success only.
bool batchOutputPath(const QString &folder, const QString &taskName, QString &path);

/// Extension of an HDR output code: ".exr" 0, ".hdr" 1, ".hdr.tif" 2, "" otherwise.
QString batchHdrExtension(int hdrFormat);

/// The extensions a task writes, in order: the tone-mapped result's (unless batchFormat is 21),
/// ".lmpx" (unless projectFormat is 0), the HDR image's (when hdrFormat is 0 or above).
QStringList batchOutputExtensions(int batchFormat, int projectFormat, int hdrFormat);

/// A preset's part of an output name: the name without a trailing " *", "\" and "/" made "_".
QString presetSuffixName(const QString &preset);

/// The presets a preset-series task saves with: its series, or "default *" when it is empty.
QStringList effectivePresetSeries(const batchTaskItemSettings_t &settings);

/// True when a file the task would write exists: base + any extension, and for a preset-series
/// task also base + "-" + suffix name + any extension for every preset of the series.
bool batchTargetExists(const QString &base, const QStringList &extensions, const batchTaskItemSettings_t &settings);

/// Where a task's outputs go: checkedPath, or checkedPath + "_N" with the smallest N from 1 that is
/// free, unless overwrite is on (then checkedPath). skip is set, and base left as checkedPath, when
/// skipExisting is on and a target of checkedPath exists.
struct batchOutputBase_t {
    QString base;
    bool skip = false;
};
batchOutputBase_t settleBatchOutputBase(const QString &checkedPath, const QStringList &extensions,
                                        const batchTaskItemSettings_t &settings, bool overwrite, bool skipExisting);
