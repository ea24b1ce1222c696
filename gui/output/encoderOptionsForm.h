#pragma once

#include "engine/output/resultEncoders.h"

class saveOptsJpeg;
class saveOptsTiff;

// The encoder choices of the output panels, read into one record and shown from one: every save
// (interactive, prepared photos, the batch) takes them the same way.

/// The panels' encoder choices; a missing panel leaves its formats' defaults.
resultEncoderOptions_t encoderOptionsOf(const saveOptsTiff *tiff, const saveOptsJpeg *jpeg);

/// Sets the panels to the given choices; a value a combo does not offer selects its first item.
void showEncoderOptions(const resultEncoderOptions_t &options, saveOptsTiff *tiff, saveOptsJpeg *jpeg);
