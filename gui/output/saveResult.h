#pragma once

#include "engine/core/filePaths.h"
#include "gui/ui/styledDialog.h"

class QAction;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class saveOptsJpeg;
class saveOptsTiff;

/// The modal dialog that collects the options of one result file whose name (and so its format)
/// is already chosen. exec() gives 0 (cancelled), 1 ("Save") or 2 (an external editor was chosen).
/// Callers may also fill it without showing it and read its widgets as the carrier of the options.
class saveResult : public styledDialog
{
    Q_OBJECT
  public:
    /// The format follows the suffix of fileName.
    saveResult(QWidget *parent, const QString &fileName, const QString &description, bool showDescription);

    /// Selects the editor whose menu action carries index; -1 when none does.
    void selectExternalEditor(int index);

    saveOptsJpeg *optsJpeg = nullptr;
    saveOptsTiff *optsTiff = nullptr;
    outputFormat_t format = outputFormat_t::png;
    QGroupBox *userLogoBox = nullptr;
    QComboBox *logoLocation = nullptr;
    QPushButton *pbExtEditor = nullptr;
    QMenu *extEditorMenu = nullptr;
    int selectedEditor = -1;
    QPushButton *pbSave = nullptr;

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private slots:
    void extEditorSlot(QAction *action);
    void saveSlot();

  private:
    void storeDefaults();
};
