#pragma once

#include "engine/core/commandLine.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/road/roadSettings.h"

#include <QByteArray>

#include <string>
#include <vector>

/// The names of the fields in which two values differ, for a readable failure.
std::string differences(const roadSettings_t &a, const roadSettings_t &b);

/// Stored choices with several values outside what their controls can show.
generateHdrSettings_t unusualStore();

/// Stored HDR load choices with values outside what the load dialog's controls can show.
loadHdrSettings_t unusualHdrLoadStore();

/// What the dialog's controls show of unusualStore().
roadSettings_t unusualStoreShown();

/// The command line's values for these arguments, after the program path; they stay in
/// startupParams, as the program leaves them.
startupParams_t parsed(const std::vector<QByteArray> &arguments);
