#pragma once

#include "engine/core/settingsKneePoints.h"
#include "engine/core/settingsRecentPaths.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

// Members of the settings store, grouped as the registry groups them. Each member that a key fills is
// listed in the key table (engine/core/settingsKeys.cpp) with its key, default, legal rule and read class;
// a new member needs a row there, and a renamed key breaks every user's stored settings.

/// Active copies are in force for this run; the setting copies are what the options dialog edits and
/// the write pass stores, so a change applies at the next start.
struct userInterfaceSettings_t {
    int activeSkin = 0;            ///< 0 dark, 1 bright, 2 dark high contrast
    int activeScale = 0;           ///< 0..4
    double activePixelRatio = 0.0; ///< 0.0 (automatic) .. 2.0
    bool activeHighDpi = false;
    int skin = 0;
    int scale = 0;
    double pixelRatio = 0.0;
    bool highDpi = false;
};

struct scratchpadSettings_t {
    bool standard = true; ///< use the system temp folder
    QString path;         ///< the user-defined folder as stored
    QString pathCurrent;  ///< the folder in use; session folders are created in it
};

struct performanceSettings_t {
    int coreCount = 1;      ///< threads for interactive work, 1..threadCount
    int coreCountBatch = 1; ///< threads while a batch runs, 1..threadCount
    bool liveAntiAliasing = false;
    bool liveToneMapping = true;
    bool liveToneMappingWhileZoomingAndPanning = false;
    int resample = 1; ///< preview resampling 1, 2 or 4
};

struct processingSettings_t {
    bool panoramaMode = false;
};

struct colorManagementSettings_t {
    bool enabled = true;
    bool bpCompensation = false;
    int inputProfile = 0;         ///< 0..7
    int intent = 0;               ///< 0..3
    QString customMonitorProfile; ///< an existing ICC file or empty
    QString systemMonitorProfile; ///< the display profile the system reported
    int outputProfile = 10;       ///< 0..5, or 10 = the system's display profile
};

/// One of the ten external editors a saved result can be handed to.
struct externalEditor_t {
    bool enabled = false;
    QString name;        ///< display name; empty means the generic "External editor n"
    QString path;        ///< the editor program
    int compression = 0; ///< 0..2
    int bitDepth = 1;    ///< 1..2
    int convertTo = 0;   ///< 0..4
    bool transferExif = true;
    bool transferExifGps = true;
    bool transferExifMakerNotes = true;
    int dpi = 300;       ///< dots per inch, 10..9999
    QString args = "%R"; ///< parameters separated by spaces; "%R" becomes the quoted result path
};

struct savingResultSettings_t {
    int externalEditor = -1; ///< -1 none, else 0..9
    QString defaultOutputFileName;
    int jpegQuality = 95;     ///< 80..100
    int jpeg2000Quality = 90; ///< 90..100
    int jpeg2000BitDepth = 1; ///< 1..2
    int jpegXlQuality = 90;   ///< 80..100
    int heicQuality = 90;     ///< 70..100
    int heicBitDepth = 8;     ///< 8 or 10
    int jpegXlBitDepth = 2;   ///< 1..2
    int tiffBitDepth = 1;     ///< 1..2
    int tiffCompression = 0;  ///< 0..2
    bool transferExif = true;
    bool transferExifGps = true;
    bool transferExifMakerNotes = true;
    int convertTo = 0; ///< 0..4
    int dpi = 300;
    int format = 0;             ///< outputFormat_t 0, 1, 3, 5, 6
    int batchFormat = 0;        ///< as format, or 21 = no result image
    int hdrFormat = 0;          ///< 0..2
    int batchProjectFormat = 0; ///< 0 none, 1..2
    int batchHdrFormat = -1;    ///< -1 none, 0..2
    bool hdrFormatTiffCompression = true;
    bool hdrNormalize = false;
    bool exrFloat = false;
    int hdrConvertTo = 0; ///< 0..6
    bool saveToSourceDirByDefault = false;
    bool hdrRemoveExpTime = true;
    int resizeLongEdge = 1920; ///< pixels
    bool resizeEnabled = false;
    int batchResizeLongEdge = 1920; ///< pixels
    bool batchResizeEnabled = false;
    QString artist;
    QString defaultDescription;
};

struct userLogoSettings_t {
    bool enabled = false;
    QString path;             ///< a readable 32-bit RGB or ARGB image, or empty
    int margin = 10;          ///< pixels, 0..1000
    double fixedScale = 10.0; ///< 1.0..50.0; whole values only survive a restart
    int size = 0;             ///< 0..2
    int location = 8;         ///< 0..8
};

struct newProjectSettings_t {
    bool showFileOpen = true;
    bool resetColorAdjustment = true;
    int autoToTm = 0;
    bool autoToTmAutoGhostRemoval = false;
    bool autoToTmPlugin = false;
};

struct batchSettings_t {
    bool autoCreateIncludeSubfolders = false;
    bool autoCreateLdr = false;
    bool autoCreateFixed = false;
    int autoCreateFixedCount = 3; ///< 2..200
    bool autoCreateAutomatic = true;
    int autoCreateAutomaticMinCount = 1;   ///< 1..199
    int autoCreateAutomaticMaxCount = 9;   ///< 2..200
    int autoCreateAutomaticMaxSecDiff = 2; ///< seconds, 1..120
    bool autoCreateAutomaticAeb = false;
    int autoCreateFilter = 0;
    QString renameTasksNamePattern;
    int savePolicy = 1;
    bool skipExisting = false;
    bool generateThumbnails = true;
    int thumbnailSize = 60; ///< pixels, 40..120
    QString createTaskLastDir;
    recentPathList_t taskLastPaths;
    QString createTaskLastFilter;
    QString saveToLastDir;
    bool saveToCustom = false;
    int ghostRemovalBase = 0; ///< 0..1
};

struct generateHdrSettings_t {
    selKneePointList_t defringeHueKneePoints;
    double defringeStrength = 2.0;
    bool defringe = false;
    bool defringeStrongerOnBorders = true;
    bool batchAutoCrop = true;
    bool autoAlign = true;
    bool autoAlignAutoCrop = true;
    bool autoLensCorrection = false;
    bool autoLensCorrectionAutoCrop = true;
    int autoLensCorrectionMode = 5; ///< 1..7
    bool moreOptions = false;
    int method = 0;             ///< 0 True HDR, 1 Smart Merge, 2 Stack
    int trueHdrSelectivity = 2; ///< 0..3
    int rejectBrightest = 0;
    int rejectDarkest = 0;
    int smartMergeStrength = 1;
    bool ghostRemoval = false;
    int ghostRemovalMode = 1; ///< 0..1
    bool ghostRemovalRepair = true;
    int ghostRemovalSmoothness = 5; ///< 1..10
    int ghostRemovalStrength = 4;   ///< 0..9
    bool saveHdrToFile = false;
    bool noiseFilter = true;
    int noiseFilterStrength = 2;
    int noiseFilterSoftness = 2;
    int noiseFilterColors = 2;
    bool dontRecoverResponseCurve = false;
    bool dontNormalize = false;
    bool dontPreprocess = false;
    bool showAutoTuneOption = false;
};

struct enhanceLdrSettings_t {
    bool noiseFilter = true;
    int noiseFilterStrength = 2;
    int noiseFilterSoftness = 2;
    int noiseFilterColors = 2;
};

struct loadHdrSettings_t {
    int colorSpace = 0; ///< 0..6
    bool noiseFilter = true;
    int noiseFilterStrength = 2;
    int noiseFilterSoftness = 2;
    int noiseFilterColors = 2;
};

struct loadRawSettings_t {
    bool autoPreview = true;
    int colorSpace = 1;       ///< 1..5 or 7
    int whiteBalance = 0;     ///< 0..1
    double temperature = 1.0; ///< factor 0.0..2.0
    double tint = 1.0;        ///< factor 0.0..2.0
    bool other = false;
    bool recoverHighlights = false;
    bool autoBrighten = false;
    double brightness = 1.0;
    double contrast = 1.0;
    bool noiseFilter = false;
    int noiseFilterWavelet = 5;
    int noiseFilterMedian = 1;
    bool rggb = false;
    bool loadAllWithTheSameSettings = true;
    QString lastDarkFolder;
    QString lastFlatFolder;
    bool flipHorizontal = false;
    bool flipVertical = false;
    int demosaicAlgorithm = 4;        ///< 0..4
    int demosaicAlgorithmPreview = 0; ///< 0..4
};

struct loadFitsSettings_t {
    bool autoPreview = true;
    bool flipHorizontal = false;
    bool flipVertical = false;
    double black = 0.0;
    double white = 0.0;
    double gamma = 1.0;
    bool loadAllWithTheSameSettings = true;
    QString lastDarkFolder;
    QString lastFlatFolder;
};

struct alignmentSettings_t {
    int method = 3; ///< alignMethod 0..3
    bool autoContrast = false;
};

struct savePreprocessedSettings_t {
    int format = 0; ///< outputFormat_t 0, 1, 3, 5, 6
    QString prefixSuffix = "preprocessed";
    recentPathList_t lastPaths;
    bool prefix = false;
};

struct openSaveDialogsSettings_t {
    bool native = true;
    QString openPhotoLastFilter;
    QString savePhotoLastFilter;
    recentPathList_t openPhotoLast;
    recentPathList_t savePhotoLast;
    recentPathList_t openProjectLast;
    recentPathList_t saveProjectLast;
    recentPathList_t openSaveAuxLast;
    recentPathList_t openSaveSettingsLast;
    recentPathList_t openLutLast;
    recentPathList_t openLogoLast;
    recentPathList_t rawDarkFrameLast;
    recentPathList_t rawFlatFrameLast;
    recentPathList_t fitsDarkFrameLast;
    recentPathList_t fitsFlatFrameLast;
};

struct optionsOnLoadSettings_t {
    bool enabled = false;
    int resize = 1;
    bool autoRotation = true;
};

struct miscSettings_t {
    int showNavigator = 2;      ///< 0..2
    int navigatorHideDelay = 1; ///< 0..2
    bool navigatorAlwaysVisible = false;
    bool zoomWithCtrl = false;
    bool layerMaskUndo = true;
    QString defaultToneMappingSettings;
    QStringList lutSearches;  ///< at most 20, no duplicates
    QStringList lensSearches; ///< at most 30, no duplicates
    QString lastShownNews;
    QString language; ///< two-letter language code
    bool autoCheckUpdates = true;
    QString updateHost;         ///< host[:port] of the update check, asked over HTTPS only; empty: no check
    int backgroundColor = 2;    ///< 0..8
    int presetFilterOption = 0; ///< 0..2
    QString presetFilterUserGroup;
    int cropGuidelines = 1; ///< 0..4
    bool keepCropAspectRatioSelection = false;
    bool distortionLockBoth = true;
    double keptAspectRatio = 0.0;
    bool maskPaintingIntelligent = true;
    int maskPaintingIntelligentThreshold = 4;
    int presetThumbSize = 300; ///< pixels, 148..300
    bool saveHdrDataInProject = false;
    bool saveInputsInProject = true;
    int splitViewMode = 1; ///< 1..4
    bool requireCameraAndLensMountsMatching = true;
    int healingMode = 0;
    int healingAlignment = 0; ///< 0..2
    int healingSize = 30;
    double healingSmoothness = 0.8;
    double healingOpacity = 1.0;
    int allowedSizeDifference = 0; ///< 0..10
    bool forceUseAebExif = false;
    bool detectPanorama = true;
    bool useLastPresetAsDefault = false;
    bool useOldExiftool = false;
};

struct lensFunSettings_t {
    bool favouriteShowOnly = false;
    bool favouriteSearchOnly = false;
};

struct localContrastOptionsSettings_t {
    bool visible = false;
    bool haloReduction = false;
    double whiteBlow = 0.99;
    double noiseStrength = 0.2; ///< 0..1, set by the local-contrast options panel, never stored
    double noiseSoftness = 0.2; ///< 0..1, set by the local-contrast options panel, never stored
};

/// The settings store: every program option, read from the registry key at start-up, brought into its
/// legal set by sanityCheck and written back on demand. One object per run behind `settingsStore`;
/// built, read, checked and written on the GUI thread; worker threads only read members.
class programOptionsSettings : public QObject
{
    Q_OBJECT

  public:
    /// Builds the store and reads every key. windowRect is the saved main-window rectangle, which picks
    /// the screen whose pixel ratio and dots per inch the store records.
    explicit programOptionsSettings(const QRect &windowRect = QRect(0, 0, 800, 570));
    ~programOptionsSettings() override;
    programOptionsSettings(const programOptionsSettings &) = delete;
    programOptionsSettings &operator=(const programOptionsSettings &) = delete;

    /// Reads the keys of class "every"; with initial also those of class "first". Ends with sanityCheck.
    void readSettings(bool initial);
    /// Checks the store and writes every written-back key. False when the settings file did not
    /// take them (a read-only folder: registryKeyKept has logged it), with *cause the system's word.
    bool writeSettings(QString *cause = nullptr);
    /// Brings every member into its legal set.
    void sanityCheck();
    /// Display name of editor index 0..9: its trimmed name, else "External editor n" (n = index + 1).
    QString externalEditorName(int index) const;

    bool resetScheduled = false;
    bool showQtAbout = false;
    userInterfaceSettings_t userInterface;
    int logicalDpi = 96;  ///< of the screen under the saved window, truncated
    int physicalDpi = 96; ///< of the screen under the saved window, truncated
    scratchpadSettings_t scratchpad;
    performanceSettings_t performance;
    processingSettings_t processing;
    colorManagementSettings_t colorManagement;
    std::array<externalEditor_t, 10> externalEditors;
    int externalEditorSelected = 0; ///< 0..9
    savingResultSettings_t savingResult;
    userLogoSettings_t userLogo;
    newProjectSettings_t newProject;
    batchSettings_t batch;
    generateHdrSettings_t generateHdr;
    loadHdrSettings_t loadHdr;
    loadRawSettings_t loadRaw;
    loadFitsSettings_t loadFits;
    enhanceLdrSettings_t enhanceLdr;
    alignmentSettings_t alignment;
    savePreprocessedSettings_t savePreprocessed;
    openSaveDialogsSettings_t openSaveDialogs;
    optionsOnLoadSettings_t optionsOnLoad;
    miscSettings_t misc;
    lensFunSettings_t lensFun;
    localContrastOptionsSettings_t localContrastOptions;
    QString userFolder;
    bool userFolderReady = false;  ///< the user folder exists (created when missing) and is writable
    int installerLanguage = 0;     ///< Windows language identifier, 0 without an installer
    double devicePixelRatio = 1.0; ///< for all drawing; 1.0 while high DPI is off for this run
    double screenPixelRatio = 1.0; ///< of the screen under the saved window
    int fileDialogOptions = 0;     ///< 16 (no native dialog) when "OpenSaveDialogs/Native" is false
    QString osName;
    int threadCount = 1; ///< min(ideal thread count, 64)
};

/// The one settings store of the process; set by the start-up code, valid until after the event loop.
extern programOptionsSettings *settingsStore;

/// The accepted default output-name pattern: P when it builds on "%C" with "%L" (without "%F"), or on
/// "%F", "%0" or "%1" without "%C" and "%L"; otherwise "%C%L_Lumetra%P".
QString checkOutputNamePattern(const QString &pattern);

/// Program language code of a Windows language identifier ("en" for unknown ones, and for 0).
QString languageFromLangId(int langId);

/// Windows language identifier of a language code (1033 for unknown codes).
int langIdFromLanguage(const QString &language);

/// Writes "Installer/Language" as the decimal identifier of the language code.
void storeInstallerLanguage(const QString &language);
