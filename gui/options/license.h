#pragma once

#include "gui/ui/styledDialog.h"

class QPushButton;
class QTextEdit;

/// "Lumetra - LICENSE AGREEMENT": the program's licence text, read-only.
class license : public styledDialog
{
    Q_OBJECT
  public:
    explicit license(QWidget *parent);

    QTextEdit *text = nullptr;
    QPushButton *button = nullptr;

  protected:
    /// A read-only viewer of the licence text in the resource, under its title and button text.
    license(QWidget *parent, const QString &title, const QString &resource, const QString &buttonText);
};
