/*
 * Describes the program's stored settings as one table and moves values between stored form and
 * the settings store by it. A row ties a key to a type, a default, legal values, optional hooks
 * and an accessor that finds the member, so the functions at the end need no code per setting.
 * convertSettingValue brings a stored value into the form setSettingMember expects, and
 * settingMemberValue goes the other way. Row order is part of the logic: defaults and hooks of
 * later rows use members and context flags that earlier rows filled.
 */
#include "engine/core/settingsKeys.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/core/settingsEnvironment.h"
#include "engine/platform/userFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cmath>
#include <type_traits>
#include <utility>

// The stored spellings below are what users' registries hold, misspellings included
// ("LoadRAW/DemnosaicAlgorithm", "GenerateHDR/DontRecoverResponceCurve"); never correct them.

namespace
{

// Declared without a body on purpose of the build: a member whose type has no specialisation
// below, a float for example, stops the build instead of being accessed through a wrong cast
// later.
template <typename T> constexpr settingType_t typeOf();
template <> constexpr settingType_t typeOf<bool>()
{
    return settingType_t::boolean;
}
template <> constexpr settingType_t typeOf<int>()
{
    return settingType_t::integer;
}
template <> constexpr settingType_t typeOf<double>()
{
    return settingType_t::real;
}
template <> constexpr settingType_t typeOf<QString>()
{
    return settingType_t::text;
}
template <> constexpr settingType_t typeOf<QStringList>()
{
    return settingType_t::textList;
}
// A list of path groups is a type of its own, not a text list: its value travels as one joined
// string, which joinRecentPaths makes and parseRecentPaths takes apart.
template <> constexpr settingType_t typeOf<recentPathList_t>()
{
    return settingType_t::recentPaths;
}
template <> constexpr settingType_t typeOf<selKneePointList_t>()
{
    return settingType_t::kneePoints;
}

using accessor_t = void *(*)(programOptionsSettings &, int);

// A member of the store (or of editor `index`) together with its type, checked at compile time.
#define MEMBER(path)                                                                                                   \
    memberOf<std::remove_reference_t<decltype(std::declval<programOptionsSettings &>().path)>>(                        \
        [](programOptionsSettings &s, int) -> void * { return &s.path; })
// The lambda captures nothing, so it converts to the plain function pointer accessor_t. The editor
// number therefore cannot be baked in; it arrives as the argument i, which settingMemberValue and
// setSettingMember take from the row's index.
#define EDITOR(field)                                                                                                  \
    memberOf<decltype(externalEditor_t::field)>(                                                                       \
        [](programOptionsSettings &s, int i) -> void * { return &s.externalEditors[size_t(i)].field; })

// Type and accessor travel as a pair made from the same member expression. The casts from void *
// in settingMemberValue and setSettingMember are correct only while the two agree, so build pairs
// through MEMBER or EDITOR and not by hand.
struct memberRef {
    settingType_t type;
    accessor_t accessor;
};

template <typename T> memberRef memberOf(accessor_t accessor)
{
    return memberRef{typeOf<T>(), accessor};
}

// Fluent builder of one table row; unset columns keep settingKey_t's defaults.
struct row {
    settingKey_t k;
    row(const QString &key, memberRef member)
    {
        k.key = key;
        k.type = member.type;
        k.member = member.accessor;
    }
    // A key without a member of its own (legacy keys, keys written from another member).
    row(const QString &key, settingType_t type)
    {
        k.key = key;
        k.type = type;
    }
    row &def(const QVariant &value)
    {
        k.defaultValue = value;
        return *this;
    }
    // Takes a plain function pointer, so a lambda given here must not capture. What the default
    // depends on has to come from the context: members read by earlier rows, flags left by hooks,
    // or the settings themselves.
    row &computed(QVariant (*function)(const settingsReadContext_t &))
    {
        k.defaultFunction = function;
        return *this;
    }
    // The replacement is a column separate from the default and may differ from it: JpegQuality
    // defaults to 95 but has 100 as its replacement for the range 80 to 100.
    row &range(double low, double high, const QVariant &replacement)
    {
        k.rule = legalRule_t::range;
        k.low = low;
        k.high = high;
        k.replacement = replacement;
        return *this;
    }
    // For choices with gaps, which a range cannot express: LoadRAW/ColorSpace allows 1 to 5 and 7,
    // but not 6.
    row &oneOf(std::vector<int> legal, int replacement)
    {
        k.rule = legalRule_t::set;
        k.legalSet = std::move(legal);
        k.replacement = replacement;
        return *this;
    }
    row &coreCount()
    {
        k.rule = legalRule_t::coreCount;
        return *this;
    }
    // Carries bounds but no replacement value, unlike range() and oneOf().
    row &clampWhenRead(int low, int high)
    {
        k.rule = legalRule_t::clampWhenRead;
        k.low = low;
        k.high = high;
        return *this;
    }
    // Overrides the type that the constructor took from the member, while the member itself stays
    // a double. The stored text "10" then converts to 10.0, and "10.5" is refused. Use it on
    // double members only, because both real types are accessed through a double pointer.
    row &readAsInteger()
    {
        k.type = settingType_t::realReadAsInteger;
        return *this;
    }
    // For keys that the row describes for reading alone, such as the suffix keys that
    // legacyOutputPattern turns into a pattern.
    row &notWritten()
    {
        k.writtenBack = false;
        return *this;
    }
    // The hook gets the context as mutable, so it can correct the member just read, fill members
    // without a key, or leave a flag for later rows. A row holds one hook; a second call replaces
    // the first.
    row &after(void (*hook)(settingsReadContext_t &))
    {
        k.afterRead = hook;
        return *this;
    }
    // For a row whose stored value is derived from the store instead of read from a member of its
    // own, as Misc/ShowCropGuidelines does from the number that replaced it.
    row &writes(QVariant (*value)(const programOptionsSettings &))
    {
        k.writeValue = value;
        return *this;
    }
    // Needed on rows made with EDITOR, where it picks the element of externalEditors; accessors
    // made with MEMBER ignore it.
    row &index(int i)
    {
        k.index = i;
        return *this;
    }
};

// Every read: make sure the user folder exists and can be written; the main window warns when not.
void setUpUserFolder(settingsReadContext_t &c)
{
    // This hook hangs on Installer/Language, the row right after Installer/UserFolder, so
    // userFolder is filled by the time it runs. It must also come before the performance rows,
    // whose defaults use the bigScreen flag set at its end.
    programOptionsSettings &s = c.store;
    logMessage("checking user folder: %s\n", s.userFolder.toLocal8Bit().constData());
    s.userFolderReady = true;
    // mkpath creates missing parent folders as well, and it is tried only when the folder is
    // absent. A failure is recorded in the flag and does not stop the read.
    if (!dirExists(s.userFolder) && !QDir().mkpath(s.userFolder))
        s.userFolderReady = false;
    // Tested separately because a folder that exists, and so passed the step above, can still be
    // read-only.
    if (!isDirWritable(s.userFolder))
        s.userFolderReady = false;
    logMessage("user folder ready: %d\n", s.userFolderReady ? 1 : 0);
    // An empty rectangle is enough here: the two facts used below, the primary screen's width and
    // whether some screen is high-DPI, do not depend on where the window is.
    const displayFacts_t facts = settingsDisplayFacts(QRect());
    // The width must exceed 2000: 1920 at pixel ratio 1 is not big, 2560 is. A high-DPI screen
    // sets the flag whatever its width, and also when it is not the primary one.
    c.bigScreen = facts.primaryScreenWidth > 2000 || facts.anyHighDpiScreen;
}

// The two parts are joined as they stand, so sub has to bring its own leading slash, as "/presets"
// does.
QString userSubFolder(const settingsReadContext_t &c, const char *sub)
{
    return c.store.userFolder + sub;
}

// Older versions kept batch formats as codes 10..20 that also chose a project file.
void mapLegacyBatchFormat(settingsReadContext_t &c)
{
    // Rewrites the member in place and tells later rows whether it did. With code 13 the format
    // becomes 3 and the flag is true, so BatchProjectFormat defaults to 1; with a plain 3 the
    // format stays 3, the flag is false and that default is 0.
    int &format = c.store.savingResult.batchFormat;
    // Assumed true for the listed codes and taken back in the default branch. It is thus set one
    // way or the other on each run, and a repeated read with the same context cannot keep an old
    // true.
    c.legacyBatchFormat = true;
    switch (format) {
    case 10:
        format = 0;
        break;
    case 11:
        format = 1;
        break;
    case 12:
        format = 0;
        break;
    case 13:
        format = 3;
        break;
    case 14:
        format = 6;
        break;
    case 15:
        format = 5;
        break;
    case 19:
    case 20:
        format = 21;
        break;
    // Current formats end up here, and so do codes without a case, such as 16 to 18: the value is
    // left as it is and does not count as a legacy one.
    default:
        c.legacyBatchFormat = false;
        break;
    }
}

// For keys that a hook or default function fetches straight from the settings. It applies the same
// conversion as a boolean row, so "yes" gives the fallback; QVariant::toBool would have taken that
// text as true.
bool strictBool(const QVariant &stored, bool fallback)
{
    QVariant converted;
    return convertSettingValue(stored, settingType_t::boolean, converted) ? converted.toBool() : fallback;
}

// Depends on BatchFormat, HdrFormat and BatchProjectFormat, so its row has to stay below theirs in
// the table, and below the mapping of legacy codes that can change the first of them.
QVariant batchHdrFormatDefault(const settingsReadContext_t &c)
{
    const savingResultSettings_t &r = c.store.savingResult;
    // Fetched from the settings and not from generateHdr.saveHdrToFile, because that member's row
    // comes in a later group and is not filled yet at this point.
    const bool saveHdr = strictBool(c.settings.value("GenerateHDR/SaveHDRtoFile", false), false);
    // This case comes before the SaveHDRtoFile test and ignores it: format 21 with project format
    // 0 takes the HDR format in any event. Otherwise the old switch decides; with hdrFormat 2,
    // batch format 1 and the switch off, the default is -1.
    if (r.batchFormat == 21 && r.batchProjectFormat == 0)
        return r.hdrFormat;
    return saveHdr ? r.hdrFormat : -1;
}

// An empty pattern is built from the suffix keys of older versions.
void legacyOutputPattern(settingsReadContext_t &c)
{
    QString &pattern = c.store.savingResult.defaultOutputFileName;
    // A pattern that is already there wins, so the old suffix keys have an effect only as long as
    // no pattern is stored.
    if (!pattern.isEmpty())
        return;
    QVariant suffixValue;
    // A suffix with an unquoted comma arrives as a list and is joined again by the conversion. A
    // value that cannot become text counts as no suffix.
    if (!convertSettingValue(c.settings.value("SavingResult/Suffix", QString()), settingType_t::text, suffixValue))
        suffixValue = QString();
    // Percent signs introduce the placeholders of a pattern, so they are taken out of the old free
    // text: "50%P" becomes "50P" and cannot turn into a placeholder by accident.
    const QString suffix = suffixValue.toString().remove('%');
    // Tested after the removal, so a suffix of nothing but percent signs also gets the standard
    // pattern. The suffix "web" gives "%C%L_web%P", or "%C%L_web" when AddPresetNameSuffix is off;
    // an absent AddPresetNameSuffix counts as on.
    if (suffix.isEmpty())
        pattern = "%C%L_Lumetra%P";
    else if (strictBool(c.settings.value("SavingResult/AddPresetNameSuffix", true), true))
        pattern = "%C%L_" + suffix + "%P";
    else
        pattern = "%C%L_" + suffix;
}

// pathCurrent has no key of its own, so it gets its value here. Whenever the hook runs, it
// overwrites what pathCurrent held.
void copyScratchpadPath(settingsReadContext_t &c)
{
    c.store.scratchpad.pathCurrent = c.store.scratchpad.path;
}

void setFileDialogOptions(settingsReadContext_t &c)
{
    // Derived from the Native switch when that key is read. Code that changes the switch by
    // setSettingMember alone leaves this value behind.
    c.store.fileDialogOptions = c.store.openSaveDialogs.native ? 0 : 16;
}

// This hook and the next three copy a value just read into its active twin. No table row owns the
// twins, which is why settingsMemberDump prints them separately.
void activateSkin(settingsReadContext_t &c)
{
    c.store.userInterface.activeSkin = c.store.userInterface.skin;
}
void activateScale(settingsReadContext_t &c)
{
    c.store.userInterface.activeScale = c.store.userInterface.scale;
}
void activatePixelRatio(settingsReadContext_t &c)
{
    c.store.userInterface.activePixelRatio = c.store.userInterface.pixelRatio;
}
void activateHighDpi(settingsReadContext_t &c)
{
    c.store.userInterface.activeHighDpi = c.store.userInterface.highDpi;
}

// Output profile 10 stands for the display profile the system reports; a newly reported one wins.
void queryDisplayProfile(settingsReadContext_t &c)
{
    // Runs after OutputProfile is read, and the row of SystemMonitorProfile must stand before it:
    // the path remembered from earlier is what the reported one is compared with.
    colorManagementSettings_t &cm = c.store.colorManagement;
    logMessage("getting monitor color profile...\n");
    const QString found = settingsDisplayProfilePath();
    // The output profile changes only when the reported path differs from the remembered one and
    // the file exists. With profile 3 chosen and path A remembered, a report of A keeps 3, while a
    // report of an existing B switches to 10 and remembers B. A report of a missing file changes
    // nothing.
    if (found != cm.systemMonitorProfile && fileExists(found)) {
        cm.outputProfile = 10;
        cm.systemMonitorProfile = found;
    }
    // Profile 10 needs a file behind it. This catches a remembered profile that has since been
    // deleted, and the first start on a system that reports none; 1 is also the replacement value
    // in this key's row.
    if (cm.outputProfile == 10 && !fileExists(cm.systemMonitorProfile))
        cm.outputProfile = 1;
    logMessage("monitor color profile: %s\n", cm.systemMonitorProfile.toLocal8Bit().constData());
}

std::vector<settingKey_t> buildTable()
{
    using T = settingType_t;
    std::vector<settingKey_t> table;
    // Elements of an initializer_list are const, so a key is copied into the table first and gets
    // its read class there. One call thus gives a whole group the same class, and calls append in
    // the order in which they stand.
    auto add = [&table](readClass_t readClass, std::initializer_list<row> rows) {
        for (const row &r : rows) {
            table.push_back(r.k);
            table.back().readClass = readClass;
        }
    };
    const readClass_t every = readClass_t::every;
    const readClass_t first = readClass_t::first;

    // Keep the order of this group. UserFolder must precede the hook on Installer/Language that
    // checks it, that hook must precede the defaults that ask for bigScreen, and
    // ExternalEditor/Selected must precede SavingResult/ExternalEditor, which takes it as its
    // default.
    add(every,
        {
            row("ShowQtAbout", MEMBER(showQtAbout)).def(false).notWritten(),
            row("Installer/UserFolder", MEMBER(userFolder)).computed([](const settingsReadContext_t &) -> QVariant {
                return defaultUserFolder();
            }),
            // Written only by storeInstallerLanguage at the end of the write pass.
            row("Installer/Language", MEMBER(installerLanguage)).def(0).notWritten().after(setUpUserFolder),
            row("Scratchpad/Path", MEMBER(scratchpad.path)).def(QString()).after(copyScratchpadPath),
            row("Scratchpad/Standard", MEMBER(scratchpad.standard)).def(true),
            row("Performance/CoreCount", MEMBER(performance.coreCount))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.threadCount; })
                .coreCount(),
            row("Performance/CoreCountBatch", MEMBER(performance.coreCountBatch))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.threadCount; })
                .coreCount(),
            row("Performance/LiveAntiAliasing", MEMBER(performance.liveAntiAliasing))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.threadCount > 2; }),
            row("Performance/LiveToneMapping", MEMBER(performance.liveToneMapping)).def(true),
            row("Performance/LiveToneMappingWhileZoomingAndPanning",
                MEMBER(performance.liveToneMappingWhileZoomingAndPanning))
                .computed([](const settingsReadContext_t &c) -> QVariant {
                    // A big screen demands more threads: at least 6, against at least 4 otherwise.
                    // With 4 or 5 threads the default is therefore true on a small screen and
                    // false on a big one.
                    const int n = c.store.threadCount;
                    return (n > 5 && c.bigScreen) || (n > 3 && !c.bigScreen);
                }),
            row("Performance/Resample", MEMBER(performance.resample))
                .computed([](const settingsReadContext_t &c) -> QVariant {
                    // The conditional operator binds more loosely than ||, so the whole test
                    // chooses between 2 and 1: fewer than 4 threads or a big screen gives 2, and 4
                    // threads on a small screen give 1.
                    return c.store.threadCount < 4 || c.bigScreen ? 2 : 1;
                })
                .oneOf({1, 2, 4}, 1),
            row("ExternalEditor/Selected", MEMBER(externalEditorSelected)).def(0).range(0, 9, 0),
        });

    // Editor 0 is the group "ExternalEditor/", editor n the group "ExternalEditor<n + 1>/".
    for (int i = 0; i < 10; ++i) {
        // The second editor (i = 1) gets "ExternalEditor2/" and the last one "ExternalEditor10/";
        // a group "ExternalEditor1/" does not occur. The unnumbered group also holds the Selected
        // key, which belongs to no single editor.
        const QString g = i == 0 ? QString("ExternalEditor/") : QString("ExternalEditor%1/").arg(i + 1);
        // Each row of an editor needs index(i): the accessors are the same functions in all ten
        // rounds, and the index alone tells them which editor is meant.
        add(every, {
                       row(g + "Enabled", EDITOR(enabled)).index(i).def(false),
                       row(g + "Name", EDITOR(name)).index(i).def(QString()),
                       row(g + "Args", EDITOR(args)).index(i).def(QString("%R")),
                       row(g + "Path", EDITOR(path)).index(i).def(QString()),
                       row(g + "Compression", EDITOR(compression)).index(i).def(0).range(0, 2, 0),
                       row(g + "BitDepth", EDITOR(bitDepth)).index(i).def(1).range(1, 2, 1),
                       row(g + "TransferExif", EDITOR(transferExif)).index(i).def(true),
                       row(g + "TransferExifGPS", EDITOR(transferExifGps)).index(i).def(true),
                       row(g + "TransferExifMakerNotes", EDITOR(transferExifMakerNotes)).index(i).def(true),
                       row(g + "ConvertTo", EDITOR(convertTo)).index(i).def(0).range(0, 4, 0),
                       row(g + "Dpi", EDITOR(dpi)).index(i).def(300).range(10, 9999, 300),
                   });
    }

    // Several rows here lean on earlier ones. BatchFormat maps its legacy codes before
    // BatchProjectFormat asks whether it did, and BatchHdrFormat's default needs both of these and
    // HdrFormat. The rows for Suffix, AddPresetNameSuffix and AutoLDR have no member; the code
    // that wants those keys fetches them from the settings directly, so their own position does
    // not matter.
    add(every,
        {
            row("SavingResult/ExternalEditor", MEMBER(savingResult.externalEditor))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.externalEditorSelected; })
                .range(-1, 9, -1),
            row("SavingResult/Suffix", T::text).def(QString()).notWritten(),
            row("SavingResult/AddPresetNameSuffix", T::boolean).def(true).notWritten(),
            row("SavingResult/DefaultOutputFileName", MEMBER(savingResult.defaultOutputFileName))
                .def(QString())
                .after(legacyOutputPattern),
            row("SavingResult/JpegQuality", MEMBER(savingResult.jpegQuality)).def(95).range(80, 100, 100),
            row("SavingResult/Jpeg2000Quality", MEMBER(savingResult.jpeg2000Quality)).def(90).range(90, 100, 100),
            row("SavingResult/Jpeg2000BitDepth", MEMBER(savingResult.jpeg2000BitDepth)).def(1).range(1, 2, 1),
            row("SavingResult/JpegXLQuality", MEMBER(savingResult.jpegXlQuality)).def(90).range(80, 100, 100),
            row("SavingResult/HeicQuality", MEMBER(savingResult.heicQuality)).def(90).range(70, 100, 90),
            row("SavingResult/HeicBitDepth", MEMBER(savingResult.heicBitDepth)).def(8).oneOf({8, 10}, 8),
            row("SavingResult/JpegXLBitDepth", MEMBER(savingResult.jpegXlBitDepth)).def(2).range(1, 2, 2),
            row("SavingResult/TiffBitDepth", MEMBER(savingResult.tiffBitDepth)).def(1).range(1, 2, 1),
            row("SavingResult/TiffCompression", MEMBER(savingResult.tiffCompression)).def(0).range(0, 2, 0),
            row("SavingResult/TransferExif", MEMBER(savingResult.transferExif)).def(true),
            row("SavingResult/TransferExifGPS", MEMBER(savingResult.transferExifGps)).def(true),
            row("SavingResult/TransferExifMakerNotes", MEMBER(savingResult.transferExifMakerNotes)).def(true),
            row("SavingResult/ConvertTo", MEMBER(savingResult.convertTo)).def(0).range(0, 4, 0),
            row("SavingResult/Dpi", MEMBER(savingResult.dpi)).def(300).range(10, 9999, 300),
            row("SavingResult/Format", MEMBER(savingResult.format)).def(0).oneOf({0, 1, 3, 5, 6}, 0),
            row("SavingResult/BatchFormat", MEMBER(savingResult.batchFormat))
                .def(0)
                .oneOf({0, 1, 3, 5, 6, 21}, 0)
                .after(mapLegacyBatchFormat),
            row("SavingResult/HdrFormat", MEMBER(savingResult.hdrFormat)).def(0).range(0, 2, 0),
            row("SavingResult/BatchProjectFormat", MEMBER(savingResult.batchProjectFormat))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.legacyBatchFormat ? 1 : 0; })
                .range(0, 2, 0),
            row("SavingResult/BatchHdrFormat", MEMBER(savingResult.batchHdrFormat))
                .computed(batchHdrFormatDefault)
                .range(-1, 2, -1),
            row("SavingResult/HdrFormatTiffCompression", MEMBER(savingResult.hdrFormatTiffCompression)).def(true),
            row("SavingResult/HdrNormalize", MEMBER(savingResult.hdrNormalize)).def(false),
            row("SavingResult/ExrFloat", MEMBER(savingResult.exrFloat)).def(false),
            row("SavingResult/HdrConvertTo", MEMBER(savingResult.hdrConvertTo)).def(0).range(0, 6, 0),
            row("SavingResult/SaveToSourceDirByDefault", MEMBER(savingResult.saveToSourceDirByDefault)).def(false),
            row("SavingResult/HdrRemoveExpTime", MEMBER(savingResult.hdrRemoveExpTime)).def(true),
            row("SavingResult/ResizeLongEdge", MEMBER(savingResult.resizeLongEdge)).def(1920).range(1, 1000000, 1920),
            row("SavingResult/ResizeEnabled", MEMBER(savingResult.resizeEnabled)).def(false),
            row("SavingResult/Batch/ResizeLongEdge", MEMBER(savingResult.batchResizeLongEdge))
                .def(1920)
                .range(1, 1000000, 1920),
            row("SavingResult/Batch/ResizeEnabled", MEMBER(savingResult.batchResizeEnabled)).def(false),
            row("SavingResult/Artist", MEMBER(savingResult.artist)).def(QString()),
            row("SavingResult/DefaultDescription", MEMBER(savingResult.defaultDescription)).def(QString()),

            row("UserLogo/Enabled", MEMBER(userLogo.enabled)).def(false),
            row("UserLogo/Path", MEMBER(userLogo.path)).def(QString()),
            row("UserLogo/Margin", MEMBER(userLogo.margin)).def(10).range(0, 1000, 10),
            row("UserLogo/FixedScale", MEMBER(userLogo.fixedScale)).readAsInteger().def(10.0).range(1.0, 50.0, 10.0),
            row("UserLogo/Size", MEMBER(userLogo.size)).def(0).range(0, 2, 0),
            row("UserLogo/Location", MEMBER(userLogo.location)).def(8).range(0, 8, 8),

            row("NewProject/ShowFileOpen", MEMBER(newProject.showFileOpen)).def(true),
            row("NewProject/ResetColorAdjustment", MEMBER(newProject.resetColorAdjustment)).def(true),
            row("NewProject/AutoLDR", T::boolean).def(false).notWritten(),
            row("NewProject/AutoToTM", MEMBER(newProject.autoToTm))
                .computed([](const settingsReadContext_t &c) -> QVariant {
                    // The older yes/no key can supply just 0 or 1 as a default; 2, the top of the
                    // legal range, has to come from AutoToTM itself.
                    return strictBool(c.settings.value("NewProject/AutoLDR", false), false) ? 1 : 0;
                })
                .range(0, 2, 0),
            row("NewProject/AutoToTMautoGhostRemoval", MEMBER(newProject.autoToTmAutoGhostRemoval)).def(false),
            row("NewProject/AutoToTMplugin", MEMBER(newProject.autoToTmPlugin)).def(false),

            row("Misc/ShowNavigator", MEMBER(misc.showNavigator)).def(2).clampWhenRead(0, 2),
            row("Misc/NavigatorHideDelay", MEMBER(misc.navigatorHideDelay)).def(1).clampWhenRead(0, 2),
            row("Misc/NavigatorAlwaysVisible", MEMBER(misc.navigatorAlwaysVisible)).def(false),
            row("Misc/ZoomWithCtrl", MEMBER(misc.zoomWithCtrl)).def(false),
            row("Misc/LayerMaskUndo", MEMBER(misc.layerMaskUndo)).def(true),
            row("Misc/DefaultToneMappingSettings", MEMBER(misc.defaultToneMappingSettings))
                .computed([](const settingsReadContext_t &) -> QVariant { return builtInDefaultSettingsFile(); }),
            row("Misc/LutSearches", MEMBER(misc.lutSearches)).def(QStringList{QString()}),
            row("Misc/LensSearches", MEMBER(misc.lensSearches)).def(QStringList{QString()}),

            row("OpenSaveDialogs/Native", MEMBER(openSaveDialogs.native)).def(true).after(setFileDialogOptions),
        });

    // Rows of this group may use what the groups above have read. Within it,
    // Batch/CreateTask_LastDir has to stay above Batch/Task_LastPaths, which starts from that
    // folder when it has no value of its own.
    add(first,
        {
            // Both copies get the stored value; the sanity check touches only the active copy.
            row("UserInterface/Skin", MEMBER(userInterface.skin)).def(0).after(activateSkin),
            row("UserInterface/Scale", MEMBER(userInterface.scale)).def(0).after(activateScale),
            row("UserInterface/PixelRatio_v2", MEMBER(userInterface.pixelRatio)).def(0.0).after(activatePixelRatio),
            row("UserInterface/HighDPI", MEMBER(userInterface.highDpi))
                .computed([](const settingsReadContext_t &) -> QVariant {
                    // The screens are asked again because the context keeps only bigScreen, which
                    // is also true for a wide screen at pixel ratio 1 and so cannot answer this
                    // question.
                    return settingsDisplayFacts(QRect()).anyHighDpiScreen;
                })
                .after(activateHighDpi),

            row("Alignment/Method", MEMBER(alignment.method)).def(3).range(0, 3, 3),
            row("Alignment/AutoContrast", MEMBER(alignment.autoContrast)).def(false),

            row("SavePreprocessed/Format", MEMBER(savePreprocessed.format)).def(0).oneOf({0, 1, 3, 5, 6}, 0),
            row("SavePreprocessed/PrefixSuffix", MEMBER(savePreprocessed.prefixSuffix)).def(QString("preprocessed")),
            row("SavePreprocessed/LastPaths", MEMBER(savePreprocessed.lastPaths))
                .computed([](const settingsReadContext_t &) -> QVariant { return defaultPhotoFolder(); }),
            row("SavePreprocessed/Prefix", MEMBER(savePreprocessed.prefix)).def(false),

            row("Batch/AutoCreate/IncludeSubfolders", MEMBER(batch.autoCreateIncludeSubfolders)).def(false),
            row("Batch/AutoCreate/LDR", MEMBER(batch.autoCreateLdr)).def(false),
            row("Batch/AutoCreate/Fixed", MEMBER(batch.autoCreateFixed)).def(false),
            row("Batch/AutoCreate/FixedCount", MEMBER(batch.autoCreateFixedCount)).def(3).range(2, 200, 3),
            row("Batch/AutoCreate/Automatic", MEMBER(batch.autoCreateAutomatic)).def(true),
            row("Batch/AutoCreate/AutomaticMinCount", MEMBER(batch.autoCreateAutomaticMinCount))
                .def(1)
                .range(1, 199, 1),
            row("Batch/AutoCreate/AutomaticMaxCount", MEMBER(batch.autoCreateAutomaticMaxCount))
                .def(9)
                .range(2, 200, 9),
            row("Batch/AutoCreate/AutomaticMaxSecDiff", MEMBER(batch.autoCreateAutomaticMaxSecDiff))
                .def(2)
                .range(1, 120, 2),
            row("Batch/AutoCreate/AutomaticAEB", MEMBER(batch.autoCreateAutomaticAeb)).def(false),
            row("Batch/AutoCreate/Filter", MEMBER(batch.autoCreateFilter))
                .def(0)
                .oneOf({-1, 0, 1, 3, 4, 5, 6, 7, 9, 10, 12, 13}, 0),
            row("Batch/RenameTasks/NamePattern", MEMBER(batch.renameTasksNamePattern)).def(QString()),
            row("Batch/SavePolicy", MEMBER(batch.savePolicy)).def(1).range(0, 1, 1),
            row("Batch/SkipExisting", MEMBER(batch.skipExisting)).def(false),
            row("Batch/GenerateThumbnails", MEMBER(batch.generateThumbnails)).def(true),
            row("Batch/ThumbnailSize", MEMBER(batch.thumbnailSize)).def(60).range(40, 120, 60),
            row("Batch/CreateTask_LastDir", MEMBER(batch.createTaskLastDir))
                .computed([](const settingsReadContext_t &) -> QVariant { return defaultPhotoFolder(); }),
            row("Batch/Task_LastPaths", MEMBER(batch.taskLastPaths))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.batch.createTaskLastDir; }),
            row("Batch/CreateTask_LastFilter", MEMBER(batch.createTaskLastFilter)).def(QString()),
            row("Batch/SaveTo_LastDir", MEMBER(batch.saveToLastDir))
                .computed([](const settingsReadContext_t &) -> QVariant { return defaultPhotoFolder(); }),
            row("Batch/SaveTo_Custom", MEMBER(batch.saveToCustom)).def(false),
            row("Batch/GhostRemovalBase", MEMBER(batch.ghostRemovalBase)).def(0).range(0, 1, 0),
        });

    // Recent-path lists of the file dialogs; the defaults are the folders the dialogs start in.
    auto photoFolder = [](const settingsReadContext_t &) -> QVariant { return defaultPhotoFolder(); };
    // The unary plus turns the lambda into the function pointer that computed() takes, which lets
    // several rows share it. setSettingMember parses a path list from text, so a default is given
    // as a folder's text and not as a list.
    add(first,
        {
            row("OpenSaveDialogs/OpenPhoto_LastFilter", MEMBER(openSaveDialogs.openPhotoLastFilter)).def(QString()),
            row("OpenSaveDialogs/SavePhoto_LastFilter", MEMBER(openSaveDialogs.savePhotoLastFilter)).def(QString()),
            row("OpenSaveDialogs/OpenPhoto_Last", MEMBER(openSaveDialogs.openPhotoLast)).computed(+photoFolder),
            row("OpenSaveDialogs/SavePhoto_Last", MEMBER(openSaveDialogs.savePhotoLast)).computed(+photoFolder),
            row("OpenSaveDialogs/OpenProject_Last", MEMBER(openSaveDialogs.openProjectLast)).computed(+photoFolder),
            row("OpenSaveDialogs/SaveProject_Last", MEMBER(openSaveDialogs.saveProjectLast)).computed(+photoFolder),
            row("OpenSaveDialogs/OpenSaveAux_Last", MEMBER(openSaveDialogs.openSaveAuxLast)).computed(+photoFolder),
            row("OpenSaveDialogs/OpenSaveSettings_Last", MEMBER(openSaveDialogs.openSaveSettingsLast))
                .computed([](const settingsReadContext_t &c) -> QVariant { return userSubFolder(c, "/presets"); }),
            row("OpenSaveDialogs/OpenLUT_Last", MEMBER(openSaveDialogs.openLutLast))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.userFolder; }),
            row("OpenSaveDialogs/OpenLogo_Last", MEMBER(openSaveDialogs.openLogoLast))
                .computed([](const settingsReadContext_t &c) -> QVariant { return c.store.userFolder; }),
            row("OpenSaveDialogs/RawDarkFrame_Last", MEMBER(openSaveDialogs.rawDarkFrameLast)).def(QString()),
            row("OpenSaveDialogs/RawFlatFrame_Last", MEMBER(openSaveDialogs.rawFlatFrameLast)).def(QString()),
            row("OpenSaveDialogs/FitsDarkFrame_Last", MEMBER(openSaveDialogs.fitsDarkFrameLast)).def(QString()),
            row("OpenSaveDialogs/FitsFlatFrame_Last", MEMBER(openSaveDialogs.fitsFlatFrameLast)).def(QString()),

            row("Misc/LastShownNews", MEMBER(misc.lastShownNews)).def(QString()),
            row("Misc/Language", MEMBER(misc.language)).computed([](const settingsReadContext_t &c) -> QVariant {
                // installerLanguage belongs to the first group and is filled by now; its own
                // default is 0, so the function has to cope with that number when the installer
                // left no language.
                return languageFromLangId(c.store.installerLanguage);
            }),
            row("Misc/AutoCheckUpdates", MEMBER(misc.autoCheckUpdates)).def(true),
            row("Misc/UpdateHost", MEMBER(misc.updateHost)).def(QString("lumetra.app")),
            row("Misc/BackgroundColor", MEMBER(misc.backgroundColor)).def(2).range(0, 8, 2),
            row("Misc/PresetFilter/Option", MEMBER(misc.presetFilterOption)).def(0).range(0, 2, 0),
            row("Misc/PresetFilter/UserGroup", MEMBER(misc.presetFilterUserGroup)).def(QString()),
            // The older boolean only supplies the default of the number and is kept in step with it.
            row("Misc/ShowCropGuidelines", T::boolean)
                .def(true)
                .writes([](const programOptionsSettings &s) -> QVariant { return s.misc.cropGuidelines != 0; }),
            row("Misc/CropGuidelines", MEMBER(misc.cropGuidelines))
                .computed([](const settingsReadContext_t &c) -> QVariant {
                    // An old true, or no old key at all, gives 1, and an old false gives 0. In the
                    // other direction the numbers 1 to 4 are all written as true, so a reader that
                    // knows the boolean alone still sees whether guidelines are on.
                    return strictBool(c.settings.value("Misc/ShowCropGuidelines", true), true) ? 1 : 0;
                })
                .clampWhenRead(0, 4),
            row("Misc/KeepCropAspectRatioSelection", MEMBER(misc.keepCropAspectRatioSelection)).def(false),
            row("Misc/DistortionLockBoth", MEMBER(misc.distortionLockBoth)).def(true),
            // -1 "Original", 0 "Custom", else the ratio of an aspect entry (the widest is 2.39).
            row("Misc/KeptAspectRatio", MEMBER(misc.keptAspectRatio)).def(0.0).range(-1.0, 2.39, 0.0),
            row("Misc/MaskPaintingIntelligent", MEMBER(misc.maskPaintingIntelligent)).def(true),
            row("Misc/MaskPaintingIntelligentThreshold", MEMBER(misc.maskPaintingIntelligentThreshold))
                .def(4)
                .range(1, 9, 4),
            row("Misc/PresetThumbSize", MEMBER(misc.presetThumbSize)).def(300).range(148, 300, 300),
            row("Misc/SaveHdrDataInProject", MEMBER(misc.saveHdrDataInProject)).def(false),
            row("Misc/SaveInputsInProject", MEMBER(misc.saveInputsInProject)).def(true),
            row("Misc/SplitViewMode", MEMBER(misc.splitViewMode)).def(1).range(1, 4, 1),
            row("Misc/RequireCameraAndLensMountsMatching", MEMBER(misc.requireCameraAndLensMountsMatching)).def(true),
            row("Misc/Healing/Mode", MEMBER(misc.healingMode)).def(0).range(0, 1, 0),
            row("Misc/Healing/Alignment", MEMBER(misc.healingAlignment)).def(0).range(0, 2, 0),
            row("Misc/Healing/Size", MEMBER(misc.healingSize)).def(30).range(10, 100, 30),
            row("Misc/Healing/Smoothness", MEMBER(misc.healingSmoothness)).def(0.8).range(0.1, 1.0, 0.8),
            row("Misc/Healing/Opacity", MEMBER(misc.healingOpacity)).def(1.0).range(0.1, 1.0, 1.0),
            row("Misc/AllowedSizeDifference", MEMBER(misc.allowedSizeDifference)).def(0).range(0, 10, 0),
            row("Misc/ForceUseAEBexif", MEMBER(misc.forceUseAebExif)).def(false),
            row("Misc/DetectPanorama", MEMBER(misc.detectPanorama)).def(true),
            row("Misc/UseLastPresetAsDefault", MEMBER(misc.useLastPresetAsDefault)).def(false),
            row("Misc/UseOldExiftool", MEMBER(misc.useOldExiftool)).def(false),

            row("LensFun/Favourite/ShowOnly", MEMBER(lensFun.favouriteShowOnly)).def(false),
            row("LensFun/Favourite/SearchOnly", MEMBER(lensFun.favouriteSearchOnly)).def(false),

            row("OptionsOnLoad/Enabled", MEMBER(optionsOnLoad.enabled)).def(false),
            row("OptionsOnLoad/Resize", MEMBER(optionsOnLoad.resize)).def(1).range(1, 8, 1),
            row("OptionsOnLoad/AutoRotation", MEMBER(optionsOnLoad.autoRotation)).def(true),

            row("GenerateHDR/Defringe/HueKneePoints", MEMBER(generateHdr.defringeHueKneePoints))
                .computed([](const settingsReadContext_t &) -> QVariant {
                    // The default goes through the same text form as a stored list, because
                    // setSettingMember parses knee points from a string; returning the list itself
                    // would not survive its toString().
                    selKneePointList_t points;
                    defaultHueKneePoints(points);
                    return hueKneePointsToString(points);
                }),
            row("GenerateHDR/Defringe/Strength", MEMBER(generateHdr.defringeStrength)).def(2.0).range(1.0, 4.0, 2.0),
            row("GenerateHDR/Defringe", MEMBER(generateHdr.defringe)).def(false),
            row("GenerateHDR/Defringe/StrongerOnBorders", MEMBER(generateHdr.defringeStrongerOnBorders)).def(true),
            row("GenerateHDR/BatchAutoCrop", MEMBER(generateHdr.batchAutoCrop)).def(true),
            row("GenerateHDR/AutoAlign", MEMBER(generateHdr.autoAlign)).def(true),
            row("GenerateHDR/AutoAlignAutoCrop", MEMBER(generateHdr.autoAlignAutoCrop)).def(true),
            row("GenerateHDR/AutoLensCorrection", MEMBER(generateHdr.autoLensCorrection)).def(false),
            row("GenerateHDR/AutoLensCorrectionAutoCrop", MEMBER(generateHdr.autoLensCorrectionAutoCrop)).def(true),
            row("GenerateHDR/AutoLensCorrectionMode", MEMBER(generateHdr.autoLensCorrectionMode)).def(5).range(1, 7, 5),
            row("GenerateHDR/MoreOptions", MEMBER(generateHdr.moreOptions)).def(false),
            row("GenerateHDR/Method", MEMBER(generateHdr.method)).def(0).range(0, 2, 0),
            row("GenerateHDR/TrueHDR_selectivity", MEMBER(generateHdr.trueHdrSelectivity)).def(2).range(0, 3, 2),
            row("GenerateHDR/RejectBrightest", MEMBER(generateHdr.rejectBrightest)).def(0).range(0, 3, 0),
            row("GenerateHDR/RejectDarkest", MEMBER(generateHdr.rejectDarkest)).def(0).range(0, 3, 0),
            row("GenerateHDR/SmartMerge_strength", MEMBER(generateHdr.smartMergeStrength)).def(1).range(0, 5, 1),
            row("GenerateHDR/GhostRemoval", MEMBER(generateHdr.ghostRemoval)).def(false),
            row("GenerateHDR/GhostRemovalMode", MEMBER(generateHdr.ghostRemovalMode)).def(1).range(0, 1, 1),
            row("GenerateHDR/GhostRemovalRepair", MEMBER(generateHdr.ghostRemovalRepair)).def(true),
            row("GenerateHDR/GhostRemovalSmoothness", MEMBER(generateHdr.ghostRemovalSmoothness))
                .def(5)
                .range(1, 10, 5),
            row("GenerateHDR/GhostRemovalStrength", MEMBER(generateHdr.ghostRemovalStrength)).def(4).range(0, 9, 4),
            row("GenerateHDR/SaveHDRtoFile", MEMBER(generateHdr.saveHdrToFile)).def(false),
            row("GenerateHDR/NoiseFilter", MEMBER(generateHdr.noiseFilter)).def(true),
            row("GenerateHDR/NoiseFilterStrength", MEMBER(generateHdr.noiseFilterStrength)).def(2).range(1, 10, 2),
            row("GenerateHDR/NoiseFilterSoftness", MEMBER(generateHdr.noiseFilterSoftness)).def(2).range(1, 10, 2),
            row("GenerateHDR/NoiseFilterColors", MEMBER(generateHdr.noiseFilterColors)).def(2).range(1, 10, 2),
            row("GenerateHDR/DontRecoverResponceCurve", MEMBER(generateHdr.dontRecoverResponseCurve)).def(false),
            row("GenerateHDR/DontNormalize", MEMBER(generateHdr.dontNormalize)).def(false),
            row("GenerateHDR/DontPreprocess", MEMBER(generateHdr.dontPreprocess)).def(false),
            row("GenerateHDR/ShowAutoTuneOption", MEMBER(generateHdr.showAutoTuneOption)).def(false),

            row("LoadHDR/ColorSpace", MEMBER(loadHdr.colorSpace)).def(0).range(0, 6, 0),
            row("LoadHDR/NoiseFilter", MEMBER(loadHdr.noiseFilter)).def(true),
            row("LoadHDR/NoiseFilterStrength", MEMBER(loadHdr.noiseFilterStrength)).def(2).range(1, 10, 2),
            row("LoadHDR/NoiseFilterSoftness", MEMBER(loadHdr.noiseFilterSoftness)).def(2).range(1, 10, 2),
            row("LoadHDR/NoiseFilterColors", MEMBER(loadHdr.noiseFilterColors)).def(2).range(1, 10, 2),

            row("LoadRAW/AutoPreview", MEMBER(loadRaw.autoPreview)).def(true),
            row("LoadRAW/ColorSpace", MEMBER(loadRaw.colorSpace)).def(1).oneOf({1, 2, 3, 4, 5, 7}, 1),
            row("LoadRAW/WhiteBalance", MEMBER(loadRaw.whiteBalance)).def(0).range(0, 1, 0),
            row("LoadRAW/Temperature", MEMBER(loadRaw.temperature)).def(1.0).range(0.0, 2.0, 1.0),
            row("LoadRAW/Tint", MEMBER(loadRaw.tint)).def(1.0).range(0.0, 2.0, 1.0),
            row("LoadRAW/Other", MEMBER(loadRaw.other)).def(false),
            row("LoadRAW/RecoverHighlights", MEMBER(loadRaw.recoverHighlights)).def(false),
            row("LoadRAW/AutoBrighten", MEMBER(loadRaw.autoBrighten)).def(false),
            row("LoadRAW/Brightness", MEMBER(loadRaw.brightness)).def(1.0).range(0.1, 10.0, 1.0),
            row("LoadRAW/Contrast", MEMBER(loadRaw.contrast)).def(1.0).range(0.8, 2.0, 1.0),
            row("LoadRAW/NoiseFilter", MEMBER(loadRaw.noiseFilter)).def(false),
            row("LoadRAW/NoiseFilterWavelet", MEMBER(loadRaw.noiseFilterWavelet)).def(5).range(1, 20, 5),
            row("LoadRAW/NoiseFilterMedian", MEMBER(loadRaw.noiseFilterMedian)).def(1).range(0, 5, 1),
            row("LoadRAW/RGGB", MEMBER(loadRaw.rggb)).def(false),
            row("LoadRAW/LoadAllWithTheSameSettings", MEMBER(loadRaw.loadAllWithTheSameSettings)).def(true),
            row("LoadRAW/LastDarkFolder", MEMBER(loadRaw.lastDarkFolder)).def(QString()),
            row("LoadRAW/LastFlatFolder", MEMBER(loadRaw.lastFlatFolder)).def(QString()),
            row("LoadRAW/FlipHorizontal", MEMBER(loadRaw.flipHorizontal)).def(false),
            row("LoadRAW/FlipVertical", MEMBER(loadRaw.flipVertical)).def(false),
            row("LoadRAW/DemnosaicAlgorithm", MEMBER(loadRaw.demosaicAlgorithm)).def(4).range(0, 4, 4),
            row("LoadRAW/DemnosaicAlgorithmPreview", MEMBER(loadRaw.demosaicAlgorithmPreview)).def(0).range(0, 4, 0),

            row("LoadFITS/AutoPreview", MEMBER(loadFits.autoPreview)).def(true),
            row("LoadFITS/FlipHorizontal", MEMBER(loadFits.flipHorizontal)).def(false),
            row("LoadFITS/FlipVertical", MEMBER(loadFits.flipVertical)).def(false),
            row("LoadFITS/Black", MEMBER(loadFits.black)).def(0.0).range(0.0, 0.999, 0.0),
            row("LoadFITS/White", MEMBER(loadFits.white)).def(0.0).range(0.0, 0.999, 0.0),
            row("LoadFITS/Gamma", MEMBER(loadFits.gamma)).def(1.0).range(0.1, 5.0, 1.0),
            row("LoadFITS/LoadAllWithTheSameSettings", MEMBER(loadFits.loadAllWithTheSameSettings)).def(true),
            row("LoadFITS/LastDarkFolder", MEMBER(loadFits.lastDarkFolder)).def(QString()),
            row("LoadFITS/LastFlatFolder", MEMBER(loadFits.lastFlatFolder)).def(QString()),

            row("EnhanceLDR/NoiseFilter", MEMBER(enhanceLdr.noiseFilter)).def(true),
            row("EnhanceLDR/NoiseFilterStrength", MEMBER(enhanceLdr.noiseFilterStrength)).def(2).range(1, 10, 2),
            row("EnhanceLDR/NoiseFilterSoftness", MEMBER(enhanceLdr.noiseFilterSoftness)).def(2).range(1, 10, 2),
            row("EnhanceLDR/NoiseFilterColors", MEMBER(enhanceLdr.noiseFilterColors)).def(2).range(1, 10, 2),

            row("Processing/PanoramaMode", MEMBER(processing.panoramaMode)).def(false),

            row("ColorManagement/Enabled", MEMBER(colorManagement.enabled)).def(true),
            row("ColorManagement/BpCompensation", MEMBER(colorManagement.bpCompensation)).def(false),
            row("ColorManagement/InputProfile", MEMBER(colorManagement.inputProfile)).def(0).range(0, 7, 0),
            row("ColorManagement/Intent", MEMBER(colorManagement.intent)).def(0).range(0, 3, 0),
            row("ColorManagement/CustomMonitorProfile", MEMBER(colorManagement.customMonitorProfile)).def(QString()),
            row("ColorManagement/SystemMonitorProfile", MEMBER(colorManagement.systemMonitorProfile)).def(QString()),
            row("ColorManagement/OutputProfile", MEMBER(colorManagement.outputProfile))
                .def(10)
                .oneOf({0, 1, 2, 3, 4, 5, 10}, 1)
                .after(queryDisplayProfile),

            row("LocalContrastOptions/Visible", MEMBER(localContrastOptions.visible)).def(false),
            row("LocalContrastOptions/HaloReduction", MEMBER(localContrastOptions.haloReduction)).def(false),
            row("LocalContrastOptions/WhiteBlow", MEMBER(localContrastOptions.whiteBlow))
                .def(0.99)
                .range(0.9, 0.999, 0.99),
        });
    return table;
}

} // namespace

// The folder comes from the application object, so that object must exist before the call. The
// table respects this by holding a function that calls it when the default is wanted, not a path
// computed while the table is built.
QString builtInDefaultSettingsFile()
{
    return QCoreApplication::applicationDirPath() + "/built-in presets" + "/default.lmsx";
}

// Built once, on the first call, and never changed afterwards, so references to rows stay valid
// while the program runs. Building it stores default functions and hooks without calling them, so
// the first call needs no settings store to be ready.
const std::vector<settingKey_t> &settingKeys()
{
    static const std::vector<settingKey_t> table = buildTable();
    return table;
}

// Returns false when the stored value does not fit the type, so that the caller can fall back
// instead of taking Qt's silent zero. Look at converted only after true: the numeric boolean case
// assigns it before the outcome is known. Legal ranges are not checked here, as this function
// knows the type but not the row.
bool convertSettingValue(const QVariant &stored, settingType_t type, QVariant &converted)
{
    // The INI file hands back text for everything it wrote itself, and a list for unquoted commas.
    const bool isText = stored.userType() == QMetaType::QString;
    // The trimmed copy serves the boolean and numeric cases, where " 5 " should read as 5. The
    // text case below takes the stored string itself, so leading and trailing spaces in names or
    // patterns survive.
    const QString text = isText ? stored.toString().trimmed() : QString();
    // Starts as false so that a numeric case refuses a stored type none of its branches handles, a
    // list for example.
    bool ok = false;
    switch (type) {
    case settingType_t::boolean:
        if (stored.userType() == QMetaType::Bool) {
            converted = stored.toBool();
            return true;
        }
        // Keeps out values with no integer form, such as lists and the invalid value of an absent
        // key.
        if (!isText && !stored.canConvert<int>())
            return false;
        if (isText) {
            // Text has to be one of four spellings, in any letter case. "yes", "2" and an empty
            // string are refused, so the caller uses its fallback and does not guess.
            const QString lower = text.toLower();
            if (lower == "true" || lower == "1") {
                converted = true;
                return true;
            }
            if (lower == "false" || lower == "0") {
                converted = false;
                return true;
            }
            return false;
        }
        // A stored number counts as true when it is not zero.
        converted = stored.toInt(&ok) != 0;
        return ok;
    case settingType_t::integer:
    // Both types accept the same stored forms and differ only in what they hand back at the end.
    case settingType_t::realReadAsInteger: {
        int value = 0;
        // QString::toInt wants a whole decimal number that fits an int, so "3.0", "12px" and
        // "99999999999" are all refused.
        if (isText)
            value = text.toInt(&ok);
        else if (stored.userType() == QMetaType::Int || stored.userType() == QMetaType::LongLong ||
                 stored.userType() == QMetaType::UInt)
            value = stored.toInt(&ok);
        else if (stored.userType() == QMetaType::Double) {
            // Values written during this run come back with their own type; a fraction is no integer.
            const double real = stored.toDouble();
            // 5.0 is accepted as 5, while 5.5, NaN and infinities are refused. The size limit has
            // to be tested before the cast in the next step, because converting a double outside
            // the int range is undefined in C++.
            ok = std::isfinite(real) && real == std::floor(real) && std::fabs(real) <= 2147483647.0;
            value = ok ? int(real) : 0;
        }
        if (!ok)
            return false;
        // The same 10 leaves as an integer for an int member and as 10.0 for a double member.
        converted = type == settingType_t::integer ? QVariant(value) : QVariant(double(value));
        return true;
    }
    case settingType_t::real: {
        double value = 0.0;
        if (isText)
            value = text.toDouble(&ok);
        else if (stored.userType() == QMetaType::Double || stored.userType() == QMetaType::Int ||
                 stored.userType() == QMetaType::Float)
            value = stored.toDouble(&ok);
        if (!ok)
            return false;
        converted = value;
        return true;
    }
    // All three kinds are stored as one string. Path lists and knee points are not parsed here but
    // in setSettingMember, so true means only that there is text, not that it describes a proper
    // list.
    case settingType_t::text:
    case settingType_t::recentPaths:
    case settingType_t::kneePoints:
        if (stored.userType() == QMetaType::QString) {
            converted = stored.toString();
            return true;
        }
        // Refusing the list would drop a user's text just because it contains a comma: the parts
        // "a" and "b" become "a,b" again.
        if (stored.userType() == QMetaType::QStringList) {
            // An unquoted "a,b" in the INI file reads as a list: its text is what was meant.
            converted = stored.toStringList().join(',');
            return true;
        }
        return false;
    case settingType_t::textList:
        if (stored.userType() == QMetaType::QStringList || stored.userType() == QMetaType::QVariantList) {
            converted = stored.toStringList();
            return true;
        }
        // A list with a single item reads back from an INI file as a plain string, so it is
        // wrapped into a list again. An empty string becomes a list with one empty item, which is
        // not the same as an empty list.
        if (stored.userType() == QMetaType::QString) {
            converted = QStringList{stored.toString()};
            return true;
        }
        // An absent key also yields an invalid value, so this branch cannot tell it from an empty
        // list; a caller that wants the default has to find out beforehand whether the key exists.
        if (!stored.isValid()) { // an empty list is stored as an invalid value
            converted = QStringList();
            return true;
        }
        return false;
    }
    return false;
}

// The row must have a member: rows for legacy keys carry no accessor, and callers have to skip
// them as settingsMemberDump does. The result is a copy in the form that setSettingMember takes
// back, with path lists and knee points already turned into text. The store is not changed; it is
// taken as non-const because accessors return a writable pointer.
QVariant settingMemberValue(const settingKey_t &row, programOptionsSettings &store)
{
    void *member = row.member(store, row.index);
    switch (row.type) {
    case settingType_t::boolean:
        return *static_cast<bool *>(member);
    case settingType_t::integer:
        return *static_cast<int *>(member);
    case settingType_t::real:
    // Reading a stored value as an integer concerns the conversion alone; the member behind both
    // types is a double.
    case settingType_t::realReadAsInteger:
        return *static_cast<double *>(member);
    case settingType_t::text:
        return *static_cast<QString *>(member);
    case settingType_t::textList:
        return *static_cast<QStringList *>(member);
    // A QVariant holding the list type itself could not be written as readable text, so the list
    // is joined into the string that parseRecentPaths understands.
    case settingType_t::recentPaths:
        return joinRecentPaths(*static_cast<recentPathList_t *>(member));
    case settingType_t::kneePoints:
        return hueKneePointsToString(*static_cast<selKneePointList_t *>(member));
    }
    return {};
}

// Expects a value that has passed convertSettingValue, or a default of the right kind: toInt() and
// its relatives turn anything unfit into 0 without notice. It neither checks the row's legal
// values nor runs its hook, so dependent members such as activeSkin or fileDialogOptions keep
// their old values until the caller sees to them. As above, the row must have a member.
void setSettingMember(const settingKey_t &row, programOptionsSettings &store, const QVariant &value)
{
    void *member = row.member(store, row.index);
    switch (row.type) {
    case settingType_t::boolean:
        *static_cast<bool *>(member) = value.toBool();
        break;
    case settingType_t::integer:
        *static_cast<int *>(member) = value.toInt();
        break;
    // The two types part ways in convertSettingValue; by now both hold a double.
    case settingType_t::real:
    case settingType_t::realReadAsInteger:
        *static_cast<double *>(member) = value.toDouble();
        break;
    case settingType_t::text:
        *static_cast<QString *>(member) = value.toString();
        break;
    case settingType_t::textList:
        *static_cast<QStringList *>(member) = value.toStringList();
        break;
    // The parsed list replaces the member as a whole; nothing is merged with the groups it held
    // before.
    case settingType_t::recentPaths:
        *static_cast<recentPathList_t *>(member) = parseRecentPaths(value.toString());
        break;
    case settingType_t::kneePoints:
        *static_cast<selKneePointList_t *>(member) = hueKneePointsFromString(value.toString());
        break;
    }
}

// Gives one "key = value" line per row with a member, in table order, followed by the values that
// have no row. Two dumps can therefore be compared line by line, as long as the table and the
// closing lines keep their order.
QString settingsMemberDump(programOptionsSettings &store)
{
    QStringList lines;
    for (const settingKey_t &row : settingKeys()) {
        // Keys without a member have no accessor to call, so settingMemberValue must not see them.
        if (!row.member)
            continue;
        const QVariant value = settingMemberValue(row, store);
        QString text;
        // Items are quoted so that an empty list, printed as [], differs from a list with one
        // empty item, printed as [""]. The second is the default of Misc/LutSearches and
        // Misc/LensSearches. Quotes inside an item are not escaped.
        if (row.type == settingType_t::textList) {
            QStringList quoted;
            for (const QString &item : value.toStringList())
                quoted.append('"' + item + '"');
            text = "[" + quoted.join(", ") + "]";
        } else if (row.type == settingType_t::boolean)
            text = value.toBool() ? "true" : "false";
        else
            text = value.toString();
        lines.append(row.key + " = " + text);
    }
    // From here on the names stand in parentheses, which marks members that are derived, copied or
    // measured and have no key in the table. A new member of that kind needs its own line here,
    // since the loop above cannot find it.
    const userInterfaceSettings_t &ui = store.userInterface;
    const auto b = [](bool v) { return QString(v ? "true" : "false"); };
    lines.append("(activeSkin) = " + QString::number(ui.activeSkin));
    lines.append("(activeScale) = " + QString::number(ui.activeScale));
    lines.append("(activePixelRatio) = " + QString::number(ui.activePixelRatio));
    lines.append("(activeHighDpi) = " + b(ui.activeHighDpi));
    lines.append("(scratchpad.pathCurrent) = " + store.scratchpad.pathCurrent);
    lines.append("(userFolderReady) = " + b(store.userFolderReady));
    // QString::number prints a double with six significant digits by default, so 96.123456 appears
    // as 96.1235 and smaller differences do not show in the dump.
    lines.append("(devicePixelRatio) = " + QString::number(store.devicePixelRatio));
    lines.append("(screenPixelRatio) = " + QString::number(store.screenPixelRatio));
    lines.append("(logicalDpi) = " + QString::number(store.logicalDpi));
    lines.append("(physicalDpi) = " + QString::number(store.physicalDpi));
    lines.append("(fileDialogOptions) = " + QString::number(store.fileDialogOptions));
    lines.append("(threadCount) = " + QString::number(store.threadCount));
    lines.append("(resetScheduled) = " + b(store.resetScheduled));
    // The table has rows for three other members of localContrastOptions but none for the two
    // noise values, so they are listed by hand.
    lines.append("(localContrastOptions.noiseStrength) = " + QString::number(store.localContrastOptions.noiseStrength));
    lines.append("(localContrastOptions.noiseSoftness) = " + QString::number(store.localContrastOptions.noiseSoftness));
    // The last line ends with a newline too, so the dump can be written to a file or followed by
    // more text as it is.
    return lines.join('\n') + '\n';
}
