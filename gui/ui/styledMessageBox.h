#pragma once

#include "engine/core/dialogMessage.h"
#include "gui/ui/styledDialog.h"

#include <functional>

class QCheckBox;
class QPushButton;

/// Where warnings and errors of message boxes go: the main window sets its status list's slot here
/// as soon as its instance exists, e.g. (window, SLOT(appendStatusMessage(dialogMessage_t))).
/// Boxes created before that report to nobody. A null receiver disconnects new boxes again.
void setStatusMessageReceiver(QObject *receiver, const char *slot);

/// A run with no one at the screen ("--auto", gui/core/startup.cpp) installs a hook here: every box
/// hands its message to it instead of being shown, and exec() returns the hook's answer. An empty
/// function restores showing. A batch run does not use it: its operations write to the batch log
/// instead of opening a box, so the box itself never looks at the batch flag.
using batchMessageHook_t = std::function<int(const dialogMessage_t &msg, int buttons)>;
void setBatchMessageHook(batchMessageHook_t hook);

/// The program's only message box: a styled dialog with a type icon and title, a word-wrapped
/// text, buttons chosen by flags and, for boxes with an id, "Don't show again" stored under
/// "Dialog/<id>".
class styledMessageBox : public styledDialog
{
    Q_OBJECT
  public:
    /// A box without "Don't show again".
    styledMessageBox(QWidget *parent, int type, const QString &text, int buttons, int enableDelayMs = 0,
                     int offsetX = 0, int offsetY = 0, bool narrow = false);
    /// A box with "Don't show again" when `id` is not empty.
    styledMessageBox(QWidget *parent, int type, const QString &id, const QString &text, int buttons, bool narrow);

    /// The text as the status list shows it: "<br>" and then line feeds replaced by one blank each.
    static QString messageText(const QString &text);
    /// Minimum and maximum text widths and row spacing at UI scale s.
    static int narrowTextWidth(double s) { return int(300 * s); }
    static int wideTextWidth(double s) { return int(450 * s); }
    static int maxTextWidth(double s) { return int(700 * s); }
    static int rowSpacing(double s) { return int(25 * s); }

    int enableDelayMs = 0;
    int offsetX = 0;
    int offsetY = 0;
    int type = 0;
    QString id;
    QPushButton *pbCancel = nullptr;
    QPushButton *pbOk = nullptr;
    QPushButton *pbYes = nullptr;
    QPushButton *pbNo = nullptr;
    QCheckBox *cbDontShowAgain = nullptr;
    QString text;
    QLabel *textLabel = nullptr;

  public slots:
    /// The flag of the pressed button; 0 for the close button, Escape or a suppressed box.
    int exec() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private slots:
    void okClicked();
    void yesClicked();
    void noClicked();
    void cancelClicked();
    void enableButtons();

  private:
    void build(int buttons, bool narrow);
    void acceptWith(int result);
    int buttonFlags = 0;
};
