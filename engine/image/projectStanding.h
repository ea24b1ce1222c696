#pragma once

/// How far a run of the road has come: each value means the steps up to it are done and still
/// valid. Only the road moves it; redoing a step brings it back to that step, so that what was made
/// from the old result must be made again.
enum class roadState_t {
    empty,               ///< nothing loaded
    photosLoaded,        ///< photos decoded, metadata completed, exposure values set
    photosCalibrated,    ///< dark and flat frames applied where the inputs have them
    lensCorrected,       ///< lens correction and defringing done (or not asked for)
    photosAligned,       ///< aligned (or not asked for)
    ghostMapsMade,       ///< anti-ghost maps made (or not asked for)
    hdrMerged,           ///< the HDR image merged (and its file written when asked for)
    hdrNormalised,       ///< the HDR image normalised and filtered: ready for tone mapping
    toneMappingPrepared, ///< local contrast and mask planes made, layer 0's settings in place
    rendered,            ///< the automatic points set and the full-size result rendered
    saved,               ///< the result file written with its metadata and profile
};

/// Where a project stands: how far the road over it has come, and what its photos, its HDR image
/// and its tone mapping hold. The road and the window read it alike; each change goes through one
/// of the operations below, so that each rule of what undoes what lives here alone.
///
/// Not every fact is a stage of the road: an alignment may be passed over or done by hand, a
/// single photo is enhanced rather than merged, and the local-contrast planes and the mask are
/// made again alone after an option change while the tone mapping stays prepared.
class projectStanding_t
{
  public:
    /// The state of the road over the project; only processingRoad moves it.
    roadState_t roadState() const { return stage; }
    void roadCameTo(roadState_t state) { stage = state; }

    /// The photos were aligned (automatically, by hand or, for a loaded project, when it was saved).
    bool photosAligned() const { return aligned; }
    /// The alignment came with a project file.
    bool loadedAligned() const { return alignedOnLoad; }
    /// The photos were aligned with the manual alignment tool.
    bool alignedByHand() const { return handAligned; }
    /// The HDR image is the one Generate HDR made (or a project file brought) from the photos as
    /// they stand.
    bool hdrGenerated() const { return hdrMade; }
    /// The HDR image holds a merge of the photos.
    bool hdrResult() const { return merged; }
    /// The HDR image holds one photo made ready for enhancement.
    bool ldrEnhanced() const { return enhanced; }
    /// The tone mapping is prepared for the HDR image: its planes and layer settings are in place.
    bool tmPrepared() const { return toneMapping; }
    /// The local-contrast planes match the HDR image.
    bool localContrastPrepared() const { return localContrast; }
    /// The mask plane matches the HDR image.
    bool maskPrepared() const { return mask; }
    /// The HDR image may hold edits made on it (clone and healing strokes, a crop) that a new merge
    /// of the photos would not give back: a project keeps the image itself.
    bool hdrEdited() const { return edited; }

    /// Nothing loaded: every fact goes, the road stands empty.
    void reset();
    /// The photo list changed (photos added or removed): an HDR image and tone mapping made from
    /// the old list, and a hand alignment of it, no longer hold.
    void photosChanged();
    /// The automatic alignment moved the photos.
    void photosAutoAligned();
    /// The photos went back to how they were before any alignment.
    void alignmentUndone();
    /// The manual alignment tool closed: accepted, the photos stand aligned by hand; else not aligned.
    void handAlignmentDone(bool accepted);
    /// A project file said whether its photos were aligned.
    void alignmentLoaded(bool photosWereAligned);
    /// The merge of the photos was normalised: the HDR image is made.
    void hdrImageMerged();
    /// A single photo was made ready for enhancement in place of a merge.
    void photoEnhanced();
    /// A project file brought its HDR image: a merge of photoCount photos, or one enhanced photo.
    void hdrImageLoaded(int photoCount);
    /// The HDR image no longer holds (a run cut short, a new run begun, the photos transformed):
    /// nor does a tone mapping prepared for it.
    void hdrImageDropped();
    /// The photos' exposure values or their selection changed: the image shown is no longer the
    /// one Generate HDR would make, though it still holds a merge (and its edits).
    void hdrImageOutdated();
    /// Strokes of the clone or healing brush, or a crop, changed the HDR image itself.
    void hdrImageEdited();
    /// The strokes of a healing session were all taken back: the HDR image holds again what it held
    /// before the session (editedBefore: whether that carried edits).
    void hdrStrokesUndone(bool editedBefore);
    /// The local-contrast planes and the mask must be made again.
    void planesDropped();
    /// The local-contrast planes must be made again (their options changed); the mask holds.
    void localContrastDropped();
    /// The tone mapping preparation ended: prepared with all its planes, or none of them.
    void toneMappingPrepared(bool prepared);
    /// The local-contrast planes were made again for the prepared tone mapping.
    void localContrastRemade();

  private:
    roadState_t stage = roadState_t::empty;
    bool aligned = false;
    bool alignedOnLoad = false;
    bool handAligned = false;
    bool hdrMade = false;
    bool merged = false;
    bool enhanced = false;
    bool toneMapping = false;
    bool localContrast = false;
    bool mask = false;
    bool edited = false;
};
