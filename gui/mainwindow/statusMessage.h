#pragma once

#include "engine/core/dialogMessage.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

/// One warning or error row: an icon and the text, in the status bar (compact, elided) or in the
/// message list (wrapped, optionally with a button that switches its message box on again).
class statusMessage : public QFrame
{
    Q_OBJECT

  public:
    statusMessage(bool withButton, const dialogMessage_t &msg, bool statusBarRow, QWidget *parent = nullptr);

    int lineHeight = 0;
    bool statusBarRow = false;
    QLabel *iconLabel = nullptr;
    QLabel *textLabel = nullptr;
    QPushButton *showButton = nullptr; ///< null when the row has no button
    QString id;
    int type = 0;
    QString text;
    bool show = true;

    /// Shows another message in this row.
    void setMessage(const dialogMessage_t &msg);
    /// Icon and text colour of a message type (1 information, 2 warning, 3 error).
    void setMessageType(int messageType);
    /// Shows the text elided at the right to the label's width.
    void elideText();

  signals:
    void showToggled(QString GUID, bool v);
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private slots:
    void showDialogSlot();
};
