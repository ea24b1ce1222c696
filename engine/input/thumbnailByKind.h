#pragma once

#include <QString>

class QImage;

/// Thumbnail of an input file chosen by its input kind (inputFileKind_t number): the toolkit's
/// reader for JPEG, TIFF, BMP and PNG scaled to `size` pixels high; the embedded thumbnail of
/// RAW files and the stored thumbnail of HEIC/HEIF and AVIF frame `number` (one-based) as they
/// are; JPEG XL at most 640 x min(size, 640); JPEG 2000 decoded at a reduced resolution near
/// `size` pixels high. Other kinds have none (false). `*image` is filled or replaced by a new
/// image that the caller then owns; on failure it is left as it was.
bool thumbnailByKind(const QString &path, unsigned kind, QImage **image, int size, int number);

/// OpenJPEG reduction factor for a thumbnail of about `size` pixels high from an image
/// `height` pixels high: the largest r >= 1 whose reduced height is still at least `size`
/// (1 when even one halving goes below), limited to 30.
unsigned jpeg2000ThumbnailFactor(int height, int size);
