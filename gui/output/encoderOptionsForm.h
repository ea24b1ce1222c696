#pragma once

#include "engine/output/resultEncoders.h"

class saveOptsJpeg;
class saveOptsTiff;

// The encoder choices of the output panels, read into one record: every save (interactive,
// prepared photos, the batch) takes them the same way.

/// The panels' encoder choices; a missing panel leaves its formats' defaults.
resultEncoderOptions_t encoderOptionsOf(const saveOptsTiff *tiff, const saveOptsJpeg *jpeg);
