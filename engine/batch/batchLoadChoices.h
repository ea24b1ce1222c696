#pragma once

#include "engine/input/rawLoadChoices.h"

struct batchRunOptions_t;

/// The development a batch task's RAW photos decode with: the run's RAW choices over `choices` (the
/// flips and the kept boxes stay as they are). A colour space the "Load RAW image" dialog does not
/// offer falls back to its first, sRGB; the white balance is "As shot" or the automatic balance of
/// the whole image, the two the batch window offers, with neutral temperature and tint.
rawLoadChoices_t batchRawLoadChoices(const batchRunOptions_t &run, rawLoadChoices_t choices = rawLoadChoices_t());
