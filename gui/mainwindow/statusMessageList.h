#pragma once

#include "engine/core/dialogMessage.h"

#include <QScrollArea>

class QVBoxLayout;

/// The scrolling list of every warning and error of the session, newest at the bottom; one row per
/// message-box id.
class statusMessageList : public QScrollArea
{
    Q_OBJECT

  public:
    explicit statusMessageList(QWidget *parent);

    QVBoxLayout *rows = nullptr; ///< always ends with one stretch item

    void appendMessage(const dialogMessage_t &msg);
    /// Removes every message row (a new project starts with an empty list).
    void clearMessages();
    /// Number of message rows (the final stretch not counted).
    int rowCount() const;

  private slots:
    void toggleShow(QString GUID, bool v);
};
