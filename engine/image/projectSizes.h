#pragma once

#include <cstdint>

// Sizes the project derives from the working size: pyramid level counts and the preview.

/// Counted and extra pyramid levels of the working images for width x height on a screen of pixel
/// ratio ratio: enough levels that the smallest counted one is about 300 screen pixels across, and
/// one to three extra levels by pixel ratio. False when the size allows no level.
bool projectLevelCounts(int32_t width, int32_t height, double ratio, int32_t *levelCnt, int32_t *excessLevels);

/// Integer downscale factor of the previews: max(width, height) / 2800 + 1.
int32_t previewDivisorFor(int32_t width, int32_t height);

/// size / divisor rounded up.
int32_t previewSideFor(int32_t size, int32_t divisor);

/// Halvings of a preview used for display, 1..16 (1 up to 129 pixels on the shorter side).
int32_t previewLevelsFor(int32_t previewWidth, int32_t previewHeight);
