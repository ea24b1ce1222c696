/*
 * Turns project events into consistent sets of flags: each operation writes the facts its event
 * settles and leaves the others as they were. The stage of the road changes here only in reset(),
 * which assigns a default-built object and so clears it along with the flags.
 */
#include "engine/image/projectStanding.h"

void projectStanding_t::reset()
{
    *this = projectStanding_t();
}

void projectStanding_t::photosChanged()
{
    hdrMade = merged = enhanced = edited = false;
    toneMapping = handAligned = false;
}

void projectStanding_t::photosAutoAligned()
{
    aligned = true;
}

void projectStanding_t::alignmentUndone()
{
    // alignedOnLoad stays, as it records what the project file said and not the present state.
    aligned = handAligned = false;
}

void projectStanding_t::handAlignmentDone(bool accepted)
{
    // A refusal also clears an automatic alignment that stood before.
    aligned = handAligned = accepted;
}

void projectStanding_t::alignmentLoaded(bool photosWereAligned)
{
    aligned = alignedOnLoad = photosWereAligned;
}

void projectStanding_t::hdrImageMerged()
{
    hdrMade = merged = true;
    enhanced = edited = false;
}

void projectStanding_t::photoEnhanced()
{
    hdrMade = merged = edited = false;
    enhanced = true;
}

void projectStanding_t::hdrImageLoaded(int photoCount)
{
    hdrMade = true;
    // A count of 0 sets neither merged nor enhanced.
    merged = photoCount >= 2;
    enhanced = photoCount == 1;
    // The file does not say whether its HDR image was retouched: saved again, the project keeps it.
    edited = true;
}

void projectStanding_t::hdrImageDropped()
{
    hdrMade = merged = enhanced = edited = false;
    toneMapping = false;
}

void projectStanding_t::hdrImageOutdated()
{
    hdrMade = false;
}

void projectStanding_t::hdrImageEdited()
{
    edited = true;
}

void projectStanding_t::hdrStrokesUndone(bool editedBefore)
{
    edited = editedBefore;
}

void projectStanding_t::planesDropped()
{
    localContrast = mask = false;
}

void projectStanding_t::localContrastDropped()
{
    localContrast = false;
}

void projectStanding_t::toneMappingPrepared(bool prepared)
{
    localContrast = mask = toneMapping = prepared;
}

void projectStanding_t::localContrastRemade()
{
    localContrast = toneMapping = true;
}
