#pragma once

#include <QString>

/// A volume size for the free-space label: MiB / 1024 with one decimal and " GB" from 1024 MiB on,
/// else the whole MiB and " MB" (1536 gives "1.5 GB", 800 gives "800 MB").
QString diskSizeText(double mib);

/// The scratch pad needs at least this much free space, MiB.
constexpr double scratchpadMinimumFreeMB = 1024.0;

/// The warning for little free space in the scratch-pad folder, or "" when freeMB (whole MiB, -1
/// when unmeasured) is at least scratchpadMinimumFreeMB. The free size is written with one decimal.
QString lowScratchpadSpaceWarning(const QString &folder, double freeMB);
