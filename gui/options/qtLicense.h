#pragma once

#include "gui/options/license.h"

/// "Qt License (LGPL)": the toolkit's licence text, read-only.
class qtLicense : public license
{
    Q_OBJECT
  public:
    explicit qtLicense(QWidget *parent);
};
