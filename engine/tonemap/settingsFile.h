#pragma once

#include "engine/tonemap/tmSettings.h"

#include <QString>

#include <functional>

/// Version written into settings files ("SettingsFileVersion").
constexpr const char *settingsFileVersion = "4.6";

/// Panel mode of loadSettingsFile: brings the loaded record to the panels (rebuilding its tables and
/// setting ready), renders a preview unless a batch runs, and refreshes the histogram panel.
/// preset is passed on to the preview render.
using applyLoadedSettings_t = std::function<void(tmSettings_t *target, bool preset)>;

/// Results of loadSettingsFile.
enum settingsFileResult_t {
    settingsFileLoaded = 0,  ///< the target holds the file's settings
    settingsFileRefused = 1, ///< not a settings file, or a version this program does not read
    settingsFileFailed = -1  ///< missing file, broken XML or an invalid value
};

/// Writes the parameter part of settings as a ".lmsx" XML document (root "Lumetrasettings").
/// The file is replaced in one step; a failed write leaves the old file.
bool saveSettingsFile(const QString &path, const tmSettings_t &settings);

/// Reads a settings file into target. With replaceWhole the target becomes the file's record
/// (empty derived references, layer -1); otherwise (panel mode) the target keeps its derived part,
/// layer, presetId, opacity, loadedLutPath and lutTitle, takes everything else from the file and is
/// handed to applyToPanels. Returns a settingsFileResult_t; on anything but 0 the target is unchanged
/// and *error (when given) says why. A LUT path that would leave the LUT folder is an invalid value.
int loadSettingsFile(const QString &path, bool preset, tmSettings_t *target, bool replaceWhole,
                     const applyLoadedSettings_t &applyToPanels = applyLoadedSettings_t(), QString *error = nullptr);
