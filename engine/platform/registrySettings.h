#pragma once

#include <QSettings>
#include <QString>
#include <memory>

/// The native key "HKEY_CURRENT_USER\Software\Lumetra 3" as one INI file.
/// Every reader and writer of the program's settings opens it through here, so that
/// tests can point all of them at a temporary folder. Usable before the application object exists.
std::unique_ptr<QSettings> openRegistryKey();

/// Full path of the INI file behind the key.
QString registryFilePath();

/// Moves the INI file into another folder (tests); an empty folder restores the default,
/// which is $LUMETRA_SETTINGS_DIR when set, else the user's configuration folder + "/Lumetra".
void setRegistryFolder(const QString &folder);
