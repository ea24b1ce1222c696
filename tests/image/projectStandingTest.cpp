// The record of where a project stands: which operation sets, clears and keeps which fact, and that
// a project's reset starts it over.
#include "engine/image/projectStanding.h"
#include "engine/image/processingProject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
/// The facts the record holds, in the accessors' order.
struct facts_t {
    bool aligned, loadedAligned, byHand, generated, merged, enhanced, toneMapped, localContrast, mask, edited;
    bool operator==(const facts_t &o) const
    {
        return aligned == o.aligned && loadedAligned == o.loadedAligned && byHand == o.byHand &&
               generated == o.generated && merged == o.merged && enhanced == o.enhanced && toneMapped == o.toneMapped &&
               localContrast == o.localContrast && mask == o.mask && edited == o.edited;
    }
};

facts_t factsOf(const projectStanding_t &s)
{
    return {s.photosAligned(), s.loadedAligned(), s.alignedByHand(),         s.hdrGenerated(), s.hdrResult(),
            s.ldrEnhanced(),   s.tmPrepared(),    s.localContrastPrepared(), s.maskPrepared(), s.hdrEdited()};
}

std::string text(const facts_t &f)
{
    std::string out;
    for (bool b : {f.aligned, f.loadedAligned, f.byHand, f.generated, f.merged, f.enhanced, f.toneMapped,
                   f.localContrast, f.mask, f.edited})
        out += b ? '1' : '0';
    return out;
}

/// Every fact set, as a project file with an aligned, merged and tone-mapped job would leave it,
/// aligned by hand afterwards.
projectStanding_t everything()
{
    projectStanding_t s;
    s.alignmentLoaded(true);
    s.handAlignmentDone(true);
    s.hdrImageLoaded(3);
    s.toneMappingPrepared(true);
    return s;
}

using operation_t = std::function<void(projectStanding_t &)>;
} // namespace

TEST(projectStanding, eachOperationSetsAndClearsItsOwnFactsAndKeepsTheRest)
{
    struct row_t {
        const char *name;
        bool fromEverything; ///< starts with every fact set, else with none
        operation_t operation;
        facts_t expected;
    };
    // aligned, loaded aligned, by hand, generated, merged, enhanced, tone mapped, local contrast, mask,
    // HDR image edited
    const std::vector<row_t> rows = {
        {"a fresh record holds nothing", false, [](projectStanding_t &) {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"every fact set", true, [](projectStanding_t &) {}, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
        {"reset", true, [](projectStanding_t &s) { s.reset(); }, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The planes stay: a later preparation makes only what no longer matches.
        {"photos changed", true, [](projectStanding_t &s) { s.photosChanged(); }, {1, 1, 0, 0, 0, 0, 0, 1, 1, 0}},
        {"auto aligned", false, [](projectStanding_t &s) { s.photosAutoAligned(); }, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The project file's word on its alignment outlives an undo in the dialog.
        {"alignment undone", true, [](projectStanding_t &s) { s.alignmentUndone(); }, {0, 1, 0, 1, 1, 0, 1, 1, 1, 1}},
        {"hand alignment accepted",
         false,
         [](projectStanding_t &s) { s.handAlignmentDone(true); },
         {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"hand alignment refused",
         true,
         [](projectStanding_t &s) { s.handAlignmentDone(false); },
         {0, 1, 0, 1, 1, 0, 1, 1, 1, 1}},
        {"project file aligned",
         false,
         [](projectStanding_t &s) { s.alignmentLoaded(true); },
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"project file not aligned",
         true,
         [](projectStanding_t &s) { s.alignmentLoaded(false); },
         {0, 0, 1, 1, 1, 0, 1, 1, 1, 1}},
        // A merge keeps a tone mapping the window prepared before; the window prepares it again.
        {"merged", false, [](projectStanding_t &s) { s.hdrImageMerged(); }, {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"merged after an enhancement",
         false,
         [](projectStanding_t &s) {
             s.photoEnhanced();
             s.hdrImageMerged();
         },
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"photo enhanced", true, [](projectStanding_t &s) { s.photoEnhanced(); }, {1, 1, 1, 0, 0, 1, 1, 1, 1, 0}},
        {"project file of one photo",
         false,
         [](projectStanding_t &s) { s.hdrImageLoaded(1); },
         {0, 0, 0, 1, 0, 1, 0, 0, 0, 1}},
        {"project file of two photos",
         false,
         [](projectStanding_t &s) { s.hdrImageLoaded(2); },
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
        {"HDR image dropped", true, [](projectStanding_t &s) { s.hdrImageDropped(); }, {1, 1, 1, 0, 0, 0, 0, 1, 1, 0}},
        {"HDR image outdated",
         true,
         [](projectStanding_t &s) { s.hdrImageOutdated(); },
         {1, 1, 1, 0, 1, 0, 1, 1, 1, 1}},
        {"planes dropped", true, [](projectStanding_t &s) { s.planesDropped(); }, {1, 1, 1, 1, 1, 0, 1, 0, 0, 1}},
        {"local contrast dropped",
         true,
         [](projectStanding_t &s) { s.localContrastDropped(); },
         {1, 1, 1, 1, 1, 0, 1, 0, 1, 1}},
        {"tone mapping prepared",
         false,
         [](projectStanding_t &s) { s.toneMappingPrepared(true); },
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
        {"tone mapping preparation failed",
         true,
         [](projectStanding_t &s) { s.toneMappingPrepared(false); },
         {1, 1, 1, 1, 1, 0, 0, 0, 0, 1}},
        // Options changed on a prepared tone mapping: the planes alone are made again.
        {"local contrast remade",
         false,
         [](projectStanding_t &s) {
             s.toneMappingPrepared(true);
             s.localContrastDropped();
             s.localContrastRemade();
         },
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
        {"local contrast remade without the mask",
         false,
         [](projectStanding_t &s) {
             s.planesDropped();
             s.localContrastRemade();
         },
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        // Edits on the HDR image live until a new image replaces it; a cancelled healing session
        // leaves what the image held before.
        {"HDR image edited",
         false,
         [](projectStanding_t &s) {
             s.hdrImageMerged();
             s.hdrImageEdited();
         },
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 1}},
        {"edits outlive an exposure change",
         false,
         [](projectStanding_t &s) {
             s.hdrImageMerged();
             s.hdrImageEdited();
             s.hdrImageOutdated();
         },
         {0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"a new merge has no edits",
         false,
         [](projectStanding_t &s) {
             s.hdrImageEdited();
             s.hdrImageMerged();
         },
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"strokes taken back on a merge",
         false,
         [](projectStanding_t &s) {
             s.hdrImageMerged();
             s.hdrImageEdited();
             s.hdrStrokesUndone(false);
         },
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}},
        {"strokes taken back on a loaded image",
         true,
         [](projectStanding_t &s) {
             s.hdrImageEdited();
             s.hdrStrokesUndone(true);
         },
         {1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
    };
    for (const row_t &r : rows) {
        SCOPED_TRACE(r.name);
        projectStanding_t s = r.fromEverything ? everything() : projectStanding_t();
        r.operation(s);
        EXPECT_EQ(text(factsOf(s)), text(r.expected));
        // No fact moves the road: only the road does.
        EXPECT_EQ(s.roadState(), roadState_t::empty);
    }
}

TEST(projectStanding, aCancelledEnhancementLeavesNoImageAndNoToneMapping)
{
    // The worker's order when a run is stopped during the enhancement.
    projectStanding_t s = everything();
    s.photoEnhanced();
    s.hdrImageDropped();
    EXPECT_FALSE(s.hdrGenerated() || s.hdrResult() || s.ldrEnhanced() || s.tmPrepared());
    EXPECT_TRUE(s.photosAligned());
}

TEST(projectStanding, theRoadStateIsKeptBesideTheFactsAndAProjectResetStartsBothOver)
{
    processingProject project;
    project.standing.roadCameTo(roadState_t::rendered);
    project.standing.alignmentLoaded(true);
    project.standing.hdrImageLoaded(3);
    project.standing.toneMappingPrepared(true);
    EXPECT_EQ(project.standing.roadState(), roadState_t::rendered);
    project.standing.localContrastDropped();
    EXPECT_EQ(project.standing.roadState(), roadState_t::rendered);

    project.cleanupProject();
    EXPECT_EQ(project.standing.roadState(), roadState_t::empty);
    EXPECT_EQ(text(factsOf(project.standing)), text({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
