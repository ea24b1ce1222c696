#pragma once

#include <memory>

class processingProject;

/// A project of the given size whose float HDR image is the benchmarks' synthetic scene (a lit
/// window in a textured room), levels made; null when memory runs out.
std::unique_ptr<processingProject> makeSyntheticRoom(int W, int H);

/// Times the local-contrast preparation (mask step and all local-contrast planes, as a first
/// opening of the image runs them) against a plain pass that reads hdrImage level 0 once and
/// writes every plane and level the preparation writes once, in pairs turn about on the same
/// thread count; prints the medians, the ratio with its lowest and highest and the load.
void benchLocalContrastPreparation(processingProject *project, int pairs);
