#pragma once

#include <QComboBox>

/// An editable list that reports Return or Enter typed into it (the filter dialog closes on it).
class myComboBox_returnAccept : public QComboBox
{
    Q_OBJECT
  public:
    explicit myComboBox_returnAccept(QWidget *parent = nullptr) : QComboBox(parent) {}

  signals:
    void returnPressed();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
};
