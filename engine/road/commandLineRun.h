#pragma once

#include "engine/input/hdrLoadSettings.h"
#include "engine/road/roadSettings.h"
#include "engine/road/unattendedRoad.h"

#include <QString>

struct startupParams_t;
struct generateHdrSettings_t;
struct loadHdrSettings_t;

/// The run the command line asks for; what it does not name keeps the stored choice.
roadSettings_t roadSettingsFromCommandLine(const startupParams_t &params, const generateHdrSettings_t &stored,
                                           const loadHdrSettings_t &storedHdrLoad);

/// The options of "--auto": the command line's noise filter and panorama switch, the stored colour
/// space (the command line names none).
hdrLoadSettings_t hdrLoadSettingsFromCommandLine(const startupParams_t &params, const loadHdrSettings_t &stored);

/// Whether the road without a window does the whole of this unattended run: "--auto --hide" on
/// inputs it takes (unattendedRoadTakes), for a plug-in host too.
bool unattendedRoadCovers(const startupParams_t &params);

/// The unattended run the command line asks for, over the stored choices of the settings store.
unattendedRequest_t unattendedRequestFromCommandLine(const startupParams_t &params);
