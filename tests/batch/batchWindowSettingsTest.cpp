// The batch window's settings panel and its options: which controls a state enables, the two-way
// mapping between the panel and the selected tasks, and the options that a show reads from the
// settings store and a close writes back.
#include "tests/batch/batchWindowFixture.h"

#include "engine/batch/addTasksWorker.h"
#include "engine/core/processGlobals.h"
#include "engine/core/workerThreads.h"
#include "engine/platform/registrySettings.h"
#include "gui/hdr/EVselection.h"
#include "gui/hdr/genHDR_denoise.h"
#include "gui/hdr/genHDR_selectivity.h"
#include "gui/hdr/genHDR_smartMergeOptions.h"
#include "gui/output/exifOpts.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/ui/myQComboBox.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"

#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>

namespace
{
// The overloads let one macro print fields of different types. A string literal must not be
// passed, since a pointer converts to bool before it converts to QString.
QString text(bool v)
{
    return v ? "true" : "false";
}
QString text(int v)
{
    return QString::number(v);
}
// Six significant digits hide rounding noise, so 0.55 prints as 0.55. Two values that differ
// beyond that print alike.
QString text(double v)
{
    return QString::number(v, 'g', 6);
}
// The quotes make an empty string visible as "" in a mismatch.
QString text(const QString &v)
{
    return '"' + v + '"';
}
// {"Zed", "People/Portrait"} prints as [Zed|People/Portrait]. An empty list and a list of one
// empty string both print as [].
QString text(const QStringList &v)
{
    return '[' + v.join('|') + ']';
}
// The value is printed as a number, so 7 gives "7" and not a control character.
QString text(uint8_t v)
{
    return QString::number(v);
}

/// Every field of the record as "name=value" lines, so that a mismatch names its field.
std::string fieldsOf(const batchTaskItemSettings_t &t)
{
// The label and the value come from the same token, so they cannot drift apart. A field added to
// the record needs a line below, or the comparisons will not notice it.
#define FIELD(name) QString(#name "=") + text(t.name)
    return QStringList{FIELD(AutoCrop),
                       FIELD(AutoAlign),
                       FIELD(AutoLensCorrection),
                       FIELD(Defringe),
                       FIELD(AutoLensCorrectionMode),
                       FIELD(PanoramaMode),
                       FIELD(HdrMethod),
                       FIELD(TrueHDRselectivity),
                       FIELD(Selectivity_HighReject),
                       FIELD(Selectivity_LowReject),
                       FIELD(ManualEVoption),
                       FIELD(EVAEB),
                       FIELD(EVauto),
                       FIELD(SmartMergeStrength),
                       FIELD(Deghost),
                       FIELD(DeghostStrength),
                       FIELD(DeghostSmoothness),
                       FIELD(DeghostRepairOverUnder),
                       FIELD(DeghostBase),
                       FIELD(UsePreset),
                       FIELD(ForceDisableAutoClip),
                       FIELD(SettingsFn),
                       FIELD(PresetName),
                       FIELD(PresetSeries),
                       FIELD(Denoise),
                       FIELD(DenoiseStrength),
                       FIELD(DenoiseSoftness),
                       FIELD(DenoiseColors),
                       FIELD(LocalContrastOptions_HaloReduction),
                       FIELD(LocalContrastOptions_DenoiseStrength),
                       FIELD(LocalContrastOptions_DenoiseSoftness)}
        .join('\n')
        .toStdString();
#undef FIELD
}

/// "key=value" lines.
std::string lines(const QMap<QString, QString> &map)
{
    // QMap iterates in key order, so two maps with the same content give the same text however
    // they were filled.
    QStringList list;
    for (auto it = map.begin(); it != map.end(); ++it)
        list << it.key() + '=' + it.value();
    return list.join('\n').toStdString();
}

/// The settings file's keys and values as text; rectangles as their coordinates.
QMap<QString, QString> registryContent()
{
    QSettings file(registryFilePath(), QSettings::IniFormat);
    QMap<QString, QString> map;
    for (const QString &key : file.allKeys()) {
        const QVariant v = file.value(key);
        // A rectangle has no string conversion in QVariant and would come out empty. Here a 300 by
        // 200 rectangle at 10, 20 becomes "10,20 300x200".
        if (v.type() == QVariant::Rect) {
            const QRect r = v.toRect();
            map.insert(key, QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        } else {
            map.insert(key, v.toString());
        }
    }
    return map;
}
} // namespace

// Adds two preset files and one separate settings file to the fixture, and helpers that select
// tasks and tick presets the way a user would, so that the window's own handlers run.
class batchWindowSettingsTest : public batchWindowTest
{
  protected:
    // The base comes first because it creates the root folder and the store used below. A failed
    // ASSERT here makes the test framework skip the test body.
    void SetUp() override
    {
        batchWindowTest::SetUp();
        store->userFolder = root + "/user";
        // The files stay empty, since these tests need them to exist and not to hold settings. A
        // preset's row name is its path below the presets folder without the extension, hence
        // "People/Portrait".
        for (const QString &file : {store->userFolder + "/presets/Zed.lmsx",
                                    store->userFolder + "/presets/People/Portrait.lmsx", root + "/custom.lmsx"}) {
            // Opening a file for writing does not create its folder, so the folder is made first.
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }

    /// A window with its preset rows ("Zed", then "People/Portrait") and tasks of the given photos.
    batch *windowWithTasks(const QList<QStringList> &photosOfTasks, const QList<int> &subImages = {})
    {
        // Each call replaces the window, so pointers into an earlier one become invalid.
        makeWindow();
        // Fills the rows here because many tests never show the window.
        window->fillPresetList();
        for (int i = 0; i < photosOfTasks.size(); ++i) {
            QStringList paths;
            for (const QString &name : photosOfTasks.at(i))
                paths << root + "/" + name;
            // The name follows the position: 0 gives "A", 2 gives "C". A sub-image list shorter
            // than the task list leaves the remaining tasks at 1, as with the empty default.
            batchTaskItem *item = window->insertNewTask(window->taskItems.size(), records(paths, subImages.value(i, 1)),
                                                        QString(1, 'A' + i));
            listContainer::setItemSelected(item, false);
        }
        return window.get();
    }

    /// Selects the tasks at these positions as clicks do (the first plain, the others with Ctrl).
    void clickSelect(const QList<int> &positions)
    {
        // With no positions the container still gets a call, with -1 in place of a task id, so
        // this case takes the same route as the others.
        if (positions.isEmpty()) {
            window->taskContainer->selectItemWith(-1, Qt::NoModifier);
            return;
        }
        // Callers give positions but the container works with ids, so each one is looked up. The
        // plain first click replaces the selection and the Ctrl clicks extend it, which makes the
        // first position the task whose settings are displayed.
        for (int i = 0; i < positions.size(); ++i)
            window->taskContainer->selectItemWith(window->taskItems.at(positions.at(i))->id,
                                                  i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }

    /// A user's change that leaves the panel as it was: two clicks on a check box.
    void touchPanel()
    {
        // The first click changes the box and the second restores it. Each one writes the whole
        // panel into the selected tasks, so a stored value the panel could not show is replaced by
        // what it shows instead.
        window->forceNoClipCheck->click();
        window->forceNoClipCheck->click();
    }

    // The name is read from the user role of the first column, and the position in the result is
    // the model's row.
    QStringList presetRowNames() const
    {
        QStringList names;
        for (int r = 0; r < window->presetModel->rowCount(); ++r)
            names << window->presetModel->item(r, 0)->data(Qt::UserRole).toString();
        return names;
    }
    void checkPreset(const QString &name, bool checked)
    {
        // A name without a row gives -1, for which the model has no item, so the check must stop
        // before the item is used.
        const int row = presetRowNames().indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        window->presetModel->item(row, 0)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    // The result is in row order, not in the order of ticking, just as a task's series is.
    QStringList checkedPresets() const
    {
        QStringList names;
        for (int r = 0; r < window->presetModel->rowCount(); ++r)
            if (window->presetModel->item(r, 0)->checkState() == Qt::Checked)
                names << window->presetModel->item(r, 0)->data(Qt::UserRole).toString();
        return names;
    }
};

// Builds a new window per row, brings it into the row's state and calls setControlsEnabled, then
// compares each group of controls with its expected column.
TEST_F(batchWindowSettingsTest, enablingRules)
{
    // Crop is enabled by lens correction, or by alignment that is both checked and shown. With one
    // photo the alignment box is hidden, so checking it leaves crop at 0. With two photos it is
    // shown and crop becomes 1, even in the last row, where the runner has disabled the controls.
    const struct {
        const char *what;
        int tasks, photos;
        QList<int> selected;
        // The inputs: whether the second task is made to differ, the argument of
        // setControlsEnabled, the lens correction and alignment boxes, whether tasks are being
        // added, and whether a job runs.
        bool differ, en, lens, align, adding, job;
        // Expected: the list controls, the hint and "Save", "Run all" and its neighbours, "Run
        // selected", the three settings groups, "Close", "Crop automatically", the message.
        bool list, hint, runAll, runSelected, edit, close, crop, message;
    } cases[] = {
        {"empty list", 0, 1, {}, false, true, false, false, false, false, 1, 0, 0, 0, 0, 1, 0, 0},
        {"one task selected", 1, 1, {0}, false, true, false, false, false, false, 1, 1, 1, 1, 1, 1, 0, 0},
        {"tasks, none selected", 2, 1, {}, false, true, false, false, false, false, 1, 1, 1, 0, 0, 1, 0, 0},
        {"two alike selected", 3, 1, {0, 1}, false, true, false, false, false, false, 1, 1, 1, 1, 1, 1, 0, 0},
        {"two differing selected", 3, 1, {0, 1}, true, true, false, false, false, false, 1, 1, 1, 1, 0, 1, 0, 1},
        {"disabled by the runner", 3, 1, {0, 1}, true, false, false, false, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"tasks being added", 1, 1, {0}, false, true, false, false, true, false, 1, 1, 1, 1, 1, 0, 0, 0},
        {"a job running", 1, 1, {0}, false, true, false, false, false, true, 1, 1, 1, 1, 1, 0, 0, 0},
        {"alignment checked but hidden", 1, 1, {0}, false, true, false, true, false, false, 1, 1, 1, 1, 1, 1, 0, 0},
        {"alignment checked and shown", 1, 2, {0}, false, true, false, true, false, false, 1, 1, 1, 1, 1, 1, 1, 0},
        {"lens correction checked", 1, 1, {0}, false, true, true, false, false, false, 1, 1, 1, 1, 1, 1, 1, 0},
        {"crop follows even when disabled", 1, 2, {0}, false, false, false, true, false, false, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        QList<QStringList> tasks;
        // The names run "t0_0.jpg", "t0_1.jpg" and so on. No such files are created.
        for (int t = 0; t < c.tasks; ++t) {
            QStringList photos;
            for (int p = 0; p < c.photos; ++p)
                photos << QString("t%1_%2.jpg").arg(t).arg(p);
            tasks << photos;
        }
        windowWithTasks(tasks);
        // Negating the first task's value guarantees a difference whatever the default is.
        if (c.differ)
            window->taskItems.at(1)->settings.Defringe = !window->taskItems.at(0)->settings.Defringe;
        clickSelect(c.selected);
        // The boxes are set after the selection, because showing a task fills the panel from its
        // settings and would overwrite them.
        window->lensCorrectionCheck->setChecked(c.lens);
        window->alignmentCheck->setChecked(c.align);
        // The worker is never started. Its address alone tells the window that tasks are being
        // added.
        addTasksWorker worker(project.get(), {}, false, taskGroupingOptions_t());
        window->tasksWorker = c.adding ? &worker : nullptr;
        window->jobRunning = c.job;
        window->setControlsEnabled(c.en);

        // These controls depend on the argument alone: a running job or tasks being added leave
        // them enabled.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 window->loadRawGroup, window->loadHdrGroup, window->optionsTabs, window->generateThumbnailsCheck,
                 window->taskListGroup, window->loadButton, window->autoCreateButton, window->addTaskButton,
                 window->taskScrollArea})
            EXPECT_EQ(w->isEnabled(), c.list) << c.what << ": " << w->metaObject()->className();
        EXPECT_EQ(window->destinationGroup->isEnabled(), c.list) << c.what;
        // The hint and "Save" also need at least one task, so the empty list gives 0 although the
        // controls are enabled.
        EXPECT_EQ(window->taskHintLabel->isEnabled(), c.hint) << c.what;
        EXPECT_EQ(window->saveButton->isEnabled(), c.hint) << c.what;
        for (QWidget *w :
             std::initializer_list<QWidget *>{window->shutdownCheck, window->skipExistingCheck, window->runAllButton})
            EXPECT_EQ(w->isEnabled(), c.runAll) << c.what;
        // Running the selection needs a selected task, but not equal settings: two differing tasks
        // still give 1 here.
        EXPECT_EQ(window->runSelectedButton->isEnabled(), c.runSelected) << c.what;
        // The settings groups need a selection whose tasks are alike, since a change in them goes
        // to all selected tasks at once.
        for (QWidget *w :
             std::initializer_list<QWidget *>{window->hdrOptions, window->preprocessingGroup, window->toneMappingGroup})
            EXPECT_EQ(w->isEnabled(), c.edit) << c.what;
        // Closing needs enabled controls, no tasks being added and no job. The last two each give
        // 0 in a row where the argument is true.
        EXPECT_EQ(window->closeButton->isEnabled(), c.close) << c.what;
        // Its own state: the disabled group around it does not count.
        EXPECT_EQ(window->autoCropCheck->isEnabledTo(window->preprocessingGroup), c.crop) << c.what;
        // The window is never shown, so isVisible would be false for every child. isHidden reports
        // the widget's own state.
        EXPECT_EQ(!window->multiSelectionLabel->isHidden(), c.message) << c.what;
        EXPECT_EQ(!window->applyMultiButton->isHidden(), c.message) << c.what;
        // The tasks at positions 0 and 1 are selected, so the count is 2 and the task displayed is
        // the first one clicked, "A".
        if (c.message)
            EXPECT_EQ(window->multiSelectionLabel->text(),
                      "The settings of the <b>2</b> selected tasks are not the same. The above settings are "
                      "displayed for \"<b>A</b>\".");
        EXPECT_EQ(window->taskCountLabel->isHidden(), c.tasks == 0) << c.what;
        // With one task of two photos the label reads 1 and 2, so the photos are counted over all
        // tasks.
        if (c.tasks > 0)
            EXPECT_EQ(
                window->taskCountLabel->text(),
                QString("Number of tasks: <b>%1</b>, number of photos: <b>%2</b>").arg(c.tasks).arg(c.tasks * c.photos))
                << c.what;
        // The worker ends with this pass of the loop while the window lives on until the next one
        // replaces it, so the pointer is cleared first.
        window->tasksWorker = nullptr;
    }
}

// Sends a full record through the panel and back: it is stored in one task, shown by selecting it,
// and applied to two. Comparing all fields as text catches a control that is not filled, not read,
// or mapped to another value.
TEST_F(batchWindowSettingsTest, aTaskShownAndAppliedBack)
{
    // Every field away from its default, each a value the panel can show.
    batchTaskItemSettings_t unusual;
    unusual.AutoCrop = false;
    unusual.AutoAlign = true;
    unusual.AutoLensCorrection = true;
    unusual.Defringe = true;
    unusual.AutoLensCorrectionMode = 3;
    unusual.PanoramaMode = true;
    // The method is Smart Merge, yet the True HDR fields are set as well. They must survive the
    // round trip although this method does not use them.
    unusual.HdrMethod = 1;
    unusual.TrueHDRselectivity = 3;
    unusual.Selectivity_HighReject = 2;
    unusual.Selectivity_LowReject = 1;
    // Must be 0 for EVAEB to come back as true, because a manual step leaves no source button
    // checked.
    unusual.ManualEVoption = 0;
    unusual.EVAEB = true;
    unusual.SmartMergeStrength = 4;
    unusual.Deghost = true;
    unusual.DeghostStrength = 7;
    unusual.DeghostSmoothness = 2;
    unusual.DeghostRepairOverUnder = true;
    unusual.DeghostBase = 3;
    unusual.UsePreset = 2;
    unusual.ForceDisableAutoClip = true;
    // The file has to exist. The panel empties the field for a missing one, and the path would
    // come back as "".
    unusual.SettingsFn = root + "/custom.lmsx";
    // Applying writes the first checked row as the name, so another name would not come back with
    // this series.
    unusual.PresetName = "Zed";
    // Applying collects the checked rows in model order, so the series must be stored in that
    // order to return unchanged.
    unusual.PresetSeries = QStringList{"Zed", "People/Portrait"};
    unusual.Denoise = true;
    unusual.DenoiseStrength = 5;
    unusual.DenoiseSoftness = 6;
    unusual.DenoiseColors = 7;
    unusual.LocalContrastOptions_HaloReduction = 1;
    unusual.LocalContrastOptions_DenoiseStrength = 0.55;
    unusual.LocalContrastOptions_DenoiseSoftness = 0.35;

    // Two photos per task keep the alignment and merge controls in use. A single photo would hide
    // them.
    windowWithTasks({{"a1.jpg", "a2.jpg"}, {"b1.jpg", "b2.jpg"}, {"c1.jpg", "c2.jpg"}});
    // The series above relies on this row order.
    ASSERT_LT(presetRowNames().indexOf("Zed"), presetRowNames().indexOf("People/Portrait"));
    // Written straight into the task. The panel learns of it when the selection below shows the
    // task.
    window->taskItems.at(0)->settings = unusual;
    const batchTaskItemSettings_t untouched = window->taskItems.at(2)->settings;
    // The first task now differs from the second, so the window shows the first one's settings and
    // locks the groups until they are applied.
    clickSelect({0, 1});
    EXPECT_TRUE(messages.isEmpty()) << "showing a task with lens correction raised the warning";
    EXPECT_FALSE(window->applyMultiButton->isHidden());
    EXPECT_FALSE(window->toneMappingGroup->isEnabled());
    EXPECT_EQ(checkedPresets(), QStringList({"Zed", "People/Portrait"}));
    // The group is disabled at this point, so the combo is asked for its state relative to that
    // group.
    EXPECT_TRUE(window->lensModeCombo->isEnabledTo(window->preprocessingGroup));
    // Writes the panel into both selected tasks, including the one it was filled from. That is why
    // the shown task is compared too.
    window->applyMultiButton->click();
    EXPECT_EQ(fieldsOf(window->taskItems.at(1)->settings), fieldsOf(unusual)) << "the second task took the panel";
    EXPECT_EQ(fieldsOf(window->taskItems.at(0)->settings), fieldsOf(unusual)) << "the shown task came back unchanged";
    EXPECT_EQ(fieldsOf(window->taskItems.at(2)->settings), fieldsOf(untouched)) << "an unselected task changed";
    // After applying, the two tasks are alike, so the message goes and the groups unlock.
    EXPECT_TRUE(window->applyMultiButton->isHidden());
    EXPECT_TRUE(window->multiSelectionLabel->isHidden());
    EXPECT_TRUE(window->toneMappingGroup->isEnabled());

    // The manual EV step and the automatic source.
    window->taskItems.at(2)->settings.ManualEVoption = 6;
    // This contradicts the manual step 6 stored with it. The step wins when shown, and the next
    // change writes the source flag back as false.
    window->taskItems.at(2)->settings.EVAEB = true;
    clickSelect({2});
    EXPECT_EQ(window->hdrOptions->evSelection->stepCombo->currentIndex(), 6);
    touchPanel();
    EXPECT_EQ(window->taskItems.at(2)->settings.ManualEVoption, 6);
    EXPECT_FALSE(window->taskItems.at(2)->settings.EVAEB) << "a manual step leaves no source button checked";
}

// Each row stores a setting, shows the task, then touches the panel so that it is written back.
// The checks look at the controls and at what the task holds afterwards.
TEST_F(batchWindowSettingsTest, edgeCasesOfShowingATask)
{
    // Nothing creates this file.
    const QString gone = root + "/gone.lmsx";
    const struct {
        const char *what;
        QStringList photos;
        int subImages;
        std::function<void(batchTaskItemSettings_t &)> stored;
        std::function<void(batch *, const batchTaskItemSettings_t &)> check;
    } cases[] = {
        {"a method of a newer list shows True HDR and applies 0",
         {"a.jpg", "b.jpg"},
         1,
         [](batchTaskItemSettings_t &t) { t.HdrMethod = 5; },
         [](batch *w, const batchTaskItemSettings_t &t) {
             // Method 5 has no item in the list, so the first one is shown, and the write-back
             // replaces the stored 5 with its index.
             EXPECT_EQ(w->hdrOptions->methodCombo->currentIndex(), 0);
             EXPECT_EQ(t.HdrMethod, 0);
         }},
        {"a deleted settings file empties the field and applies \"\"",
         {"a.jpg", "b.jpg"},
         1,
         [gone](batchTaskItemSettings_t &t) {
             // Code 0 makes the settings file the source, so the missing path matters in this row.
             t.UsePreset = 0;
             t.SettingsFn = gone;
         },
         [](batch *w, const batchTaskItemSettings_t &t) {
             EXPECT_TRUE(w->customRadio->isChecked());
             EXPECT_TRUE(w->settingsFileEdit->lineEdit->text().isEmpty());
             // The source stays a settings file even though the path is gone, so its field stays
             // usable and the preset tree stays locked.
             EXPECT_TRUE(w->settingsFileEdit->isEnabled());
             EXPECT_FALSE(w->presetTree->isEnabled());
             EXPECT_EQ(t.UsePreset, 0);
             EXPECT_EQ(t.SettingsFn, "");
         }},
        {"presets chosen with none checked apply a series of none",
         {"a.jpg", "b.jpg"},
         1,
         [](batchTaskItemSettings_t &t) {
             // With no row checked the source must remain 2. Falling back to 1 would mean a single
             // preset without a name.
             t.UsePreset = 2;
             t.PresetSeries.clear();
         },
         [](batch *w, const batchTaskItemSettings_t &t) {
             EXPECT_TRUE(w->presetsRadio->isChecked());
             EXPECT_EQ(t.UsePreset, 2);
             EXPECT_EQ(t.PresetName, "");
             EXPECT_EQ(t.PresetSeries, QStringList());
         }},
        {"one preset by name checks only its row",
         {"a.jpg", "b.jpg"},
         1,
         [](batchTaskItemSettings_t &t) {
             // For code 1 the name decides which row is checked. The stale series naming "Zed" is
             // overwritten with the one checked row.
             t.UsePreset = 1;
             t.PresetName = "People/Portrait";
             t.PresetSeries = QStringList{"Zed"}; // ignored for a single preset
         },
         [](batch *w, const batchTaskItemSettings_t &t) {
             EXPECT_EQ(w->presetsRadio->text(), "Presets (1 selected):");
             EXPECT_EQ(t.UsePreset, 1);
             EXPECT_EQ(t.PresetName, "People/Portrait");
             EXPECT_EQ(t.PresetSeries, QStringList{"People/Portrait"});
         }},
        {"indices no list has show the first or default item",
         {"a.jpg", "b.jpg"},
         1,
         [](batchTaskItemSettings_t &t) {
             // None of these four values matches an item: 9 and 99 lie beyond their lists, -1
             // before the first entry, and 0 is no lens mode.
             t.TrueHDRselectivity = 9;
             t.DeghostBase = -1;
             t.ManualEVoption = 99;
             t.AutoLensCorrectionMode = 0;
         },
         [](batch *w, const batchTaskItemSettings_t &t) {
             // The lens mode is kept as the item's data, not as its index, and its default is 5.
             // The other three fall back to index 0.
             EXPECT_EQ(w->lensModeCombo->currentData().toInt(), 5);
             EXPECT_EQ(t.TrueHDRselectivity, 0);
             EXPECT_EQ(t.DeghostBase, 0);
             EXPECT_EQ(t.ManualEVoption, 0);
             EXPECT_EQ(t.AutoLensCorrectionMode, 5);
         }},
        {"a single OpenEXR hides the preprocessing and the merge controls",
         {"a.exr"},
         1,
         [](batchTaskItemSettings_t &) {},
         [](batch *w, const batchTaskItemSettings_t &) {
             // The list mixes widget types, so a failure prints the class name to tell them apart.
             for (QWidget *c :
                  std::initializer_list<QWidget *>{w->alignmentCheck, w->defringeCheck, w->lensCorrectionCheck,
                                                   w->lensModeCombo, w->autoCropCheck, w->hdrOptions->methodCombo})
                 EXPECT_TRUE(c->isHidden()) << c->metaObject()->className();
             EXPECT_TRUE(w->hdrOptions->singlePhotoMode);
         }},
        {"a single Radiance file too",
         {"a.hdr"},
         1,
         [](batchTaskItemSettings_t &) {},
         [](batch *w, const batchTaskItemSettings_t &) {
             EXPECT_TRUE(w->lensCorrectionCheck->isHidden());
             EXPECT_TRUE(w->autoCropCheck->isHidden());
         }},
        {"a single JPEG keeps lens correction and crop but not alignment",
         {"a.jpg"},
         1,
         [](batchTaskItemSettings_t &) {},
         [](batch *w, const batchTaskItemSettings_t &) {
             EXPECT_TRUE(w->alignmentCheck->isHidden());
             EXPECT_FALSE(w->lensCorrectionCheck->isHidden());
             EXPECT_FALSE(w->defringeCheck->isHidden());
             EXPECT_FALSE(w->autoCropCheck->isHidden());
             EXPECT_TRUE(w->hdrOptions->singlePhotoMode);
         }},
        {"a multi-image RAW file is a bracket",
         {"a.cr2"},
         3,
         [](batchTaskItemSettings_t &) {},
         [](batch *w, const batchTaskItemSettings_t &) {
             // One file with three sub-images counts as three exposures, so the controls for
             // merging and aligning stay.
             EXPECT_FALSE(w->alignmentCheck->isHidden());
             EXPECT_FALSE(w->hdrOptions->singlePhotoMode);
             EXPECT_FALSE(w->hdrOptions->methodCombo->isHidden());
         }},
    };
    for (const auto &c : cases) {
        windowWithTasks({c.photos}, {c.subImages});
        // The edit goes in before the click, because selecting the task is what loads its settings
        // into the panel.
        c.stored(window->taskItems.first()->settings);
        clickSelect({0});
        touchPanel();
        // The check functions do not know their row, so the trace adds its name to any failure
        // inside them.
        SCOPED_TRACE(c.what);
        c.check(window.get(), window->taskItems.first()->settings);
    }
}

// Changes controls one by one with two of three tasks selected, and checks that both take each
// value while the one between them stays as it was.
TEST_F(batchWindowSettingsTest, panelChangesReachEverySelectedTask)
{
    windowWithTasks({{"a1.jpg", "a2.jpg"}, {"b1.jpg", "b2.jpg"}, {"c1.jpg", "c2.jpg"}});
    // Real mouse clicks below need a window that is laid out and exposed, so it is shown first.
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The selection has a gap, so writing to a range of tasks instead of the selected ones would
    // be noticed.
    clickSelect({0, 2});
    const batchTaskItemSettings_t before = window->taskItems.at(1)->settings;
    // The tasks still have equal settings, so the groups are unlocked and the click reaches the
    // box.
    QTest::mouseClick(window->defringeCheck, Qt::LeftButton);
    window->hdrOptions->ghostGroup->setChecked(true);
    window->hdrOptions->ghostStrength->setValue(8);
    window->hdrOptions->methodCombo->setCurrentIndex(2);
    window->localContrastOptions->strengthSlider->setValue(0.75);
    // The series takes the model's order, whatever order the boxes were ticked in.
    checkPreset("People/Portrait", true);
    // Ticked second but placed first in the model, so the series becomes "Zed", "People/Portrait"
    // and the name becomes "Zed".
    checkPreset("Zed", true);
    for (int i : {0, 2}) {
        const batchTaskItemSettings_t &t = window->taskItems.at(i)->settings;
        SCOPED_TRACE(i);
        EXPECT_TRUE(t.Defringe);
        EXPECT_TRUE(t.Deghost);
        EXPECT_EQ(t.DeghostStrength, 8);
        EXPECT_EQ(t.HdrMethod, 2);
        EXPECT_DOUBLE_EQ(t.LocalContrastOptions_DenoiseStrength, 0.75);
        EXPECT_EQ(t.UsePreset, 2);
        EXPECT_EQ(t.PresetName, "Zed");
        EXPECT_EQ(t.PresetSeries, QStringList({"Zed", "People/Portrait"}));
    }
    EXPECT_EQ(fieldsOf(window->taskItems.at(1)->settings), fieldsOf(before)) << "an unselected task changed";

    // One checked row is left, so the source drops from 2 to 1 and the remaining row becomes the
    // name.
    checkPreset("Zed", false);
    EXPECT_EQ(window->taskItems.at(0)->settings.UsePreset, 1);
    EXPECT_EQ(window->taskItems.at(0)->settings.PresetName, "People/Portrait");
    // With no row left the source returns to 2 with an empty series, so 1 stands for exactly one
    // checked preset.
    window->uncheckAllButton->click();
    EXPECT_EQ(checkedPresets(), QStringList());
    EXPECT_EQ(window->taskItems.at(2)->settings.UsePreset, 2);
    EXPECT_EQ(window->taskItems.at(2)->settings.PresetSeries, QStringList());

    // Choosing the file source swaps the enabled halves: the path field opens and the preset tree
    // locks.
    QTest::mouseClick(window->customRadio, Qt::LeftButton);
    EXPECT_TRUE(window->settingsFileEdit->isEnabled());
    EXPECT_FALSE(window->presetTree->isEnabled());
    window->settingsFileEdit->setPath(root + "/custom.lmsx", false, false);
    EXPECT_EQ(window->taskItems.at(0)->settings.UsePreset, 0);
    EXPECT_EQ(window->taskItems.at(2)->settings.SettingsFn, root + "/custom.lmsx");
    // None of these changes may raise a message box. The lens correction warning belongs to its
    // own check box.
    EXPECT_TRUE(messages.isEmpty());
}

// The warning belongs to a user switching lens correction on. Showing a task that has it, or
// switching it off, must stay quiet.
TEST_F(batchWindowSettingsTest, lensWarningUntilTheUserSaysEnough)
{
    windowWithTasks({{"a1.jpg", "a2.jpg"}});
    // Stored directly, so selecting the task checks the box without a user's click.
    window->taskItems.first()->settings.AutoLensCorrection = true;
    clickSelect({0});
    EXPECT_TRUE(messages.isEmpty()) << "showing a task warned";
    EXPECT_TRUE(window->lensModeCombo->isEnabled());
    // The box was checked by the selection, so this click switches it off and also locks the lens
    // mode.
    window->lensCorrectionCheck->click();
    EXPECT_FALSE(window->lensModeCombo->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << "switching off warned";
    // The first real switch to on, hence exactly one message. ASSERT guards the first() calls that
    // follow.
    window->lensCorrectionCheck->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().id, "{3097498F-89DF-4191-8798-0C568FE5BB76}");
    EXPECT_TRUE(messages.first().text.contains("Before using the automatic option"))
        << messages.first().text.toStdString();
    EXPECT_TRUE(window->lensModeCombo->isEnabled());
    // "Don't show again" ticked once.
    openRegistryKey()->setValue("Dialog/{3097498F-89DF-4191-8798-0C568FE5BB76}", false);
    // Off and on again, which would bring a second message if the stored answer were not honoured.
    window->lensCorrectionCheck->click();
    window->lensCorrectionCheck->click();
    EXPECT_EQ(messages.size(), 1);
    // Suppressing the message must not suppress the change: the task still gets lens correction.
    EXPECT_TRUE(window->taskItems.first()->settings.AutoLensCorrection);
}

// Goes through combinations of the three outputs in one window. It checks which option panels the
// result format shows, and that the last output left cannot be switched off by choosing its first
// item.
TEST_F(batchWindowSettingsTest, formatPanelsAndTheLastOutputLeft)
{
    makeWindow();
    const struct {
        // These are the items' data values, found with findData, and not their positions. Nothing
        // is saved for format 21, project 0 and HDR -1. So with 21, 0, 0 the HDR file is the last
        // output left, and its "Do not save" item is disabled.
        int format, project, hdr;
        bool tiff, jpeg, jpegRow, j2kRow, jxlRow, heicRow, panels;
        bool formatNone, projectNone, hdrNone; // the "Do not save" items enabled
    } cases[] = {
        {0, 0, -1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1},  {1, 0, -1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1},
        {3, 1, -1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1},  {5, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1},
        {6, 2, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1},   {21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {21, 1, -1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1},
    };
    for (const auto &c : cases) {
        // The order avoids a moment without any output. In the last row project 1 is chosen before
        // HDR goes from 0 to -1, while the format is already 21.
        window->projectCombo->setCurrentIndex(window->projectCombo->findData(c.project));
        window->hdrCombo->setCurrentIndex(window->hdrCombo->findData(c.hdr));
        window->formatCombo->setCurrentIndex(window->formatCombo->findData(c.format));
        const QString what = QString("%1/%2/%3").arg(c.format).arg(c.project).arg(c.hdr);
        SCOPED_TRACE(what.toStdString());
        EXPECT_EQ(!window->tiffOptions->isHidden(), c.tiff);
        // The resize group is checked apart from its panel, because it has a visibility of its
        // own.
        EXPECT_EQ(!window->tiffOptions->resize->isHidden(), c.tiff);
        EXPECT_EQ(!window->jpegOptions->isHidden(), c.jpeg);
        EXPECT_EQ(!window->jpegOptions->jpegQuality->isHidden(), c.jpegRow);
        EXPECT_EQ(!window->jpegOptions->jpegBitDepthRow->isHidden(), c.jpegRow);
        EXPECT_EQ(!window->jpegOptions->jpeg2000Quality->isHidden(), c.j2kRow);
        EXPECT_EQ(!window->jpegOptions->jpegXlBitDepthRow->isHidden(), c.jxlRow);
        EXPECT_EQ(!window->jpegOptions->heicQuality->isHidden(), c.heicRow);
        EXPECT_EQ(!window->userLogoGroup->isHidden(), c.panels);
        EXPECT_EQ(!window->outputPanelsGroup->isHidden(), c.panels);
        // Relies on "Do not save" being the first item of all three combos and on their model
        // being a QStandardItemModel.
        const auto firstEnabled = [](QComboBox *combo) {
            return qobject_cast<QStandardItemModel *>(combo->model())->item(0)->isEnabled();
        };
        EXPECT_EQ(firstEnabled(window->formatCombo), c.formatNone);
        EXPECT_EQ(firstEnabled(window->projectCombo), c.projectNone);
        EXPECT_EQ(firstEnabled(window->hdrCombo), c.hdrNone);
    }
}

// Changes the options in a shown window, closes it, and compares the settings file before and
// after. Then a new store and window are made from that file, and the controls must show the same
// values. Adding a stored option means extending the edits, the expected table and the checks at
// the end.
TEST_F(batchWindowSettingsTest, showThenCloseWritesTheKeyTableAndTheNextShowRestoresIt)
{
    const QString outFolder = root + "/out", logo = root + "/logo.png";
    QDir().mkpath(outFolder);
    // The picture just has to exist as a file. Its pixels do not matter.
    QImage(8, 8, QImage::Format_ARGB32).save(logo);
    store->userLogo.path = logo;
    // Without colour management the colour space combos are disabled and the stored spaces are
    // kept, so the two changes below would not be written.
    store->colorManagement.enabled = true;
    // Writes the starting state first, so that the comparison contains what the window changed and
    // not the defaults.
    store->writeSettings();
    const QMap<QString, QString> before = registryContent();

    makeWindow();
    // Showing loads the options from the store, so the edits must come after it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    batch *w = window.get();
    w->saveToCustomRadio->click();
    EXPECT_TRUE(w->outputFolderEdit->isEnabled());
    // The folder was created above. One that no longer exists would not be restored by the next
    // show.
    w->outputFolderEdit->setPath(outFolder, true, true);
    w->hdrOptions->basePhoto->setCurrentIndex(1);
    w->rawColorSpaceCombo->setCurrentIndex(w->rawColorSpaceCombo->findData(4));
    w->hdrColorSpaceCombo->setCurrentIndex(w->hdrColorSpaceCombo->findData(5));
    w->rawWhiteBalanceCombo->setCurrentIndex(1);
    w->rawNoiseGroup->setChecked(true);
    w->waveletSlider->setValue(9);
    w->medianSlider->setValue(3);
    w->rawOtherGroup->setChecked(true);
    w->recoverHighlightsCheck->setChecked(true);
    w->autoBrightnessCheck->setChecked(true);
    w->brightnessSlider->setValue(2.5);
    w->contrastSlider->setValue(1.5);
    w->formatCombo->setCurrentIndex(w->formatCombo->findData(1));
    w->projectCombo->setCurrentIndex(w->projectCombo->findData(2));
    w->hdrCombo->setCurrentIndex(w->hdrCombo->findData(1));
    w->jpegOptions->jpegQuality->setValue(88);
    w->jpegOptions->jpeg2000Quality->setValue(95);
    w->jpegOptions->jpegXlQuality->setValue(85);
    w->jpegOptions->heicQuality->setValue(80);
    // Bit depth combos are stored as position plus one: index 1 becomes 2 here, and index 0 of
    // JPEG XL becomes 1. The TIFF compression below is stored as its index, 2.
    w->jpegOptions->jpeg2000BitDepth->setCurrentIndex(1);
    w->jpegOptions->jpegXlBitDepth->setCurrentIndex(0);
    w->tiffOptions->bitDepth->setCurrentIndex(1);
    w->tiffOptions->compression->setCurrentIndex(2);
    // The logo file named in the store is what enables the group. If it is disabled, the following
    // steps prove nothing.
    ASSERT_TRUE(w->userLogoGroup->isEnabled()) << "a logo path enables the group";
    w->userLogoGroup->setChecked(true);
    w->logoCombo->setCurrentIndex(w->logoCombo->findData(3));
    // TIFF results take the TIFF panel's metadata and resize values.
    w->tiffOptions->exif->setChecked(false);
    w->tiffOptions->exif->keepGps->setChecked(false);
    w->tiffOptions->exif->keepMakerNotes->setChecked(false);
    w->tiffOptions->convertTo->setCurrentIndex(2);
    w->tiffOptions->exif->dpi->setValue(600);
    w->tiffOptions->resize->setChecked(true);
    w->tiffOptions->resize->longEdge->setValue(2400);
    w->skipExistingCheck->setChecked(true);
    // Switching the thumbnails off hides the size slider, yet the size set next must still be
    // stored.
    w->generateThumbnailsCheck->setChecked(false);
    w->thumbSizeSlider->setValue(100);
    // Stored as save policy 0. Renaming is stored as 1.
    w->overwriteRadio->setChecked(true);
    w->creator->includeSubfolders->setChecked(true);
    w->creator->fixedRadio->setChecked(true);
    w->creator->fixedCount->setValue(5);
    w->creator->minCount->setValue(2);
    w->creator->maxCount->setValue(7);
    w->creator->maxSecDiff->setValue(10);
    w->creator->aebOnly->setChecked(true);
    w->creator->filterCombo->setCurrentIndex(w->creator->filterCombo->count() - 1);
    // Read from the combo because the last item's number depends on the list of filters.
    const QString filter = QString::number(w->creator->filterCombo->currentData().toInt());
    QTest::mouseClick(w->closeButton, Qt::LeftButton);
    ASSERT_FALSE(w->isVisible());
    // Closing fills the store. This call brings those values into the file, so it must come before
    // the file is read again.
    store->writeSettings(); // what the main window's close does

    // The complete set of differences: a key missing here fails the test just like a wrong value.
    // The result format appears twice, as the batch's own key and as the general one.
    const QMap<QString, QString> expected = {
        {"Batch/SaveTo_Custom", "true"},
        {"Batch/SaveTo_LastDir", outFolder},
        {"Batch/GhostRemovalBase", "1"},
        {"LoadRAW/ColorSpace", "4"},
        {"LoadHDR/ColorSpace", "5"},
        {"LoadRAW/WhiteBalance", "1"},
        {"LoadRAW/NoiseFilter", "true"},
        {"LoadRAW/NoiseFilterWavelet", "9"},
        {"LoadRAW/NoiseFilterMedian", "3"},
        {"LoadRAW/Other", "true"},
        {"LoadRAW/RecoverHighlights", "true"},
        {"LoadRAW/AutoBrighten", "true"},
        {"LoadRAW/Brightness", "2.5"},
        {"LoadRAW/Contrast", "1.5"},
        {"SavingResult/BatchFormat", "1"},
        {"SavingResult/BatchProjectFormat", "2"},
        {"SavingResult/BatchHdrFormat", "1"},
        {"SavingResult/JpegQuality", "88"},
        {"SavingResult/Jpeg2000Quality", "95"},
        {"SavingResult/JpegXLQuality", "85"},
        {"SavingResult/HeicQuality", "80"},
        {"SavingResult/Jpeg2000BitDepth", "2"},
        {"SavingResult/JpegXLBitDepth", "1"},
        {"SavingResult/TiffBitDepth", "2"},
        {"SavingResult/TiffCompression", "2"},
        {"UserLogo/Enabled", "true"},
        {"UserLogo/Location", "3"},
        {"SavingResult/Format", "1"},
        {"SavingResult/TransferExif", "false"},
        {"SavingResult/TransferExifGPS", "false"},
        {"SavingResult/TransferExifMakerNotes", "false"},
        {"SavingResult/ConvertTo", "2"},
        {"SavingResult/Dpi", "600"},
        {"SavingResult/Batch/ResizeLongEdge", "2400"},
        {"SavingResult/Batch/ResizeEnabled", "true"},
        {"Batch/SkipExisting", "true"},
        {"Batch/GenerateThumbnails", "false"},
        {"Batch/ThumbnailSize", "100"},
        {"Batch/SavePolicy", "0"},
        {"Batch/AutoCreate/IncludeSubfolders", "true"},
        {"Batch/AutoCreate/Fixed", "true"},
        {"Batch/AutoCreate/Automatic", "false"},
        {"Batch/AutoCreate/FixedCount", "5"},
        {"Batch/AutoCreate/AutomaticMinCount", "2"},
        {"Batch/AutoCreate/AutomaticMaxCount", "7"},
        {"Batch/AutoCreate/AutomaticMaxSecDiff", "10"},
        {"Batch/AutoCreate/AutomaticAEB", "true"},
        {"Batch/AutoCreate/Filter", filter},
    };
    QMap<QString, QString> changed;
    const QMap<QString, QString> after = registryContent();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key(), "<none>") != it.value())
            changed.insert(it.key(), it.value());
    // The loop above looks at the keys present afterwards, so keys that were dropped need this
    // second pass.
    for (const QString &key : before.keys())
        EXPECT_TRUE(after.contains(key)) << key.toStdString() << " vanished";
    // The geometry depends on the screen and window system, so its presence is checked and not its
    // value. Both window keys are then removed to keep the exact comparison below usable.
    EXPECT_TRUE(changed.contains("Batch/WindowGeometry"));
    EXPECT_EQ(after.value("Batch/WindowMaximized"), "false");
    changed.remove("Batch/WindowGeometry");
    changed.remove("Batch/WindowMaximized");
    EXPECT_EQ(lines(changed), lines(expected));

    // A later run: the store read from the file, a new window shown.
    window.reset();
    // The old window is gone before its store is replaced. The global pointer must be set straight
    // after, because until then it still points to the deleted store.
    store.reset(new programOptionsSettings());
    settingsStore = store.get();
    // Gives the new store the scratch folder again, as SetUp did for the first one.
    store->scratchpad.pathCurrent = root + "/scratch";
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    w = window.get();
    EXPECT_TRUE(w->saveToCustomRadio->isChecked());
    EXPECT_TRUE(w->outputFolderEdit->isEnabled());
    EXPECT_EQ(w->outputFolderEdit->lineEdit->text(), outFolder);
    EXPECT_EQ(w->hdrOptions->basePhoto->currentIndex(), 1);
    EXPECT_EQ(w->rawColorSpaceCombo->currentData().toInt(), 4);
    EXPECT_EQ(w->hdrColorSpaceCombo->currentData().toInt(), 5);
    EXPECT_EQ(w->rawWhiteBalanceCombo->currentIndex(), 1);
    EXPECT_TRUE(w->rawNoiseGroup->isChecked());
    EXPECT_EQ(w->waveletSlider->value(), 9);
    EXPECT_EQ(w->medianSlider->value(), 3);
    EXPECT_TRUE(w->rawOtherGroup->isChecked());
    EXPECT_TRUE(w->recoverHighlightsCheck->isChecked());
    EXPECT_TRUE(w->autoBrightnessCheck->isChecked());
    EXPECT_DOUBLE_EQ(w->brightnessSlider->value(), 2.5);
    EXPECT_DOUBLE_EQ(w->contrastSlider->value(), 1.5);
    EXPECT_EQ(w->formatCombo->currentData().toInt(), 1);
    // The restored format 1 must also bring up its panel, not just select the item.
    EXPECT_FALSE(w->tiffOptions->isHidden());
    EXPECT_EQ(w->projectCombo->currentData().toInt(), 2);
    EXPECT_EQ(w->hdrCombo->currentData().toInt(), 1);
    EXPECT_EQ(w->jpegOptions->jpegQuality->value(), 88);
    EXPECT_EQ(w->jpegOptions->jpeg2000Quality->value(), 95);
    EXPECT_EQ(w->jpegOptions->jpegXlQuality->value(), 85);
    EXPECT_EQ(w->jpegOptions->heicQuality->value(), 80);
    // The stored 2 is turned back into index 1, and the JPEG XL value 1 into index 0.
    EXPECT_EQ(w->jpegOptions->jpeg2000BitDepth->currentIndex(), 1);
    EXPECT_EQ(w->jpegOptions->jpegXlBitDepth->currentIndex(), 0);
    EXPECT_EQ(w->tiffOptions->bitDepth->currentIndex(), 1);
    EXPECT_EQ(w->tiffOptions->compression->currentIndex(), 2);
    EXPECT_TRUE(w->userLogoGroup->isChecked());
    EXPECT_EQ(w->logoCombo->currentData().toInt(), 3);
    // The values were entered in the TIFF panel alone, but both panels are filled from the same
    // keys.
    for (exifOpts *exif : {w->tiffOptions->exif, w->jpegOptions->exif}) {
        EXPECT_FALSE(exif->isChecked());
        EXPECT_FALSE(exif->keepGps->isChecked());
        EXPECT_FALSE(exif->keepMakerNotes->isChecked());
        EXPECT_EQ(exif->dpi->value(), 600);
    }
    EXPECT_EQ(w->tiffOptions->convertTo->currentIndex(), 2);
    EXPECT_TRUE(w->tiffOptions->resize->isChecked());
    EXPECT_EQ(w->tiffOptions->resize->longEdge->value(), 2400);
    EXPECT_TRUE(w->skipExistingCheck->isChecked());
    EXPECT_FALSE(w->generateThumbnailsCheck->isChecked());
    // The slider is hidden because thumbnails are off, and it still carries the stored size.
    EXPECT_TRUE(w->thumbSizeSlider->isHidden());
    EXPECT_EQ(w->thumbSizeSlider->value(), 100);
    EXPECT_TRUE(w->overwriteRadio->isChecked());
    EXPECT_TRUE(w->creator->fixedRadio->isChecked());
    EXPECT_EQ(w->creator->fixedCount->value(), 5);
    EXPECT_EQ(w->creator->maxSecDiff->value(), 10);
    EXPECT_TRUE(w->creator->aebOnly->isChecked());
    w->close();
}

// Shows the window with stored values that no control can represent. The controls must settle on
// legal ones, and closing must write those back, so the store is repaired by one show and close.
TEST_F(batchWindowSettingsTest, hostileStoredValuesShowAsLegalOnes)
{
    // Values the store's checks let through or never see, set behind its back.
    store->colorManagement.enabled = true;
    // Lists fall back to an item: white balance 7 becomes "As shot", and logo location 42 becomes
    // "Bottom right".
    store->loadRaw.whiteBalance = 7;
    store->loadRaw.colorSpace = 6;
    store->loadHdr.colorSpace = -4;
    store->userLogo.location = 42;
    store->savingResult.tiffBitDepth = 0;
    store->savingResult.tiffCompression = 9;
    store->savingResult.jpeg2000BitDepth = 3;
    store->savingResult.heicBitDepth = 12;
    store->savingResult.convertTo = -1;
    store->savingResult.dpi = -5;
    // Numbers are limited to the control's range instead: quality 5000 becomes 100, dpi -5 becomes
    // 10 and thumbnail size 1000 becomes 120.
    store->savingResult.jpegQuality = 5000;
    store->batch.ghostRemovalBase = 9;
    store->batch.thumbnailSize = 1000;
    store->generateHdr.method = 7;
    store->generateHdr.autoLensCorrectionMode = 0;
    store->generateHdr.trueHdrSelectivity = -2;
    // NaN compares false with everything, so a plain range check by comparison can let it through.
    store->loadRaw.brightness = std::nan("");
    store->batch.saveToLastDir = root + "/nowhere";
    {
        auto key = openRegistryKey();
        key->setValue("Batch/WindowGeometry", "not a rectangle");
        // QVariant turns most non-empty text into true, so a plain conversion would maximize the
        // window. The test expects false for text that is not a boolean.
        key->setValue("Batch/WindowMaximized", "perhaps");
    }
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    batch *w = window.get();
    EXPECT_EQ(w->rawWhiteBalanceCombo->currentText(), "As shot");
    EXPECT_EQ(w->rawColorSpaceCombo->currentIndex(), 0);
    EXPECT_EQ(w->hdrColorSpaceCombo->currentIndex(), 0);
    EXPECT_EQ(w->logoCombo->currentText(), "Bottom right");
    EXPECT_EQ(w->tiffOptions->bitDepth->currentIndex(), 0);
    EXPECT_EQ(w->tiffOptions->compression->currentIndex(), 0);
    EXPECT_EQ(w->jpegOptions->jpeg2000BitDepth->currentIndex(), 0);
    EXPECT_EQ(w->jpegOptions->heicBitDepth->currentIndex(), 0);
    EXPECT_EQ(w->jpegOptions->convertTo->currentIndex(), 0);
    EXPECT_EQ(w->jpegOptions->exif->dpi->value(), 10);
    EXPECT_EQ(w->jpegOptions->jpegQuality->value(), 100);
    EXPECT_EQ(w->hdrOptions->basePhoto->currentIndex(), 0);
    EXPECT_EQ(w->thumbSizeSlider->value(), 120);
    EXPECT_EQ(w->hdrOptions->methodCombo->currentIndex(), 0);
    // The fallback is the item with data 5, as when a task holds an unknown lens mode.
    EXPECT_EQ(w->lensModeCombo->currentData().toInt(), 5);
    // Any real item will do. An index of -1 would leave the combo blank.
    EXPECT_GE(w->hdrOptions->selectivity->selectivityCombo->currentIndex(), 0);
    // Which value replaces NaN is left open, as long as it is finite.
    EXPECT_TRUE(std::isfinite(w->brightnessSlider->value()));
    EXPECT_TRUE(w->outputFolderEdit->lineEdit->text().isEmpty()) << "a vanished folder is not restored";
    EXPECT_FALSE(w->maximized);
    w->close();
    EXPECT_EQ(store->loadRaw.whiteBalance, 0);
    // The unknown space 6 was shown as the first item, whose data is 1, and that is what closing
    // stores. The logo location becomes 8 in the same way.
    EXPECT_EQ(store->loadRaw.colorSpace, 1);
    EXPECT_EQ(store->userLogo.location, 8);
    EXPECT_EQ(store->savingResult.dpi, 10);
    EXPECT_EQ(store->batch.thumbnailSize, 120);
    EXPECT_TRUE(std::isfinite(store->loadRaw.brightness));
}

// Follows one window through a refused close, an accepted one, a second show with a task in the
// list, and a refusal while tasks are being added.
TEST_F(batchWindowSettingsTest, closeIsRefusedWhileWorkRunsAndEscapeClosesLikeClose)
{
    windowWithTasks({{"a.jpg"}});
    // Set by hand because the test shows the window directly. An accepted close must clear it and
    // a refused one must leave it.
    batchRunning = true;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The spy watches from before the refused attempts, so the final count of 1 also proves that
    // they sent no signal.
    QSignalSpy closed(window.get(), &batch::batchClosed);
    window->jobRunning = true;
    // Escape and close() are both tried, since both must respect the running job.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    window->close();
    EXPECT_TRUE(window->isVisible()) << "a running job lost its window";
    EXPECT_TRUE(batchRunning);
    window->jobRunning = false;
    // The store gets the opposite of the check box, so a true value afterwards must come from the
    // close.
    store->batch.skipExisting = false;
    window->skipExistingCheck->setChecked(true);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(store->batch.skipExisting) << "Escape closed without storing";
    // An accepted close also puts the project back to the thread rule for interactive work.
    EXPECT_EQ(project->run.threads, threadRule_t::interactive);
    EXPECT_FALSE(batchRunning);
    EXPECT_EQ(closed.count(), 1);
    // A show with tasks in the list keeps the selected task's settings in the panel, the hidden
    // local-contrast ones included: the next change must not write the store's into the task.
    batchTaskItemSettings_t &task = window->taskItems.first()->settings;
    // The reference stays valid because hiding and showing do not change the task list.
    task.Defringe = true;
    task.LocalContrastOptions_DenoiseStrength = 0.55;
    // Differs from the task's 0.55, so it is clear which of the two the panel holds after the
    // show.
    store->localContrastOptions.noiseStrength = 0.2;
    // Loads 0.55 into the panel while the window is hidden. The following show reads the store and
    // must leave this value alone.
    clickSelect({0});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->defringeCheck->isChecked());
    // Writes the whole panel into the task. Had the show loaded the store's value, 0.2 would now
    // replace 0.55.
    touchPanel();
    EXPECT_DOUBLE_EQ(task.LocalContrastOptions_DenoiseStrength, 0.55);
    // Tasks being added keep the window open too.
    addTasksWorker worker(project.get(), {}, false, taskGroupingOptions_t());
    window->tasksWorker = &worker;
    window->close();
    EXPECT_TRUE(window->isVisible());
    // Allows the close that follows. It is also needed because the window is deleted in TearDown,
    // after the local worker has ended.
    window->tasksWorker = nullptr;
    window->close();
    EXPECT_FALSE(window->isVisible());
}

// Gives the JPEG and TIFF panels different values and closes with each format, so the stored
// numbers tell which panel was read.
TEST_F(batchWindowSettingsTest, closeTakesMetadataAndResizeFromThePanelOfTheChosenFormat)
{
    const struct {
        // Format 21 saves no result and is stored as 0 in the general format, while the batch's
        // own field keeps 21. The TIFF panel counts for format 1, hence 720 dpi, and the JPEG
        // panel for the others, hence 150.
        int batchFormat, storedFormat, dpi;
        bool resize;
    } cases[] = {
        {21, 0, 150, false}, {0, 0, 150, false}, {3, 3, 150, false},
        {5, 5, 150, false},  {6, 6, 150, false}, {1, 1, 720, true},
    };
    for (const auto &c : cases) {
        makeWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Chosen after the show, because showing restores the format stored by the previous row.
        window->formatCombo->setCurrentIndex(window->formatCombo->findData(c.batchFormat));
        window->jpegOptions->exif->dpi->setValue(150);
        window->tiffOptions->exif->dpi->setValue(720);
        // The resize groups follow each other; only the TIFF panel's long edge is set apart.
        window->jpegOptions->resize->setChecked(false);
        window->tiffOptions->resize->longEdge->setValue(3000);
        // With its signals blocked, the JPEG edge takes 1000 without passing it on, so the TIFF
        // edge stays at 3000.
        window->jpegOptions->resize->longEdge->blockSignals(true);
        window->jpegOptions->resize->longEdge->setValue(1000);
        window->jpegOptions->resize->longEdge->blockSignals(false);
        window->tiffOptions->resize->setChecked(c.resize);
        // Set after the show, so the panels never see it and just the close can replace it.
        store->savingResult.batchResizeLongEdge = 1920;
        window->close();
        SCOPED_TRACE(c.batchFormat);
        EXPECT_EQ(store->savingResult.batchFormat, c.batchFormat);
        EXPECT_EQ(store->savingResult.format, c.storedFormat);
        EXPECT_EQ(store->savingResult.dpi, c.dpi);
        EXPECT_EQ(store->savingResult.batchResizeEnabled, c.resize);
        // For format 1 the result must be 3000. A 1000 would mean that the JPEG panel was read,
        // and 1920 that nothing was stored.
        EXPECT_EQ(store->savingResult.batchResizeLongEdge, c.resize ? 3000 : 1920) << "an unchecked edge is kept";
    }
}

// With colour management off, the combos show sRGB and are disabled. Closing must not mistake that
// display for a choice and overwrite the stored spaces 4 and 5.
TEST_F(batchWindowSettingsTest, withoutColourManagementTheColourSpacesStayAsStored)
{
    store->colorManagement.enabled = false;
    store->loadRaw.colorSpace = 4;
    store->loadHdr.colorSpace = 5;
    store->misc.useLastPresetAsDefault = true;
    store->batch.savePolicy = 0;
    // No tasks, so the panel takes its start values from the options and not from a selected task.
    windowWithTasks({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(window->rawColorSpaceCombo->isEnabled());
    EXPECT_FALSE(window->hdrColorSpaceCombo->isEnabled());
    EXPECT_EQ(window->rawColorSpaceCombo->currentText(), "sRGB");
    EXPECT_EQ(window->hdrColorSpaceCombo->currentText(), "sRGB");
    EXPECT_FALSE(window->jpegOptions->colorSpaceBox->isEnabled());
    EXPECT_TRUE(window->overwriteRadio->isChecked());
    EXPECT_EQ(checkedPresets(), QStringList{"last used *"}) << "an empty list starts from the last used settings";
    // A change that must be stored, from policy 0 to 1. It proves that the close did write the
    // options, so the unchanged colour spaces are no accident.
    window->renameRadio->setChecked(true);
    window->close();
    EXPECT_EQ(store->loadRaw.colorSpace, 4);
    EXPECT_EQ(store->loadHdr.colorSpace, 5);
    EXPECT_EQ(store->batch.savePolicy, 1);
}
