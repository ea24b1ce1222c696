#pragma once

#include <cstdint>
#include <vector>

class processingProject;
struct imageInfo_t;

// Histogram matching of the ghost areas: each photo's value histograms (on the square-root scale of
// radiance relative to the darkest photo's range) are matched to those of the preview merge, so that
// an area taken from one photo alone has the brightness distribution of the merged image.

/// Bin 0..4095 of a value on that scale: trunc(sqrt(x) x 4095). Values beyond the darkest photo's
/// range fall into the top bin, and a NaN or negative value into bin 0.
int ghostHistogramBin(double x);

/// The four cumulative histograms (R, G, B, mean of the three bins) of every photo's preview, each
/// smoothed, into the photo's histograms[0..3]. False (logged) without previews, histogram blocks or
/// a response curve.
bool makeGhostInputHistograms(processingProject *project);

/// The four match tables of every photo into its histograms[4..7]: for bin k, (m + 1) / (k + 1)
/// with m the first bin at which the preview merge's cumulative histogram (the start of hdrImage
/// level 0) reaches the photo's. False (logged) when something is missing.
bool prepareGhostHistogramMatch(processingProject *project);

/// The histogram match of the ghost areas for a merge about to run: the photos' histograms, then a
/// reference merge at preview size (no ghost removal, no matching, the run's True HDR selectivity)
/// and the match tables made from it. False when a part could not be made (logged). The ghost
/// removal dialog and the road both ready a merge so.
bool makeGhostHistogramMatch(processingProject *project, int selectivity);

/// Whether the photo holds match tables (every table entry is above 0 once they are made).
bool ghostHistogramMatchReady(const imageInfo_t *photo);

/// The R, G and B match tables of the photo one after another (3 x 4,096 entries), as the merge
/// reads them; empty when the photo has none.
std::vector<double> ghostHistogramMatchBlock(const imageInfo_t *photo);
