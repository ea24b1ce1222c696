#pragma once

#include <QString>

/// A licence text resource read whole and decoded as UTF-8; empty when it cannot be read.
QString readLicenseText(const QString &resource);
