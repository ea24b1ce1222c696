// The batch window's construction: the widget tree, its texts, ranges and initial values, the
// recent-path menus, the shortcuts and the connections. The slots live in the neighbouring files.
#include "gui/batch/batch.h"

#include "engine/core/filePaths.h"
#include "engine/core/programOptionsSettings.h"
#include "gui/batch/batchPresetDelegate.h"
#include "gui/batch/batchTaskItem.h"
#include "gui/batch/listContainer.h"
#include "gui/batch/taskCreator.h"
#include "gui/batch/taskRenamer.h"
#include "gui/core/screenHelpers.h"
#include "gui/core/skin.h"
#include "gui/hdr/genHDR_options.h"
#include "gui/output/resizeResult.h"
#include "gui/output/saveOptsJpeg.h"
#include "gui/output/saveOptsTiff.h"
#include "gui/tonemap/lcOptions.h"
#include "gui/ui/lastPathMenu.h"
#include "gui/ui/myScrollArea.h"
#include "gui/ui/pathEdit.h"
#include "gui/ui/slider.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{
const char *const boldStyle = "QWidget { font: bold; }";

/// A task list from the "Load" menu: one path ending in ".lmtx".
bool acceptsTaskListFile(const QStringList &paths)
{
    // The test looks at the name alone, not at whether the file exists. suffix() is the text after
    // the last dot, so "night.v2.LMTX" passes, while "night.lmtx.bak" and a list of two paths do
    // not.
    return paths.size() == 1 && QFileInfo(paths.first()).suffix().compare("lmtx", Qt::CaseInsensitive) == 0;
}

/// Photos for "Add task": every path of a known kind by its name, none embedded in a project.
bool acceptsPhotoList(const QStringList &paths)
{
    // An empty list would skip the loop below and be accepted, so it has to be turned away first.
    if (paths.isEmpty())
        return false;
    for (const QString &path : paths) {
        // A single path of kind -1 or 8 rejects the whole list, since the photos of an entry are
        // added together.
        const int kind = inputFileKind(path, true);
        if (kind == -1 || kind == 8)
            return false;
    }
    return true;
}
} // namespace

// Hands out a reference to one function object shared by the program, so a caller sets the hook by
// assigning to the result. It starts empty, which means "ask the real screen". buildTasksPage
// reads it while the window is being constructed, so a later assignment does not change a window
// that already exists.
std::function<int()> &batch::availableHeightHook()
{
    // A static inside the function is created on the first call, so the hook does not depend on
    // the order in which global objects are initialised.
    static std::function<int()> hook;
    return hook;
}

bool batch::useSmallScreenTabs(int availableHeight, double scale)
{
    // The limit grows with the interface scale and is itself included: at scale 1.5 it is 1200, so
    // a height of 1200 gives tabs and 1201 does not.
    return availableHeight <= 800.0 * scale;
}

// Builds everything once, in an order that matters: the scale first, then the widgets with their
// initial values, then the connections and shortcuts that refer to them. The parent is also kept
// as mainWindowWidget, because its screen decides the layout in buildTasksPage; with a null parent
// the window asks for its own screen instead.
batch::batch(QWidget *parent, processingProject *project)
    : styledDialog(parent, true, true, true, true, true), mainWindowWidget(parent), project(project)
{
    // The leading :: is needed because the member uiScale hides the free function of the same
    // name. The value must be stored before the build methods run, as they take their pixel sizes
    // from it.
    uiScale = ::uiScale();
    const double s = uiScale;
    setTitle(tr("Batch processing"));
    setModal(true);
    minimizeParent = true;
    // Stored with its places %1 and %2 still open: a number of tasks goes into the first and a
    // name into the second. A translation has to keep both.
    settingsDifferText = tr("The settings of the <b>%1</b> selected tasks are not the same. The above settings are "
                            "displayed for \"<b>%2</b>\".");
    elapsedTick = new QTimer(this);

    auto *layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setTabPosition(QTabWidget::West);
    layout->addWidget(pages);
    // The two pages are made without a parent because addTab adopts them. Their contents follow
    // later, once the row of buttons below the tabs is in the layout.
    auto *tasksPage = new QWidget();
    pages->addTab(tasksPage, tr("Tasks"));
    auto *logPage = new QWidget();
    pages->addTab(logPage, tr("Log"));

    auto *bottom = new QHBoxLayout();
    taskCountLabel = new QLabel(this);
    bottom->addWidget(taskCountLabel);
    bottom->addStretch();
    shutdownCheck = new QCheckBox(tr("Shutdown system when finished"), this);
    // Without keyboard focus the box is not reached by Tab, and a Space key pressed elsewhere in
    // the window cannot switch the shutdown on by accident.
    shutdownCheck->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(shutdownCheck);
    bottom->addSpacing(int(20 * s));
    skipExistingCheck = new QCheckBox(tr("Skip task if target file already exists"), this);
    bottom->addWidget(skipExistingCheck);
    bottom->addSpacing(int(20 * s));
    runAllButton = new QPushButton(tr("Run all"), this);
    runAllButton->setStyleSheet(boldStyle);
    runSelectedButton = new QPushButton(tr("Run selected"), this);
    runSelectedButton->setStyleSheet(boldStyle);
    closeButton = new QPushButton(tr("Close"), this);
    bottom->addWidget(runAllButton);
    bottom->addWidget(runSelectedButton);
    bottom->addWidget(closeButton);
    layout->addLayout(bottom);

    // This call ends by running tmOptToggled, at a point where the log widgets, the options
    // dialog, creator and renamer are still null. That slot must therefore not rely on any of
    // them.
    buildTasksPage(tasksPage);

    auto *logLayout = new QVBoxLayout(logPage);
    logView = new QTextEdit(logPage);
    logView->setReadOnly(true);
    logLayout->addWidget(logView);
    auto *logRow = new QHBoxLayout();
    runProgress = new QProgressBar(logPage);
    runProgress->hide();
    elapsedLabel = new QLabel(logPage);
    elapsedLabel->hide();
    logBreakButton = new QPushButton(tr("Break"), logPage);
    logBreakButton->hide();
    logRow->addWidget(runProgress);
    logRow->addWidget(elapsedLabel);
    logRow->addWidget(logBreakButton);
    logLayout->addLayout(logRow);
    // Two ticks a second, because the time is formatted in whole seconds: a timer of a full second
    // that fires slightly late now and then would make the display skip a second. The timer is
    // only configured here, not started.
    elapsedTick->setInterval(500);

    buildOptionsDialog();

    // Both helpers receive this window, so they are made after the pages and the options dialog,
    // when the widget pointers they may reach through it are set.
    creator = new taskCreator(this);
    renamer = new taskRenamer(this);

    connect(runAllButton, &QPushButton::clicked, this, &batch::runAll);
    connect(runSelectedButton, &QPushButton::clicked, this, &batch::runSelected);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(logBreakButton, &QPushButton::clicked, this, &batch::breakBatchJob);
    // updateElapsedTime also has an overload taking a bool; qOverload<>() picks the one without
    // arguments, which is what a timer tick can call.
    connect(elapsedTick, &QTimer::timeout, this, qOverload<>(&batch::updateElapsedTime));
    // Queued, so the scrolling runs from the event loop after the code that emitted the signal has
    // returned, not in the middle of its changes to the list. The signal carries a bare pointer,
    // so the tile must still exist when the event is delivered.
    connect(this, &batch::taskListUpdated, this, &batch::scrollToTask, Qt::QueuedConnection);

    // Each key is paired with a slot of this class that takes no arguments, so a new list command
    // needs just one more row here. Plain letters such as C and S can serve as keys because of the
    // narrow context set in the loop below.
    const struct {
        QKeySequence key;
        void (batch::*slot)();
    } shortcuts[] = {{QKeySequence(Qt::Key_Delete), &batch::removeSelected},
                     {QKeySequence(Qt::Key_C), &batch::combineSelected},
                     {QKeySequence(Qt::Key_S), &batch::splitSelected},
                     {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Up), &batch::moveTop},
                     {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Down), &batch::moveBottom},
                     {QKeySequence(Qt::ALT | Qt::Key_Up), &batch::moveUp},
                     {QKeySequence(Qt::ALT | Qt::Key_Down), &batch::moveDown}};
    // Kept out of the table because its receiver is taskContainer and not this window. The
    // standard key follows the platform's own binding for "select all".
    auto *selectAllShortcut = new QShortcut(QKeySequence::SelectAll, taskScrollArea);
    // The shortcut fires only while the focus is in the scroll area or one of its children. With
    // the default window-wide context, "select all" in a path field or in the preset list would be
    // taken by the task list.
    selectAllShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAllShortcut, &QShortcut::activated, taskContainer, qOverload<>(&listContainer::selectAll));
    for (const auto &entry : shortcuts) {
        auto *shortcut = new QShortcut(entry.key, taskScrollArea);
        // The same limit matters even more here: Delete, C and S would otherwise be caught while
        // the user types a path in a field of this window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, entry.slot);
    }
    // Comes after all the construction above, so the method can switch any control of the window
    // or of the options dialog without meeting a null pointer.
    setControlsEnabled(true);
    // Fits the window to the finished layout, so it has to follow the last change to the widgets.
    adjustSize();
}

// Fills the page with the settings of the selected tasks on the left and the task list on the
// right. Initial texts, ranges and items are set before the connections at the end, since several
// of these changes emit signals that would otherwise start applySettings or thumbSizeChange on a
// half-built page.
void batch::buildTasksPage(QWidget *page)
{
    const double s = uiScale;
    auto *pageLayout = new QVBoxLayout(page);
    auto *columns = new QHBoxLayout();
    pageLayout->addLayout(columns);
    auto *left = new QVBoxLayout();
    left->setContentsMargins(0, 0, 0, 0);
    auto *right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    columns->addLayout(left);
    columns->addLayout(right);
    auto *addRow = new QHBoxLayout();
    addProgress = new QProgressBar(page);
    addProgress->hide();
    addBreakButton = new QPushButton(tr("Break"), page);
    addBreakButton->hide();
    addRow->addWidget(addProgress);
    addRow->addWidget(addBreakButton);
    // Added to the page and not to a column, so the progress bar and its button run below both
    // columns.
    pageLayout->addLayout(addRow);

    // Preprocessing.
    preprocessingGroup = new QGroupBox(tr("Preprocessing"), page);
    // The same cap is used for the HDR options, the tone mapping group and the small-screen tabs,
    // which keeps the left column's groups to one width; at scale 1.25 it is 600 pixels.
    preprocessingGroup->setMaximumWidth(int(480 * s));
    auto *pre = new QVBoxLayout(preprocessingGroup);
    auto *preRow1 = new QHBoxLayout();
    lensCorrectionCheck = new QCheckBox(tr("Lens correction"), preprocessingGroup);
    // The html tags make Qt treat the tip as rich text, which it wraps; as plain text each
    // paragraph would be one very long line.
    lensCorrectionCheck->setToolTip(
        "<html>" +
        tr("Before using the automatic option please make sure that your camera and lens are properly detected. To do "
           "so, please use the manual Lens Correction. You need to check this just once for given camera and lens "
           "combination, not for all processed photos.") +
        "<br><br>" +
        tr("When applying lens correction please make sure that it hasn't been applied before (i.e. by the camera "
           "itself or by other software).") +
        "</html>");
    lensModeCombo = new QComboBox(preprocessingGroup);
    const QString ca = tr("Chromatic aberration"), distortion = tr("Distortion"), vignetting = tr("Vignetting");
    // The number stored with each entry is its row plus one, so "Distortion" in row 2 carries 3.
    // Code that reads the choice must not mix up the row and the stored value. The three pair
    // entries are put together from the translated single names, so the wording stays the same
    // throughout the list.
    lensModeCombo->addItem(tr("Full"), 1);
    lensModeCombo->addItem(ca, 2);
    lensModeCombo->addItem(distortion, 3);
    lensModeCombo->addItem(vignetting, 4);
    lensModeCombo->addItem(ca + " & " + distortion, 5);
    lensModeCombo->addItem(ca + " & " + vignetting, 6);
    lensModeCombo->addItem(distortion + " & " + vignetting, 7);
    lensModeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    preRow1->addWidget(lensCorrectionCheck);
    preRow1->addWidget(lensModeCombo);
    preRow1->addStretch();
    pre->addLayout(preRow1);
    auto *preRow2 = new QHBoxLayout();
    alignmentCheck = new QCheckBox(tr("Alignment"), preprocessingGroup);
    autoCropCheck = new QCheckBox(tr("Crop automatically"), preprocessingGroup);
    defringeCheck = new QCheckBox(tr("Defringe"), preprocessingGroup);
    defringeCheck->setToolTip(tr("Eliminate chromatic aberrations aureola."));
    preRow2->addWidget(alignmentCheck);
    preRow2->addWidget(autoCropCheck);
    preRow2->addWidget(defringeCheck);
    preRow2->addStretch();
    pre->addLayout(preRow2);
    left->addWidget(preprocessingGroup);

    // HDR options.
    hdrOptions = new genHDR_options(true, page);
    hdrOptions->setMaximumWidth(int(480 * s));

    // Tone mapping.
    toneMappingGroup = new QGroupBox(tr("Tone mapping"), page);
    toneMappingGroup->setMaximumWidth(int(480 * s));
    auto *tm = new QVBoxLayout(toneMappingGroup);
    auto *presetBox = new QVBoxLayout();
    auto *tmRow1 = new QHBoxLayout();
    // The count is filled in as 0 because the preset model has no rows yet. The colon is added
    // outside tr, so the translated text does not contain it.
    presetsRadio = new QRadioButton(tr("Presets (%1 selected)").arg(0) + ":", toneMappingGroup);
    presetsRadio->setChecked(true);
    uncheckAllButton = new QPushButton(tr("Uncheck all"), toneMappingGroup);
    uncheckAllButton->setStyleSheet(QString("QPushButton { font-size: %1px; }").arg(10 * s));
    uncheckAllButton->setMaximumHeight(19);
    uncheckAllButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    tmRow1->addWidget(presetsRadio);
    tmRow1->addStretch();
    tmRow1->addWidget(uncheckAllButton);
    presetBox->addLayout(tmRow1);
    // A view does not own its model, so the model gets this window as its parent to be deleted
    // with it.
    presetModel = new QStandardItemModel(this);
    presetModel->setHorizontalHeaderLabels({tr("Name"), tr("Group")});
    presetTree = new QTreeView(toneMappingGroup);
    presetTree->setModel(presetModel);
    // setItemDelegate does not take ownership either, hence the tree as the delegate's parent.
    presetDelegate = new batchPresetDelegate(presetTree);
    presetTree->setItemDelegate(presetDelegate);
    presetTree->setStyleSheet(applySkin(
        "QTreeView::item { border: 0px; padding: 0px; margin: 0px; border-radius: 3px; } QTreeView:disabled { "
        "background-color: transparent; } QHeaderView:disabled { background-color: transparent; } "
        "QHeaderView::section:disabled { background-color: transparent; color: #777777; }"
        // Fusion paints a header section from the button colour with full opacity, which turns the
        // transparent colour above into solid black; a border makes the style sheet paint the
        // disabled section itself, so the group's background shows through.
        " QHeaderView::section:disabled { border: 0px; border-right: 1px solid #555555;"
        " border-bottom: 1px solid #555555; padding-left: 1px; }"));
    // Column 0 takes whatever width column 1 leaves, and column 1 can be dragged. Both calls need
    // the sections to exist, so the header labels and setModel have to come before them.
    presetTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    presetTree->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    // A stretched last section would ignore the width given to the group column in the next line.
    presetTree->header()->setStretchLastSection(false);
    presetTree->header()->resizeSection(1, int(140 * s));
    // Setting the order first matters: setSortingEnabled sorts at once by the header's current
    // column and direction, which are then already "Group", ascending.
    presetTree->sortByColumn(1, Qt::AscendingOrder);
    presetTree->setSortingEnabled(true);
    presetTree->setRootIsDecorated(false);
    presetTree->setItemsExpandable(false);
    // The view measures one row and uses that height for the rest, which is quicker but holds only
    // as long as the delegate draws every row equally high.
    presetTree->setUniformRowHeights(true);
    presetTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    presetTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    presetTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    presetBox->addWidget(presetTree);
    // The stretch of 1 gives spare height in the group to the preset list, while the rows below
    // keep their natural height.
    tm->addLayout(presetBox, 1);
    auto *tmRow3 = new QHBoxLayout();
    customRadio = new QRadioButton(tr("Custom") + ":", toneMappingGroup);
    settingsFileEdit = new pathEdit(false, true, pathEdit::kindSettings, QString(), true);
    settingsFileEdit->setParent(toneMappingGroup);
    tmRow3->addWidget(customRadio);
    tmRow3->addWidget(settingsFileEdit);
    tm->addLayout(tmRow3);
    auto *tmRow4 = new QHBoxLayout();
    tmRow4->addStretch();
    forceNoClipCheck = new QCheckBox(tr("Force disable histogram clipping"), toneMappingGroup);
    tmRow4->addWidget(forceNoClipCheck);
    tm->addLayout(tmRow4);
    localContrastOptions = new lcOptions(true);
    // This panel is put into no layout and is hidden, so nothing else would give it a parent. It
    // still has to exist, because its check box and sliders are connected to applySettings further
    // down.
    localContrastOptions->setParent(toneMappingGroup);
    localContrastOptions->hide();

    // Small screens get the two groups as tabs.
    const int available = availableHeightHook()
                              ? availableHeightHook()()
                              : availableGeometryOf(mainWindowWidget ? mainWindowWidget : this).height();
    // Added in both cases. In the branch with tabs, addTab moves the group to another parent and
    // the column's layout then drops it by itself.
    left->addWidget(hdrOptions);
    if (useSmallScreenTabs(available, s)) {
        smallScreenTabs = new QTabWidget(page);
        smallScreenTabs->setMaximumWidth(int(480 * s));
        // The cast gives both entries of the braced list the same type; without it the loop could
        // not deduce one from genHDR_options and QGroupBox pointers.
        for (QGroupBox *group : {static_cast<QGroupBox *>(hdrOptions), toneMappingGroup}) {
            // The title has to be copied to the tab before the next line clears it. It is cleared
            // so that the same words do not appear twice, on the tab and above the controls.
            smallScreenTabs->addTab(group, group->title());
            group->setTitle(QString());
            group->setFlat(true);
            group->setStyleSheet("QWidget { background: transparent; }");
        }
        left->addWidget(smallScreenTabs, 1);
    } else {
        left->addWidget(toneMappingGroup, 1);
    }
    multiSelectionLabel = new QLabel(page);
    multiSelectionLabel->setWordWrap(true);
    left->addWidget(multiSelectionLabel);
    applyMultiButton = new QPushButton(tr("Apply settings to all selected tasks"), page);
    left->addWidget(applyMultiButton);

    // Task list.
    taskListGroup = new QGroupBox(tr("Task list"), page);
    auto *list = new QVBoxLayout(taskListGroup);
    auto *listRow = new QHBoxLayout();
    generateThumbnailsCheck = new QCheckBox(tr("Generate thumbnails"), taskListGroup);
    thumbSizeSlider = new QSlider(Qt::Horizontal, taskListGroup);
    // Arrow and page keys both move by 10, which gives eight steps from 40 to 120. Dragging can
    // also stop in between, at 47 for example, so the size is not certain to be a multiple of 10.
    // Raising the minimum to 40 changes the value from 0, one reason why valueChanged is connected
    // only later.
    thumbSizeSlider->setRange(40, 120);
    thumbSizeSlider->setSingleStep(10);
    thumbSizeSlider->setPageStep(10);
    thumbSizeSlider->setMaximumWidth(int(100 * s));
    // As wide as its maximum: the row's buttons would otherwise squeeze it down to its handle.
    thumbSizeSlider->setMinimumWidth(int(100 * s));
    thumbSizeSlider->setFixedHeight(int(20 * s));
    saveButton = new QPushButton(tr("Save"), taskListGroup);
    loadButton = new QPushButton(tr("Load"), taskListGroup);
    addTaskButton = new QPushButton(tr("Add task"), taskListGroup);
    autoCreateButton = new QPushButton(tr("Auto create tasks"), taskListGroup);
    listRow->addWidget(generateThumbnailsCheck);
    listRow->addSpacing(int(10 * s));
    listRow->addWidget(thumbSizeSlider);
    listRow->addStretch();
    listRow->addWidget(saveButton);
    listRow->addWidget(loadButton);
    listRow->addSpacing(int(20 * s));
    listRow->addWidget(addTaskButton);
    listRow->addWidget(autoCreateButton);
    list->addLayout(listRow);
    taskScrollArea = new myScrollArea();
    taskScrollArea->setParent(taskListGroup);
    taskScrollArea->setMinimumWidth(int(460 * s));
    taskScrollArea->setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the width left for the tiles whenever the list grew
    // past the visible height.
    taskScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The container grows with the viewport, so the empty space below the last tile belongs to it
    // as well; otherwise it would keep its own size and leave part of the area uncovered.
    taskScrollArea->setWidgetResizable(true);
    taskContainer = new listContainer();
    // Leaves the keyboard focus to the scroll area, to which the list's shortcuts and the
    // arrow-key signals are attached.
    taskContainer->setFocusPolicy(Qt::NoFocus);
    taskScrollArea->setWidget(taskContainer);
    list->addWidget(taskScrollArea);
    taskHintLabel = new QLabel(tr("For more options, see the item's context menu."), taskListGroup);
    taskHintLabel->setWordWrap(true);
    list->addWidget(taskHintLabel);
    right->addWidget(taskListGroup);

    // The menus need a place to keep their paths, so without a settings store none is made. Save,
    // Load and Add task are connected through these menus and not through a clicked signal below.
    if (settingsStore) {
        // The three menus share this one list by pointer, so the settings store must outlive the
        // window. Task lists and photos are mixed in it, which is why the Load and Add task menus
        // each get a filter for the entries they can use.
        recentPathList_t *recent = &settingsStore->batch.taskLastPaths;
        auto *saveMenu = new LastPathMenu(saveButton, recent, false);
        saveButton->setMenu(saveMenu);
        // value(0) yields an empty string for an empty list, where first() would be invalid, so
        // the called method has to cope with an empty path.
        connect(saveMenu, &LastPathMenu::pathSelected, this,
                [this](const QStringList &paths) { saveList(paths.value(0)); });
        auto *loadMenu = new LastPathMenu(loadButton, recent, true);
        loadMenu->entryFilter = acceptsTaskListFile;
        loadButton->setMenu(loadMenu);
        connect(loadMenu, &LastPathMenu::pathSelected, this,
                [this](const QStringList &paths) { loadList(paths.value(0)); });
        auto *addMenu = new LastPathMenu(addTaskButton, recent, true);
        addMenu->entryFilter = acceptsPhotoList;
        addTaskButton->setMenu(addMenu);
        // The whole list is passed on, unlike for Save and Load, because one task can consist of
        // several photos.
        connect(addMenu, &LastPathMenu::pathSelected, this,
                [this](const QStringList &paths) { addCustomTask(paths, true); });
    }

    // toggled also reports changes made by code, so what depends on the check box follows when a
    // program sets it. The clicked signals used for applySettings come from the user alone, so
    // setting these boxes from code does not write the settings back.
    connect(lensCorrectionCheck, &QCheckBox::toggled, this, &batch::autoLensCorrectionToggled);
    connect(lensCorrectionCheck, &QCheckBox::clicked, this, qOverload<>(&batch::applySettings));
    connect(alignmentCheck, &QCheckBox::clicked, this, qOverload<>(&batch::applySettings));
    connect(autoCropCheck, &QCheckBox::clicked, this, qOverload<>(&batch::applySettings));
    connect(defringeCheck, &QCheckBox::clicked, this, qOverload<>(&batch::applySettings));
    // Unlike clicked, this signal also fires when code changes the row. Code that fills the panel
    // from a task must reckon with applySettings being called, here and for the sliders below.
    connect(lensModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, qOverload<>(&batch::applySettings));
    connect(hdrOptions, &genHDR_options::changed, this, qOverload<>(&batch::applySettings));
    for (QRadioButton *radio : {presetsRadio, customRadio}) {
        // Slots run in the order they were connected, so tmOptToggled has updated the controls
        // before applySettings reads them.
        connect(radio, &QRadioButton::clicked, this, &batch::tmOptToggled);
        connect(radio, &QRadioButton::clicked, this, qOverload<>(&batch::applySettings));
    }
    // Fires for any change to an item, including those made while rows are being filled or
    // unchecked by code, not just for a click on a check box.
    connect(presetModel, &QStandardItemModel::itemChanged, this, &batch::TMpresetSeriesChanged);
    connect(settingsFileEdit, &pathEdit::changed, this, qOverload<>(&batch::applySettings));
    connect(uncheckAllButton, &QPushButton::clicked, this, qOverload<>(&batch::applySettings));
    connect(forceNoClipCheck, &QCheckBox::clicked, this, qOverload<>(&batch::applySettings));
    connect(localContrastOptions->haloCheck, &QCheckBox::stateChanged, this, qOverload<>(&batch::applySettings));
    connect(localContrastOptions->strengthSlider, &slider::valueChanged, this, qOverload<>(&batch::applySettings));
    connect(localContrastOptions->softnessSlider, &slider::valueChanged, this, qOverload<>(&batch::applySettings));
    connect(applyMultiButton, &QPushButton::clicked, this, &batch::applyMulti);
    connect(generateThumbnailsCheck, &QCheckBox::clicked, this, &batch::generateThumbnailsSlot);
    connect(thumbSizeSlider, &QSlider::valueChanged, this, &batch::thumbSizeChange);
    connect(autoCreateButton, &QPushButton::clicked, this, qOverload<>(&batch::createList));
    connect(taskContainer, &listContainer::selectionChanged, this, &batch::taskSelectionChanged);
    connect(taskContainer, &listContainer::dropped, this, &batch::dropped);
    connect(taskScrollArea, &myScrollArea::clicked, this, &batch::createListIfEmpty);
    // Left acts like up and right like down, so both pairs of arrow keys step to the previous or
    // the next task.
    connect(taskScrollArea, &myScrollArea::keyUp, this, &batch::switchTaskUp);
    connect(taskScrollArea, &myScrollArea::keyLeft, this, &batch::switchTaskUp);
    connect(taskScrollArea, &myScrollArea::keyDown, this, &batch::switchTaskDown);
    connect(taskScrollArea, &myScrollArea::keyRight, this, &batch::switchTaskDown);
    connect(addBreakButton, &QPushButton::clicked, this, &batch::breakAddTasks);
    // presetsRadio was checked before the connections existed, and setChecked does not emit
    // clicked anyway, so the slot is called once by hand to match the controls to that choice.
    tmOptToggled();
}

// Builds the dialog once, together with the window, and keeps it for later runs. As on the tasks
// page, the starting values come first, then a direct call of the slots that depend on them, so
// the controls agree before the user touches anything.
void batch::buildOptionsDialog()
{
    const double s = uiScale;
    optionsDialog = new styledDialog(this, false, false, false, true, true);
    optionsDialog->setTitle(tr("Batch processing options"));
    auto *layout = new QVBoxLayout(optionsDialog);
    // Ties the dialog's minimum size to what its layout needs, so it cannot be shrunk until
    // controls are cut off.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto *tabs = optionsTabs = new QTabWidget(optionsDialog);
    layout->addWidget(tabs);
    auto *savingPage = new QWidget();
    tabs->addTab(savingPage, tr("Saving results"));
    auto *importPage = new QWidget();
    tabs->addTab(importPage, tr("Import options"));
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    startProcessingButton = new QPushButton(tr("Start processing"), optionsDialog);
    startProcessingButton->setStyleSheet(boldStyle);
    // Return starts the processing from anywhere in the dialog where no other control takes the
    // key.
    startProcessingButton->setDefault(true);
    optionsCancelButton = new QPushButton(tr("Cancel"), optionsDialog);
    buttons->addWidget(startProcessingButton);
    buttons->addWidget(optionsCancelButton);
    layout->addLayout(buttons);

    auto *saving = new QVBoxLayout(savingPage);
    auto *destination = destinationGroup = new QGroupBox(tr("Save destination"), savingPage);
    auto *dest = new QVBoxLayout(destination);
    saveToInputRadio = new QRadioButton(tr("Directory of the input photos"), destination);
    saveToInputRadio->setChecked(true);
    dest->addWidget(saveToInputRadio);
    auto *destRow = new QHBoxLayout();
    // Has no text of its own, as the path field beside it serves as its caption. It excludes
    // saveToInputRadio because both have the same parent, so neither may be moved to another one
    // alone.
    saveToCustomRadio = new QRadioButton(destination);
    outputFolderEdit = new pathEdit(true, true, pathEdit::kindAny, QString(), true);
    if (settingsStore)
        outputFolderEdit->attachLastPathMenu(&settingsStore->openSaveDialogs.savePhotoLast, false);
    destRow->addWidget(saveToCustomRadio);
    destRow->addWidget(outputFolderEdit);
    dest->addLayout(destRow);
    saving->addWidget(destination);

    auto *formatsRow = new QHBoxLayout();
    auto *grid = new QGridLayout();
    grid->setColumnStretch(1, 1);
    // The combo is taken as a reference to the pointer, so the call sets the member itself. Each
    // entry carries a number as its data, which need not equal its row.
    auto addCombo = [&](int row, const QString &label, QComboBox *&combo, const QList<QPair<QString, int>> &items) {
        grid->addWidget(new QLabel(label, savingPage), row, 0);
        combo = new QComboBox(savingPage);
        for (const auto &item : items)
            combo->addItem(item.first, item.second);
        grid->addWidget(combo, row, 1);
    };
    addCombo(0, tr("Tone mapping result:"), formatCombo,
             {{tr("Do not save"), int(outputFormat_t::none)},
              {"JPEG", int(outputFormat_t::jpeg)},
              {"JPEG XL", int(outputFormat_t::jpegXl)},
              {"HEIC", int(outputFormat_t::heic)},
              {"JPEG 2000 (JP2)", int(outputFormat_t::jpeg2000)},
              {"TIFF", int(outputFormat_t::tiff)}});
    // Row 1 is JPEG, as row 0 is "Do not save". A format inserted above it would change this
    // default.
    formatCombo->setCurrentIndex(1);
    addCombo(1, tr("Lumetra project:"), projectCombo,
             {{tr("Do not save"), 0}, {tr("Full (with inputs)"), 1}, {tr("HDR only (no inputs)"), 2}});
    // Here the stored number is the row minus one: "Do not save" is -1 and OpenEXR, in row 1, is
    // 0. The Lumetra list above stores its row unchanged, so the two must not be read alike.
    addCombo(2, tr("HDR image:"), hdrCombo,
             {{tr("Do not save"), -1}, {"OpenEXR", 0}, {"Radiance RGBE", 1}, {tr("32 bit TIFF"), 2}});
    hdrCombo->setToolTip(tr("More HDR saving options, including normalization, output color space and compression, "
                            "are available in the Program Options."));
    formatsRow->addLayout(grid);
    formatsRow->addSpacing(int(20 * s));
    auto *policy = new QVBoxLayout();
    policy->addStretch();
    overwriteRadio = new QRadioButton(tr("Overwrite existing files"), savingPage);
    renameRadio = new QRadioButton(tr("Rename if file already exists"), savingPage);
    renameRadio->setChecked(true);
    // An explicit group keeps the two policies exclusive whatever other radio buttons are placed
    // on the page. It belongs to the dialog because no layout would adopt it.
    auto *policyGroup = new QButtonGroup(optionsDialog);
    policyGroup->addButton(overwriteRadio);
    policyGroup->addButton(renameRadio);
    policy->addWidget(overwriteRadio);
    policy->addWidget(renameRadio);
    policy->addStretch();
    formatsRow->addLayout(policy);
    saving->addLayout(formatsRow);

    auto *panels = outputPanelsGroup = new QGroupBox(savingPage);
    auto *panelLayout = new QVBoxLayout(panels);
    tiffOptions = new saveOptsTiff(false, true);
    jpegOptions = new saveOptsJpeg(false, true);
    panelLayout->addWidget(tiffOptions);
    panelLayout->addWidget(jpegOptions);
    userLogoGroup = new QGroupBox(tr("Add user logo"), panels);
    userLogoGroup->setCheckable(true);
    userLogoGroup->setProperty("userLogo", true);
    userLogoGroup->setToolTip(tr("User logo requires setup in the Program Options"));
    auto *logoRow = new QHBoxLayout(userLogoGroup);
    logoRow->addWidget(new QLabel(tr("Location") + ": ", userLogoGroup));
    logoCombo = new QComboBox(userLogoGroup);
    // The positions run row by row through a grid of three by three, and the stored number is the
    // place in this array: 5 is row 1, column 2, "Center right". Reordering the names would change
    // what a stored number means. The English text is also the key for the translation, so
    // rewording one loses its translated form.
    const char *const locations[] = {"Top left",     "Top center",  "Top right",     "Center left", "Center",
                                     "Center right", "Bottom left", "Bottom center", "Bottom right"};
    // The 9 must match the number of names above; a larger count would read past the end of the
    // array.
    for (int i = 0; i < 9; ++i)
        logoCombo->addItem(tr(locations[i]), i);
    logoCombo->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    logoRow->addWidget(logoCombo);
    panelLayout->addWidget(userLogoGroup);
    saving->addWidget(panels);
    saving->addStretch();

    buildImportPage(importPage);

    // Run by hand because JPEG was chosen before the connection below was made. It comes after the
    // panels and the import page are built, so the slot finds every control it may switch.
    formatChange(formatCombo->currentIndex());
    connect(formatCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &batch::formatChange);
    connect(projectCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &batch::outputChange);
    connect(hdrCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &batch::outputChange);
    // The TIFF and JPEG panels mirror each other's resize choice. The loop ends by itself because
    // a setter emits nothing when the value stays the same: ticking one box ticks the other, whose
    // signal then finds the first already ticked.
    connect(tiffOptions->resize, &QGroupBox::toggled, jpegOptions->resize, &QGroupBox::setChecked);
    connect(jpegOptions->resize, &QGroupBox::toggled, tiffOptions->resize, &QGroupBox::setChecked);
    // The same mirroring for the edge length: 2000 typed in one box sets the other to 2000, and
    // its answer changes nothing. Both boxes need the same range, or the narrower one would clamp
    // the number and send the clamped value back.
    connect(tiffOptions->resize->longEdge, qOverload<int>(&QSpinBox::valueChanged), jpegOptions->resize->longEdge,
            &QSpinBox::setValue);
    connect(jpegOptions->resize->longEdge, qOverload<int>(&QSpinBox::valueChanged), tiffOptions->resize->longEdge,
            &QSpinBox::setValue);
    connect(startProcessingButton, &QPushButton::clicked, this, &batch::startProcessing);
    connect(optionsCancelButton, &QPushButton::clicked, optionsDialog, &QDialog::reject);
    connect(saveToInputRadio, &QRadioButton::clicked, this, &batch::saveToOptToggled);
    connect(saveToCustomRadio, &QRadioButton::clicked, this, &batch::saveToOptToggled);
    // Neither radio button has been clicked yet, so this call brings the folder field into line
    // with the initial choice.
    saveToOptToggled();
}

// Sets up the controls for how a run loads its photos. Nothing is connected here: a change has no
// effect until the values are read from the controls.
void batch::buildImportPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    autoRotateCheck = new QCheckBox(tr("Rotate automatically"), page);
    // Without a settings store the rotation defaults to on; the order of the test also keeps the
    // null pointer from being followed.
    autoRotateCheck->setChecked(!settingsStore || settingsStore->optionsOnLoad.autoRotation);
    layout->addWidget(autoRotateCheck);

    loadRawGroup = new QGroupBox(tr("Load RAW image"), page);
    auto *raw = new QVBoxLayout(loadRawGroup);
    auto *wbRow = new QHBoxLayout();
    wbRow->addWidget(new QLabel(tr("White balance") + ":", loadRawGroup));
    rawWhiteBalanceCombo = new QComboBox(loadRawGroup);
    // These two entries carry no stored number, so the choice is known by its row, 0 or 1, and
    // their order must stay.
    rawWhiteBalanceCombo->addItem(tr("As shot"));
    // The text is looked up under its existing key and the library's name is swapped afterwards,
    // so the translations need no change. A translation that does not contain "DCRAW" is shown as
    // it is.
    rawWhiteBalanceCombo->addItem(tr("DCRAW automatic (whole image)").replace("DCRAW", "LibRAW"));
    wbRow->addWidget(rawWhiteBalanceCombo);
    wbRow->addStretch();
    raw->addLayout(wbRow);
    // Captions in a grid column of their own; the sliders carry none.
    auto sliderGrid = [](QGroupBox *group, const QList<QPair<QString, slider *>> &rows) {
        // The grid is returned without a parent, so the caller has to add it to a layout, which
        // then owns it. The labels are given the group as parent straight away, and the sliders
        // were created with theirs.
        auto *grid = new QGridLayout();
        for (int r = 0; r < rows.size(); ++r) {
            grid->addWidget(new QLabel(rows.at(r).first, group), r, 0);
            grid->addWidget(rows.at(r).second, r, 1);
        }
        return grid;
    };
    const int flags = sliderDefaultButton | sliderEditable;
    rawNoiseGroup = new QGroupBox(tr("Noise filtering"), loadRawGroup);
    rawNoiseGroup->setCheckable(true);
    waveletSlider = new slider(rawNoiseGroup, QString(), flags, 0, 1, 20, 2, 0, 1);
    medianSlider = new slider(rawNoiseGroup, QString(), flags, 0, 1, 5, 1, 0, 1);
    auto *noise = new QVBoxLayout(rawNoiseGroup);
    noise->addLayout(
        sliderGrid(rawNoiseGroup, {{tr("Wavelet denoising"), waveletSlider}, {tr("Median filter"), medianSlider}}));
    raw->addWidget(rawNoiseGroup);
    rawOtherGroup = new QGroupBox(tr("Other options"), loadRawGroup);
    rawOtherGroup->setCheckable(true);
    brightnessSlider = new slider(rawOtherGroup, QString(), flags, 0, 0.1, 10, 1, 2, 0.01);
    contrastSlider = new slider(rawOtherGroup, QString(), flags, 0, 0.8, 2, 1, 2, 0.01);
    auto *other = new QVBoxLayout(rawOtherGroup);
    other->addLayout(
        sliderGrid(rawOtherGroup, {{tr("Brightness"), brightnessSlider}, {tr("Contrast"), contrastSlider}}));
    auto *recommended = new QLabel(tr("Recommended only for single RAW photo enhancement") + ":", rawOtherGroup);
    recommended->setStyleSheet(applySkin("QLabel { color: #777777; }"));
    other->addWidget(recommended);
    autoBrightnessCheck = new QCheckBox(tr("Auto adjust brightness"), rawOtherGroup);
    recoverHighlightsCheck = new QCheckBox(tr("Recover highlights"), rawOtherGroup);
    other->addWidget(autoBrightnessCheck);
    other->addWidget(recoverHighlightsCheck);
    raw->addWidget(rawOtherGroup);
    auto *rawSpaceRow = new QHBoxLayout();
    rawColorSpaceLabel = new QLabel(tr("Output color space") + ":", loadRawGroup);
    rawColorSpaceCombo = new QComboBox(loadRawGroup);
    // The stored numbers are not the rows: 6 is left out, so DCI-P3 in row 5 carries 7. The choice
    // has to be read and restored through the item data.
    for (const auto &item : QList<QPair<QString, int>>{
             {"sRGB", 1}, {"Adobe RGB", 2}, {"Wide Gamut", 3}, {"Pro Photo", 4}, {"ACES 2065-1", 5}, {"DCI-P3", 7}})
        rawColorSpaceCombo->addItem(item.first, item.second);
    rawSpaceRow->addWidget(rawColorSpaceLabel);
    rawSpaceRow->addWidget(rawColorSpaceCombo);
    rawSpaceRow->addStretch();
    raw->addLayout(rawSpaceRow);
    layout->addWidget(loadRawGroup);

    loadHdrGroup = new QGroupBox(tr("Load HDR image"), page);
    auto *hdrRow = new QHBoxLayout(loadHdrGroup);
    hdrColorSpaceLabel = new QLabel(tr("Image's color space") + ":", loadHdrGroup);
    hdrColorSpaceCombo = new QComboBox(loadHdrGroup);
    // Value 0 exists only in this list, since an HDR file can bring its own colour space. From 1
    // to 5 the numbers mean the same as in the RAW list; after that this one has ACEScg as 6 and
    // no entry for 7.
    hdrColorSpaceCombo->addItem(tr("As embedded"), 0);
    for (const auto &item : QList<QPair<QString, int>>{
             {"sRGB", 1}, {"Adobe RGB", 2}, {"Wide Gamut", 3}, {"Pro Photo", 4}, {"ACES 2065-1", 5}, {"ACEScg", 6}})
        hdrColorSpaceCombo->addItem(item.first, item.second);
    hdrRow->addWidget(hdrColorSpaceLabel);
    hdrRow->addWidget(hdrColorSpaceCombo);
    hdrRow->addStretch();
    layout->addWidget(loadHdrGroup);
    // Takes up the spare height, so the groups stay at the top of the page at their natural size.
    layout->addStretch();
}
