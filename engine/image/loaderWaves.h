#pragma once

#include <cstdint>

class loadPhotoWorker;
class processingProject;
struct pyramid;

// Photos are decoded by waves of loader threads, each photo in a thread of its own; a wave starts
// only when the previous one has fully finished.

/// Most loaders a wave may hold.
constexpr int maxLoadersPerWave = 200;

/// Loaders of the next wave for pending photos of a width x height project with threadCount worker
/// threads: threadCount, or half of it above 40 megapixels so that a wave's buffers fit in memory;
/// then at least 1, at most threadCount and maxLoadersPerWave, and no more than pending (0 when
/// nothing is pending).
int loaderWaveSize(int pending, int threadCount, int64_t width, int64_t height);

/// Threads each of the waveSize loaders may use inside its decoder: threadCount / waveSize, at least 1.
int loaderThreadsEach(int threadCount, int waveSize);

/// Gives the loader in place slot of a wave its width x height 16-bit RGB buffer. Slot 0 writes into
/// the project's result image and slot 1 borrows the float HDR image's memory, which is larger than a
/// 16-bit RGB image of the same size, so a two-photo bracket needs no extra image-sized buffer; later
/// slots get a buffer of their own that the caller releases. False, with buffer left empty, when
/// such a buffer cannot be had.
bool lendLoaderBuffer(processingProject *project, int slot, int width, int height, pyramid &buffer);

/// What the orientation of a photo its loader rotated does to the project.
enum class loadedOrientation_t {
    taken,    ///< the project follows it (the first rotated photo may resize the project), or none applied
    noMemory, ///< the project could not be resized to the rotated size
    differs,  ///< an earlier photo was turned another way: the photos cannot be merged
};

/// Takes the orientation a successful loader applied into the project: the first photo whose
/// loader turned it as its EXIF says (upright ones too) sets the project's orientation, and a
/// rotated one, when its size differs, the project's size and previews; a later photo turned
/// another way differs.
loadedOrientation_t takeLoadedOrientation(processingProject *project, const loadPhotoWorker &worker);
