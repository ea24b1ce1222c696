#pragma once

#include <QString>

// Where the program's per-user folders live. The Windows program keeps them under the user's
// profile; a Linux desktop puts a program's data, scratch files and the user's photos into the
// folders its XDG conventions name, which the toolkit's standard paths report.

/// The default user folder (presets, imported 3D LUTs, user lens entries, the debug log): "Lumetra 3"
/// in the XDG data folder (~/.local/share unless XDG_DATA_HOME says otherwise), native separators.
QString defaultUserFolder();

/// The last resort for scratch files when the system temp folder cannot be used: "Lumetra 3" in
/// the XDG cache folder (~/.cache unless XDG_CACHE_HOME says otherwise), native separators.
QString fallbackScratchFolder();

/// Where the photo, project and batch file dialogs start before the user chose a folder: the
/// desktop's pictures folder when it exists, else the home folder. Always an existing folder.
QString defaultPhotoFolder();
