#pragma once

#include <QString>

class processingProject;

// The ".lmmx" ghost mask file: a text header (version, preview size, the photos' file names and
// codes) followed by the preview-size ghost mask bytes. A mask loads into any project made from
// the same photos of the same size, in any order, and at another preview divisor.

/// Writes the project's ghost mask to path. False with the user's message in error.
bool writeGhostMaskFile(const QString &path, processingProject *project, QString *error);

/// Reads path into the project's ghost mask, rescaled to the current preview and with its photo
/// codes translated to the current photos. False with the user's message in error; the mask is
/// then left as it was.
bool readGhostMaskFile(const QString &path, processingProject *project, QString *error);

/// The name a photo is listed under in a mask file: the last path component with double quotes,
/// carriage returns and line feeds written as "_".
QByteArray ghostMaskFileName(const QString &path);
