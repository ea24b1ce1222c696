#pragma once

#include "ui/styledDialog.h"

class QPushButton;
class QTextEdit;

/// "Qt License (LGPL)": the toolkit's licence text, read-only.
class qtLicense : public styledDialog
{
    Q_OBJECT
  public:
    explicit qtLicense(QWidget *parent);

    QTextEdit *text = nullptr;
    QPushButton *button = nullptr;
};
