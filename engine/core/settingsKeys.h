#pragma once

#include <QString>
#include <QVariant>

#include <vector>

class QSettings;
class programOptionsSettings;

/// How a key's value is held in the store and in the registry.
enum class settingType_t {
    boolean,
    integer,
    real,
    realReadAsInteger, ///< held and written as a double, read with the integer conversion
    text,
    textList,
    recentPaths, ///< recentPathList_t, stored as its text form
    kneePoints,  ///< selKneePointList_t, stored as its text form
};

/// "every": read by every read pass; "first": only by the initial read at start-up.
enum class readClass_t { every, first };

enum class legalRule_t {
    none,
    range,         ///< low..high, else the replacement (NaN is out of range)
    set,           ///< one of the listed values, else the replacement
    coreCount,     ///< 1..threadCount, else threadCount
    clampWhenRead, ///< clamped into low..high by the read pass itself, not by the sanity check
};

/// State of one read pass that defaults and read hooks may use.
struct settingsReadContext_t {
    programOptionsSettings &store;
    QSettings &settings;
    bool bigScreen = false;
    bool legacyBatchFormat = false; ///< "SavingResult/BatchFormat" held a code of an older version
};

/// One registry key of the settings store. Rows for keys without a member are read only as the
/// default of another key (legacy keys) or written from another member.
struct settingKey_t {
    QString key;
    settingType_t type = settingType_t::integer;
    readClass_t readClass = readClass_t::every;
    bool writtenBack = true;
    QVariant defaultValue;
    QVariant (*defaultFunction)(const settingsReadContext_t &) = nullptr;
    void *(*member)(programOptionsSettings &, int index) = nullptr;
    int index = 0; ///< external editor index for the editor groups
    legalRule_t rule = legalRule_t::none;
    double low = 0.0;
    double high = 0.0;
    std::vector<int> legalSet;
    QVariant replacement;
    void (*afterRead)(settingsReadContext_t &) = nullptr;
    QVariant (*writeValue)(const programOptionsSettings &) = nullptr; ///< instead of the member
};

/// Every key of the store, in read order: the "every" keys, then the "first" keys.
const std::vector<settingKey_t> &settingKeys();

/// Converts a stored value strictly to the key's type; false for garbage (the caller uses the default).
bool convertSettingValue(const QVariant &stored, settingType_t type, QVariant &converted);

/// The member of a row as a QVariant of its type (recent-path and knee-point lists as their text).
QVariant settingMemberValue(const settingKey_t &row, programOptionsSettings &store);

/// Sets the member of a row from a QVariant already converted to the row's type.
void setSettingMember(const settingKey_t &row, programOptionsSettings &store, const QVariant &value);

/// The built-in default tone-mapping settings file of the application folder.
QString builtInDefaultSettingsFile();

/// "key = value" lines of every member and of the values that no key holds, for diagnostics and tests.
QString settingsMemberDump(programOptionsSettings &store);
