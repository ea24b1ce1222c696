#pragma once

#include "gui/ui/styledDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class checkUpdates;

/// "Check for updates": the result of one update check, built for each result shown.
class checkUpdatesDialog : public styledDialog
{
    Q_OBJECT
  public:
    checkUpdatesDialog(QWidget *parent, checkUpdates *checker);

    /// Fills the dialog: a version other than this program's shows the new-version line, the
    /// description (when not empty) and the links; this program's own shows the up-to-date line.
    void setVersionInfo(const QString &version, const QString &releaseDate, const QString &description);

    QLabel *newVersionLabel = nullptr, *upToDateLabel = nullptr, *versionLabel = nullptr, *descriptionLabel = nullptr,
           *downloadLabel = nullptr, *historyLabel = nullptr;
    QCheckBox *autoCheckBox = nullptr;
    QPushButton *closeButton = nullptr;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

  private:
    void storeAutoCheck();
    checkUpdates *checker = nullptr;
};
