#pragma once

#include <QSize>

/// The long edges a resized result may have for a picture of width x height: from a tenth of its
/// long side (rounded up, at least 1) to twice it.
struct resizeEdgeRange_t {
    int minimum = 1;
    int maximum = 1;
};
resizeEdgeRange_t resizeEdgeRange(int width, int height);

/// The size of a result resized to longEdge (brought into resizeEdgeRange first), the short side
/// keeping the picture's aspect ratio; an empty size for an empty picture. The "Resize" group of
/// the save dialog and a run from the command line ("--save_resize") size a result alike.
QSize resizedResultSize(int width, int height, int longEdge);
