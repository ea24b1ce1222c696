#pragma once

#include <cstdint>

class processingProject;

/// Frees every screen cache of the project, clears both cache flags and the allocated size.
void freeScreenCaches(processingProject *project);

/// Frees and reallocates the project's screen caches for a canvas of width x height: the stroke
/// mask, HDR, plane and detail caches, the gradient tool's mask copy (zero-filled), a result cache
/// per existing layer and a mask cache per existing layer 1..9. Clears both cache flags. When
/// memory runs out every cache is freed again and false is returned (logged): the renderer then
/// shows the pyramid and the viewport pass renders nothing.
bool allocateScreenCaches(processingProject *project, int32_t width, int32_t height);
