#pragma once

#include "gui/ui/styledDialog.h"

class QLabel;
class QPushButton;
class QShortcut;
class processingProject;

/// "About": the program's logo, name, version and build, the products of other makers it uses with
/// their licences, the translators, the versions of the libraries in use (rebuilt at every show),
/// and buttons to the two licence texts and the toolkit's About box. F1 switches the debug log on
/// for the next start while the box is shown.
class about : public styledDialog
{
    Q_OBJECT
  public:
    about(QWidget *parent, processingProject *project);

    QLabel *titleLabel = nullptr, *creditsLabel = nullptr, *translationsLabel = nullptr, *versionsLabel = nullptr;
    QPushButton *licenseButton = nullptr, *qtLicenseButton = nullptr, *qtButton = nullptr, *closeButton = nullptr;

  public slots:
    void showAboutQt();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    processingProject *project = nullptr;
    QShortcut *loggingShortcut = nullptr;
};
