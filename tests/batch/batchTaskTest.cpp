// Whether tasks share their settings: which fields count for which preset source and merge method.
#include "engine/batch/batchTask.h"
#include "tests/support/testSupport.h"

#include <functional>

namespace
{
using edit_t = std::function<void(batchTaskItemSettings_t &)>;
}

// Each row starts from two default tasks, gives both the shared edit and the second one a further
// edit, then compares them. Rows without a shared edit lean on the defaults, which choose the True
// HDR method and the settings file as source. Changing either default would change what those rows
// prove.
TEST(batchTask, tasksHaveSameSettingsTable)
{
    const struct {
        const char *what;
        edit_t base;  ///< applied to both tasks
        edit_t other; ///< applied to the second only
        // The expected answer: true when the second edit touches a field that does not count for
        // the shared source and method.
        bool same;
    } cases[] = {
        {"identical", nullptr, nullptr, true},
        {"AutoCrop", nullptr, [](batchTaskItemSettings_t &s) { s.AutoCrop = false; }, false},
        {"lens mode", nullptr, [](batchTaskItemSettings_t &s) { s.AutoLensCorrectionMode = 2; }, false},
        {"panorama", nullptr, [](batchTaskItemSettings_t &s) { s.PanoramaMode = true; }, false},
        {"denoise colours", nullptr, [](batchTaskItemSettings_t &s) { s.DenoiseColors = 3; }, false},
        {"auto clip", nullptr, [](batchTaskItemSettings_t &s) { s.ForceDisableAutoClip = true; }, false},
        {"halo", nullptr, [](batchTaskItemSettings_t &s) { s.LocalContrastOptions_HaloReduction = 1; }, false},
        {"contrast denoise, no tolerance", nullptr,
         [](batchTaskItemSettings_t &s) { s.LocalContrastOptions_DenoiseSoftness = 1e-12; }, false},
        {"SaveHDR never counts", nullptr, [](batchTaskItemSettings_t &s) { s.SaveHDR = true; }, true},
        // True HDR: its own fields count, Smart Merge's strength does not.
        {"True HDR, Smart Merge strength", nullptr, [](batchTaskItemSettings_t &s) { s.SmartMergeStrength = 4; }, true},
        {"True HDR, deghost", nullptr, [](batchTaskItemSettings_t &s) { s.Deghost = true; }, false},
        {"True HDR, deghost base", nullptr, [](batchTaskItemSettings_t &s) { s.DeghostBase = 2; }, false},
        {"True HDR, manual EV", nullptr, [](batchTaskItemSettings_t &s) { s.ManualEVoption = 1; }, false},
        {"True HDR, EV auto", nullptr, [](batchTaskItemSettings_t &s) { s.EVauto = true; }, false},
        {"True HDR, selectivity", nullptr, [](batchTaskItemSettings_t &s) { s.TrueHDRselectivity = 1; }, false},
        // Smart Merge: deghosting and EV choice do not count, strength and rejection do.
        {"Smart Merge, deghost", [](batchTaskItemSettings_t &s) { s.HdrMethod = 1; },
         [](batchTaskItemSettings_t &s) {
             // Three fields change at once and the answer must stay true, so counting just one of
             // them makes this row fail.
             s.Deghost = true;
             s.EVAEB = true;
             s.TrueHDRselectivity = 3;
         },
         true},
        {"Smart Merge, strength", [](batchTaskItemSettings_t &s) { s.HdrMethod = 1; },
         [](batchTaskItemSettings_t &s) { s.SmartMergeStrength = 2; }, false},
        {"Smart Merge, reject darkest", [](batchTaskItemSettings_t &s) { s.HdrMethod = 1; },
         [](batchTaskItemSettings_t &s) { s.Selectivity_LowReject = 1; }, false},
        {"Stack, strength", [](batchTaskItemSettings_t &s) { s.HdrMethod = 2; },
         [](batchTaskItemSettings_t &s) { s.SmartMergeStrength = 2; }, true},
        {"Stack, reject brightest", [](batchTaskItemSettings_t &s) { s.HdrMethod = 2; },
         [](batchTaskItemSettings_t &s) { s.Selectivity_HighReject = 3; }, false},
        {"unknown method compares no merge field", [](batchTaskItemSettings_t &s) { s.HdrMethod = 9; },
         [](batchTaskItemSettings_t &s) { s.Selectivity_HighReject = 3; }, true},
        {"different method", nullptr, [](batchTaskItemSettings_t &s) { s.HdrMethod = 2; }, false},
        // Tone-mapping source: only the chosen one counts; strings compare with case.
        {"settings file", nullptr, [](batchTaskItemSettings_t &s) { s.SettingsFn = "/a.lmsx"; }, false},
        {"settings file, unused preset", nullptr, [](batchTaskItemSettings_t &s) { s.PresetName = "x"; }, true},
        {"preset",
         [](batchTaskItemSettings_t &s) {
             // Code 1 makes the preset name count. "Mine" and "mine" differ in case alone, so a
             // comparison that ignored case would wrongly answer true.
             s.UsePreset = 1;
             s.PresetName = "Mine";
         },
         [](batchTaskItemSettings_t &s) { s.PresetName = "mine"; }, false},
        {"preset, unused file", [](batchTaskItemSettings_t &s) { s.UsePreset = 1; },
         [](batchTaskItemSettings_t &s) { s.SettingsFn = "/b.lmsx"; }, true},
        {"series order",
         [](batchTaskItemSettings_t &s) {
             // Code 2 makes the series count. Both tasks hold the same two names, so a comparison
             // as sets would miss the difference in order.
             s.UsePreset = 2;
             s.PresetSeries = QStringList{"A", "B"};
         },
         [](batchTaskItemSettings_t &s) {
             s.PresetSeries = QStringList{"B", "A"};
         },
         false},
        {"series length",
         [](batchTaskItemSettings_t &s) {
             // The second task ends with "A", "A" against "A". The common part matches and so do
             // the distinct names, so the lengths must be compared too.
             s.UsePreset = 2;
             s.PresetSeries = QStringList{"A"};
         },
         [](batchTaskItemSettings_t &s) { s.PresetSeries.append("A"); }, false},
        {"series, other code",
         [](batchTaskItemSettings_t &s) {
             // Code 5 is none of the sources used above. The series are equal and the names
             // differ, and the tasks still count as the same.
             s.UsePreset = 5;
             s.PresetSeries = QStringList{"A"};
         },
         [](batchTaskItemSettings_t &s) { s.PresetName = "B"; }, true},
        {"source", nullptr, [](batchTaskItemSettings_t &s) { s.UsePreset = 1; }, false},
    };
    for (const auto &c : cases) {
        // Fresh records for each row, so that no edit leaks into the next one.
        batchTaskItemSettings_t first, second;
        // A row's nullptr becomes an empty std::function, and calling one throws, so both edits
        // are tested first.
        if (c.base) {
            c.base(first);
            c.base(second);
        }
        if (c.other)
            c.other(second);
        EXPECT_EQ(tasksHaveSameSettings({&first, &second}), c.same) << c.what;
        // The first task is the reference for every later one.
        batchTaskItemSettings_t third = first;
        // The third task equals the first and stands in the middle, so a differing row has its
        // difference at the last position. Stopping after the first pair would answer true there.
        EXPECT_EQ(tasksHaveSameSettings({&first, &third, &second}), c.same) << c.what;
    }
}

// Covers the lists too short to differ, the task data outside the settings, and the independence
// of a copied record.
TEST(batchTask, shortListsAndOtherTaskData)
{
    // An empty list counts as alike, so callers need no special case for an empty selection.
    EXPECT_TRUE(tasksHaveSameSettings({}));
    batchTaskItemSettings_t one;
    one.HdrMethod = 2;
    // One task has nothing to be compared with, whatever method it holds.
    EXPECT_TRUE(tasksHaveSameSettings({&one}));

    // Photos, names and calibration frames live beside the settings and never count.
    batchTask_t a, b;
    // Name, dark frame and photo list all differ here, while the settings of both tasks keep their
    // defaults.
    a.name = "a";
    b.name = "b";
    b.darkFrame = "/dark.nef";
    batchTaskItemCore_t core;
    core.path = "/p.jpg";
    b.coreList = {core};
    EXPECT_TRUE(tasksHaveSameSettings({&a.settings, &b.settings}));
    EXPECT_EQ(b.photoPaths(), QStringList{"/p.jpg"});

    // A copy is deep: the copy's list and strings are its own.
    batchTaskItemSettings_t original;
    original.PresetSeries = QStringList{"A"};
    batchTaskItemSettings_t copy = original;
    // Qt lists share their data until one is written to. The append must detach the copy and leave
    // the original with its single entry.
    copy.PresetSeries.append("B");
    EXPECT_EQ(original.PresetSeries, QStringList{"A"});
}
