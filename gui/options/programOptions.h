#pragma once

#include "engine/core/programOptionsSettings.h"
#include "gui/ui/styledDialog.h"

#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class pathEdit;
class processingProject;

/// "Program options": edits the settings store on nine pages. Every show re-reads the registry and
/// fills the pages; "Ok" checks, stores and writes all settings (exec() 1); "Cancel" leaves the store
/// alone (0); "Reset all settings" schedules a reset for the next shut-down (100).
class programOptions : public styledDialog
{
    Q_OBJECT
  public:
    /// The pages in tab order.
    enum {
        pageAppearance = 0,
        pageScratchpad = 1,
        pageUserData = 2,
        pagePerformance = 3,
        pageExternalEditor = 4,
        pageNewProject = 5,
        pageSavingResult = 6,
        pageUserLogo = 7,
        pageMisc = 8
    };
    /// exec() after a confirmed "Reset all settings".
    static constexpr int resetResult = 100;

    programOptions(QWidget *parent, processingProject *project);

    /// Makes page 0..8 current, so that the next show opens there.
    void showPage(int index);

    /// The default user folder (engine/platform/userFolders.h), native separators.
    static QString defaultUserFolder();
    /// The system temporary folder, native separators.
    static QString systemTempFolder();
    /// The system information text of the "Appearance" page (HTML).
    QString systemInformationText() const;

    processingProject *project = nullptr;
    double scale = 1.0; ///< UI scale factor of this run

    QTabWidget *tabs = nullptr;
    QPushButton *resetButton = nullptr, *okButton = nullptr, *cancelButton = nullptr;

    // "Appearance"
    QComboBox *skinBox = nullptr, *scaleBox = nullptr, *pixelRatioBox = nullptr;
    QCheckBox *highDpiBox = nullptr;
    QLabel *systemInfoLabel = nullptr;
    // "Scratch pad memory"
    QRadioButton *systemTempRadio = nullptr, *userTempRadio = nullptr;
    QLabel *systemTempLabel = nullptr, *freeSpaceLabel = nullptr;
    pathEdit *scratchpadEdit = nullptr;
    QPushButton *showSystemTempButton = nullptr, *showUserTempButton = nullptr;
    // "User data"
    QRadioButton *defaultUserFolderRadio = nullptr, *userUserFolderRadio = nullptr;
    QLabel *defaultUserFolderLabel = nullptr;
    pathEdit *userFolderEdit = nullptr;
    QPushButton *showDefaultUserFolderButton = nullptr, *showUserUserFolderButton = nullptr;
    // "Performance"
    QComboBox *coreCountBox = nullptr, *coreCountBatchBox = nullptr, *resampleBox = nullptr;
    QLabel *resampleLabel = nullptr;
    QCheckBox *liveAntiAliasingBox = nullptr, *liveToneMappingBox = nullptr, *liveZoomPanBox = nullptr;
    // "External editor"
    QComboBox *editorBox = nullptr;
    QCheckBox *editorEnabledBox = nullptr;
    pathEdit *editorPathEdit = nullptr;
    QLineEdit *editorArgsEdit = nullptr;
    QComboBox *editorCompressionBox = nullptr, *editorBitDepthBox = nullptr, *editorConvertBox = nullptr;
    QSpinBox *editorDpiBox = nullptr;
    QCheckBox *editorExifBox = nullptr, *editorGpsBox = nullptr, *editorMakerNotesBox = nullptr;
    QLabel *editorPathLabel = nullptr, *editorArgsLabel = nullptr, *editorCompressionLabel = nullptr,
           *editorBitDepthLabel = nullptr, *editorDpiLabel = nullptr, *editorConvertLabel = nullptr;
    std::array<externalEditor_t, 10> editors; ///< working copy, taken from the store at every show
    int currentEditor = -1;                   ///< index shown; -1 before the first show and while filling
    // "New project"
    QComboBox *autoToTmBox = nullptr;
    QCheckBox *autoGhostBox = nullptr, *autoPluginBox = nullptr, *resetColorBox = nullptr, *showFileOpenBox = nullptr;
    // "Saving result"
    QLineEdit *outputNameEdit = nullptr, *artistEdit = nullptr, *descriptionEdit = nullptr;
    QComboBox *hdrFormatBox = nullptr, *hdrConvertBox = nullptr, *exrFloatBox = nullptr;
    QCheckBox *normalizeBox = nullptr, *tiffDeflateBox = nullptr, *sourceDirBox = nullptr, *removeExpTimeBox = nullptr;
    // "User logo"
    pathEdit *logoEdit = nullptr;
    QComboBox *logoSizeBox = nullptr, *logoLocationBox = nullptr;
    QDoubleSpinBox *logoScaleBox = nullptr;
    QSpinBox *logoMarginBox = nullptr;
    QLabel *logoScaleLabel = nullptr, *logoMarginLabel = nullptr;
    // "Miscellaneous"
    QComboBox *demosaicBox = nullptr, *navigatorBox = nullptr, *navigatorHideBox = nullptr;
    QLabel *navigatorHideLabel = nullptr;
    QSpinBox *sizeDifferenceBox = nullptr;
    QCheckBox *detectPanoramaBox = nullptr, *lastPresetBox = nullptr, *zoomWithCtrlBox = nullptr,
              *nativeDialogsBox = nullptr, *aebExifBox = nullptr, *oldExiftoolBox = nullptr;
    QPushButton *clearExiftoolButton = nullptr;

  public slots:
    /// "Ok": checks, tells about restarts, stores and writes every setting, accepts.
    void writeSettingsAndClose();
    /// "Reset all settings": asks, then schedules the reset and ends with 100.
    void scheduleReset();
    void showSystemTempSlot();
    void showUserTempSlot();
    void showDefaultUserFolderSlot();
    void showUserUserFolderSlot();
    void scratchpadToggle();
    void userDataToggle();
    void updateFreeSpace();
    void clearExiftoolTempSlot();
    void toggleClearExiftoolTempEnable();

  protected:
    void showEvent(QShowEvent *event) override;

  private slots:
    void liveToneMappingChanged(int state);
    void autoToTMchanged(int idx);
    void toggleHdrFormat();
    void switchUserLogoSize();
    void switchUserLogoMargin();
    void toggleNavigatorHideEnable();
    void selectExternalEditor(int index);
    void externalEditorToggle(int state);
    void transferExifToggle(int state);
    void renameExternalEditor(const QString &text);

  private:
    QWidget *buildAppearancePage();
    QWidget *buildScratchpadPage();
    QWidget *buildUserDataPage();
    QWidget *buildPerformancePage();
    QWidget *buildExternalEditorPage();
    QWidget *buildNewProjectPage();
    QWidget *buildSavingResultPage();
    QWidget *buildUserLogoPage();
    QWidget *buildMiscPage();
    QLabel *smallPrint(const QString &text, QWidget *parent) const;
    void fillFromStore();
    void fillExternalEditors();
    void storeExternalEditor();
    void updateExternalEditorNames(int index);
    void storeIntoStore(const QString &userFolder);
    void openFolder(const QString &folder);
    int scaled(int base) const { return int(base * scale); }
};
