/*
 * Loads the program options from the registry key, forces them into legal values and writes them
 * back, mostly by walking a table whose rows tie a key to a store member, a default and a rule.
 * Reading fills the members, applies the choices that depend on the program version and then
 * checks everything; writing checks first, so the stored values have passed the same rules. The
 * checks compare against threadCount, which must therefore be set before the first read. Further
 * functions validate the output-name pattern and translate between language codes and Windows
 * identifiers.
 */
#include "engine/core/programOptionsSettings.h"
#include "engine/core/filePaths.h"
#include "engine/core/fileSystem.h"

#include "engine/core/debugLog.h"
#include "engine/core/settingsEnvironment.h"
#include "engine/core/settingsKeys.h"
#include "engine/core/version.h"
#include "engine/core/workerThreads.h"
#include "engine/image/userLogo.h"
#include "engine/platform/registrySettings.h"
#include "engine/platform/userFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace
{

// The width limit is exclusive: 2000 pixels do not count as big, 2001 do. One high-DPI screen is
// enough whatever its width.
bool bigScreen(const displayFacts_t &facts)
{
    return facts.primaryScreenWidth > 2000 || facts.anyHighDpiScreen;
}

// Reads one row into its member: absent keys give the default, values that do not convert to the
// key's type give the default too (and a log line), so one damaged value costs only that key.
void readRow(const settingKey_t &row, settingsReadContext_t &context)
{
    // A row without a member has nowhere to put a value; its afterRead hook is skipped as well.
    if (!row.member)
        return;
    // A default function receives the context, so it can work out its value at read time instead
    // of having it fixed in the table.
    QVariant value = row.defaultFunction ? row.defaultFunction(context) : row.defaultValue;
    if (context.settings.contains(row.key)) {
        QVariant converted;
        if (convertSettingValue(context.settings.value(row.key), row.type, converted))
            value = converted;
        else
            logMessage("%s: unreadable value of %s, using its default\n", "programOptionsSettings::readSettings",
                       row.key.toLocal8Bit().constData());
    }
    setSettingMember(row, context.store, value);
    // This rule moves a value to the nearest bound, where the range rule swaps in the row's
    // replacement: with bounds 1 and 50, a stored 70 becomes 50. It runs before afterRead, so the
    // hook sees the clamped value. The member must be an int.
    if (row.rule == legalRule_t::clampWhenRead) {
        int &member = *static_cast<int *>(row.member(context.store, row.index));
        member = std::clamp(member, int(row.low), int(row.high));
    }
    if (row.afterRead)
        row.afterRead(context);
}

// Applies a row's legal range or set to its member.
void clampRow(const settingKey_t &row, programOptionsSettings &store)
{
    if (!row.member)
        return;
    // The pointer is untyped, so the rule and type in the row must match the member's real type; a
    // mismatch would make the casts below read and write the wrong memory.
    void *member = row.member(store, row.index);
    switch (row.rule) {
    case legalRule_t::none:
    case legalRule_t::clampWhenRead:
        return;
    // Zero, negative and too large counts all become the full thread count: with threadCount 8,
    // both 0 and 12 turn into 8.
    case legalRule_t::coreCount: {
        int &count = *static_cast<int *>(member);
        if (count < 1 || count > store.threadCount)
            count = store.threadCount;
        return;
    }
    case legalRule_t::set: {
        int &value = *static_cast<int *>(member);
        if (std::find(row.legalSet.begin(), row.legalSet.end(), value) == row.legalSet.end())
            value = row.replacement.toInt();
        return;
    }
    // A range row that is not of integer type is treated as a double.
    case legalRule_t::range:
        if (row.type == settingType_t::integer) {
            int &value = *static_cast<int *>(member);
            if (value < row.low || value > row.high)
                value = row.replacement.toInt();
        } else {
            double &value = *static_cast<double *>(member);
            // Written as a negated test because NaN fails both comparisons; it is thus replaced,
            // where a test for "below or above" would let it through.
            if (!(value >= row.low && value <= row.high))
                value = row.replacement.toDouble();
        }
        return;
    }
}

// Keeps the first occurrence of every entry and at most `limit` entries.
void limitSearchList(QStringList &list, int limit)
{
    // Duplicates go first so that they do not use up places; after that the end of the list is
    // cut, which keeps the entries at the front.
    list.removeDuplicates();
    while (list.size() > limit)
        list.removeLast();
}

struct languageId_t {
    int id;
    const char *code;
};

// Each identifier and each code occurs once, so the two lookups undo each other for listed
// languages. Codes such as "cz" and "gr" are not the ISO 639 ones, so other parts must use exactly
// these spellings.
const languageId_t languageIds[] = {
    {1029, "cz"}, {1031, "de"}, {1032, "gr"}, {1033, "en"}, {1034, "es"}, {1036, "fr"},
    {1038, "hu"}, {1040, "it"}, {1043, "nl"}, {1044, "no"}, {1045, "pl"}, {1046, "br"},
    {1048, "ro"}, {1049, "ru"}, {1051, "sk"}, {1053, "sv"}, {1055, "tr"}, {2070, "pt"},
};

} // namespace

programOptionsSettings::programOptionsSettings(const QRect &windowRect) : QObject(nullptr)
{
    // Has to come before readSettings, whose closing check limits the core counts to this value.
    threadCount = std::min(idealThreadCount(), 64);
    resetScheduled = false;
    const displayFacts_t facts = settingsDisplayFacts(windowRect);
    devicePixelRatio = facts.screenPixelRatio;
    screenPixelRatio = facts.screenPixelRatio;
    readSettings(true);
    // Tested only after reading, because the closing check can still switch high DPI off when no
    // screen needs it. screenPixelRatio keeps the real ratio.
    if (!userInterface.activeHighDpi)
        devicePixelRatio = 1.0;
    logicalDpi = int(facts.logicalDpi);
    physicalDpi = int(facts.physicalDpi);
}

programOptionsSettings::~programOptionsSettings() = default;

void programOptionsSettings::readSettings(bool initial)
{
    auto settings = openRegistryKey();
    settingsReadContext_t context{*this, *settings};
    const std::vector<settingKey_t> &keys = settingKeys();
    for (const settingKey_t &row : keys)
        if (row.readClass == readClass_t::every)
            readRow(row, context);
    // These rows run after the first pass, so their defaults and hooks find its members filled. A
    // later call without initial does not reload them.
    if (initial)
        for (const settingKey_t &row : keys)
            if (row.readClass == readClass_t::first)
                readRow(row, context);

    // A registry of another version (or none) gets the performance choices that suit this one.
    QVariant version;
    // An unreadable version counts as an empty one, which differs from the current version and so
    // triggers the choices below.
    if (!convertSettingValue(settings->value("CurrentVersion", QString()), settingType_t::text, version))
        version = QString();
    if (version.toString() != LUMETRA_VERSION) {
        settings->setValue("CurrentVersion", LUMETRA_VERSION);
        performance.liveToneMapping = true;
        settings->setValue("Performance/LiveToneMapping", true);
        // Overrides what the rows have just read, and stores it. One thread or a big screen gives
        // 2; several threads on ordinary screens give 1.
        performance.resample = threadCount == 1 || bigScreen(settingsDisplayFacts(QRect())) ? 2 : 1;
        settings->setValue("Performance/Resample", performance.resample);
    }
    sanityCheck();
}

bool programOptionsSettings::writeSettings(QString *cause)
{
    auto settings = openRegistryKey();
    // Members may have changed since the last check, so they are made legal before being stored.
    sanityCheck();
    for (const settingKey_t &row : settingKeys()) {
        if (!row.writtenBack)
            continue;
        // A row's own write function takes precedence over its member; a row with neither writes
        // nothing.
        if (row.writeValue)
            settings->setValue(row.key, row.writeValue(*this));
        else if (row.member)
            settings->setValue(row.key, settingMemberValue(row, *this));
    }
    const bool kept = registryKeyKept(*settings, cause);
    // Releases this settings object before storeInstallerLanguage opens the key for itself.
    settings.reset();
    storeInstallerLanguage(misc.language);
    return kept;
}

void programOptionsSettings::sanityCheck()
{
    logMessage("settings sanity check...\n");

    userInterfaceSettings_t &ui = userInterface;
    if (ui.activeSkin < 0 || ui.activeSkin > 2)
        ui.activeSkin = 0;
    if (ui.activeScale < 0 || ui.activeScale > 4)
        ui.activeScale = 0;
    // The negated test also catches NaN, which becomes 0.0, the automatic ratio.
    if (!(ui.activePixelRatio >= 0.0 && ui.activePixelRatio <= 2.0))
        ui.activePixelRatio = 0.0;

    // Scratch pad: a user-defined folder that cannot be used gives way to the system temp folder,
    // and that one to the folder in the home folder.
    if (!scratchpad.standard && !(dirExists(scratchpad.path) && isDirWritable(scratchpad.path) &&
                                  dirExists(scratchpad.pathCurrent) && isDirWritable(scratchpad.pathCurrent))) {
        logMessage("(1)>> scratchpad.path = '%s'\n", scratchpad.path.toLocal8Bit().constData());
        logMessage("(1)>> scratchpad.pathCurrent = '%s'\n", scratchpad.pathCurrent.toLocal8Bit().constData());
        logMessage("(1)>> - not accessible, trying standard temp location\n");
        scratchpad.standard = true;
    }
    // Not an else branch: the block above may just have set standard, and the temp folder then
    // needs the same test.
    if (scratchpad.standard) {
        scratchpad.path.clear();
        scratchpad.pathCurrent = QDir::tempPath();
        if (!dirExists(scratchpad.pathCurrent) || !isDirWritable(scratchpad.pathCurrent)) {
            logMessage("(2)>> scratchpad.pathCurrent = '%s'\n", scratchpad.pathCurrent.toLocal8Bit().constData());
            logMessage("(2)>> - not accessible, using User directory\n");
            // Recorded as a user-defined folder, so the next check tests this folder first and
            // goes back to the temp folder only if it is unusable.
            scratchpad.standard = false;
            scratchpad.pathCurrent = fallbackScratchFolder();
            scratchpad.path = scratchpad.pathCurrent;
            // Session folders are created inside it, so it has to exist.
            QDir().mkpath(scratchpad.pathCurrent);
        }
    }

    if (generateHdr.defringeHueKneePoints.isEmpty())
        defaultHueKneePoints(generateHdr.defringeHueKneePoints);

    // Each row is judged by itself here; rules that tie several members together, such as those
    // for batch and project saving, follow below.
    for (const settingKey_t &row : settingKeys())
        clampRow(row, *this);

    for (externalEditor_t &editor : externalEditors) {
        // Without "%R" the editor would not be told which file to open. The whole text is
        // replaced, so "-new" becomes "%R" and not "-new %R".
        if (!editor.args.contains("%R"))
            editor.args = "%R";
        // Only the switch is turned off; name and path stay, so the entry can be corrected and
        // enabled again.
        if (editor.enabled && !fileExists(editor.path))
            editor.enabled = false;
    }

    if (!fileExists(colorManagement.customMonitorProfile))
        colorManagement.customMonitorProfile.clear();

    savingResult.defaultOutputFileName = checkOutputNamePattern(savingResult.defaultOutputFileName);

    // A batch task saves at least one file.
    if (savingResult.batchFormat == 21 && savingResult.batchProjectFormat == 0 && savingResult.batchHdrFormat < 0)
        savingResult.batchFormat = 0;

    if (!userLogo.path.isEmpty() && !readUserLogo(userLogo.path, nullptr))
        userLogo.path.clear();

    // The three modes exclude each other. If two are set, neither is preferred: all three are
    // cleared.
    if (int(batch.autoCreateLdr) + int(batch.autoCreateFixed) + int(batch.autoCreateAutomatic) != 1) {
        batch.autoCreateLdr = false;
        batch.autoCreateFixed = false;
        batch.autoCreateAutomatic = false;
    }

    // A project file always holds the HDR data or the inputs.
    if (!misc.saveHdrDataInProject && !misc.saveInputsInProject)
        misc.saveInputsInProject = true;

    // Only a regular file: a FIFO or a device named here would stall every start when it is read.
    if (!QFileInfo(misc.defaultToneMappingSettings).isFile())
        misc.defaultToneMappingSettings = builtInDefaultSettingsFile();

    limitSearchList(misc.lutSearches, 20);
    limitSearchList(misc.lensSearches, 30);

    if (!settingsDisplayFacts(QRect()).anyHighDpiScreen)
        ui.activeHighDpi = false;

    logMessage("settings sanity check done\n");
}

QString programOptionsSettings::externalEditorName(int index) const
{
    // The index is not checked, so it must lie in 0..9. A name of blanks counts as empty: index 2
    // then gives "External editor 3".
    const QString name = externalEditors[size_t(index)].name.trimmed();
    if (!name.isEmpty())
        return name;
    return tr("External editor %1").arg(index + 1);
}

QString checkOutputNamePattern(const QString &pattern)
{
    const QString fallback = "%C%L_Lumetra%P";
    if (pattern.isEmpty())
        return fallback;
    const bool common = pattern.contains("%C");
    const bool names = pattern.contains("%L");
    const bool full = pattern.contains("%F");
    // First accepted family: "%C_%L" passes, while "%C%L%F" does not and ends at the fallback.
    if (common && names && !full)
        return pattern;
    // Second family: "%F" or "%1_new" passes. "%0_%C" fails because of its "%C", and plain "photo"
    // fails because it has no placeholder to tell results apart.
    if ((full || pattern.contains("%0") || pattern.contains("%1")) && !common && !names)
        return pattern;
    return fallback;
}

QString languageFromLangId(int langId)
{
    for (const languageId_t &entry : languageIds)
        if (entry.id == langId)
            return entry.code;
    return "en";
}

int langIdFromLanguage(const QString &language)
{
    // The comparison is case-sensitive: "de" gives 1031, but "DE" ends at the English default.
    for (const languageId_t &entry : languageIds)
        if (language == QLatin1String(entry.code))
            return entry.id;
    return 1033;
}

void storeInstallerLanguage(const QString &language)
{
    auto settings = openRegistryKey();
    settings->setValue("Installer/Language", QString::number(langIdFromLanguage(language)));
}
