#pragma once

#include <QSettings>
#include <QString>
#include <memory>

/// The native key "HKEY_CURRENT_USER\Software\Lumetra 3" as one INI file.
/// Every reader and writer of the program's settings opens it through here, so that
/// tests can point all of them at a temporary folder. Usable before the application object exists.
///
/// A settings file that is not a regular file (a FIFO, a device, a socket, a folder, also at the end
/// of symbolic links) is neither read nor written: the key then starts empty, so the program runs
/// on its defaults, and what is set on it lives only as long as the returned object
/// (reportUnusableRegistryFile says so). A link to a regular file is read and written through: the
/// file it names gets the new content and the link stays.
std::unique_ptr<QSettings> openRegistryKey();

/// openRegistryKey without the report of an unusable settings file: for the debug log, which that
/// report is written to.
std::unique_ptr<QSettings> openRegistryKeyQuietly();

/// When the settings file cannot be used (it is no regular file, or its folder is none: a file
/// named as the settings folder): one line in the debug log the first time, and one on standard
/// error the first time it is called in an unattended run (once for each settings file). Nothing
/// otherwise.
void reportUnusableRegistryFile();

/// Writes what was set on the key to its file and tells whether the file took it. When it did
/// not (a read-only folder or file): one line in the debug log and, in an unattended run, on
/// standard error, once for each settings file; *cause (when given) gets the system's word.
bool registryKeyKept(QSettings &key, QString *cause = nullptr);

/// Full path of the INI file behind the key.
QString registryFilePath();

/// Moves the INI file into another folder (tests); an empty folder restores the default,
/// which is $LUMETRA_SETTINGS_DIR when set, else the user's configuration folder + "/Lumetra".
void setRegistryFolder(const QString &folder);
