#pragma once

#include <QString>
#include <QStringList>

/// Expands an output-name pattern with the placeholders %C (common prefix of the inputs' base
/// names), %L (their differing rests), %E (suffix of the first input), %F (all base names),
/// %P and %U (removed unless keepPU), %0 (preset base name), %1 (first base name without its last
/// dotted part), %N (input count, three digits at least). Without keepAfterL the pattern is cut
/// behind its first %L. Control characters in the result become "_". Returns "" for no inputs. The
/// result is not checked against other file-name rules.
QString expandOutputNameTemplate(const QStringList &inputs, const QString &presetName, const QString &pattern,
                                 bool keepAfterL, bool keepPU);
