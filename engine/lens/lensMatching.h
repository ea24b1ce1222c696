#pragma once

#include "engine/lens/lensfunDb.h"

#include <QList>
#include <QString>

class processingProject;

/// Word-overlap score of a candidate name against a text (both lower-cased, split at single
/// spaces), plus 0.5 when the text names the maker. 0 when nothing is shared.
double nameSimilarity(QString maker, QString candidate, QString text);

/// nameSimilarity for a lens, with agreement of the focal ranges written in both names
/// (+1, +1 more for a favourite or user lens; -2 on disagreement); never below 0; 0 for "unknown".
double lensNameSimilarity(QString maker, QString candidate, bool favouriteOrUser, QString exifLens);

/// Focal length or range (mm, truncated to integers) written before the first "mm" of a name.
bool parseFocalRange(QString name, int &minimum, int &maximum);

/// Focal length or range (mm, as written, not truncated) before the first "mm" of a name; false
/// when none or when it reads as no length.
bool parseExactFocalRange(QString name, double &minimum, double &maximum);

/// Whether the camera text names this camera: the same model without regard to case and runs of
/// blanks, one side possibly preceded by the maker.
bool cameraNamesAgree(const lensfunCamera_t &camera, QString exifCamera);

/// Whether the lens text names this lens (maker and model): every word and number of the text (punctuation aside,
/// "f/3.5" and "F3.5" alike) occurs in the model, the text names more than a focal length and
/// aperture, and both give the same focal range.
bool lensNameFits(QString lensModel, QString exifLens);

bool equalsIgnoreCase(QString a, QString b);

/// Text up to the first space ("" when it starts with one).
QString firstWord(QString text);

/// Best camera of the project's database for the camera text ExifTool reports. fullFrameIndex
/// receives the last "Crop-factor 1.0 (Full Frame)" camera. Without searchAll only favourite and
/// user entries are taken. Outputs are written only when found.
bool matchCamera(processingProject *project, QString exifCamera, int &cameraIndex, int &fullFrameIndex, bool searchAll);

/// Best lens for the camera and the lens text (the camera text for a camera with a fixed lens).
/// genericLenses receives the "Generic" lenses seen.
bool matchLens(processingProject *project, const lensfunCamera_t &camera, QString exifCamera, QString exifLens,
               int &lensIndex, QList<int> &genericLenses, bool searchAll);
