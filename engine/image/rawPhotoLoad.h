#pragma once

#include <QList>
#include <QString>

class exiftoolDaemon;
class processingProject;
struct imageInfo_t;
struct rawArgumentOptions_t;
struct rawLoadChoices_t;

// The RAW photos of an add are readied for their loaders once their development is chosen: the
// window does it after its "Load RAW image" dialog, the road from its settings value, both here.

/// The camera values ExifTool reads for a RAW or FITS photo (white-balance levels included) into
/// its metadata, which the load-option dialogs show and the RAW white-balance presets use, and its
/// aspect-ratio text into its EXIF record.
void readLoadOptionsMetadata(exiftoolDaemon *daemon, imageInfo_t *photo);

/// Readies one RAW photo of an add: its decoding argument list (the options' list for its
/// sub-image, "-h" when it loads at reduced size, then the file), whether the decoder filters its
/// noise, and its input profile in the options' colour space, checked against the photos before it
/// (position: its place among them). False when the check refused it (the project's lastMessage
/// says why).
bool readyRawPhoto(processingProject *project, imageInfo_t *photo, const rawArgumentOptions_t &options, int position);

/// Readies the RAW photos of an add as choices say, without a dialog: each photo's metadata is
/// read, and the first photo stands for the one the dialog would be prepared for (its as-shot
/// multipliers, white-balance levels and auto-rotation). held: the photos the project holds
/// already. False when a profile check refused a photo (the project's lastMessage says why).
bool readyRawPhotos(processingProject *project, const QList<imageInfo_t *> &photos, const rawLoadChoices_t &choices,
                    int held);
