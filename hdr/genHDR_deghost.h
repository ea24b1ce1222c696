#pragma once

#include <QCheckBox>

/// The "Ghost removal" check box of the dialog layout. The manual ghost-removal dialog it will own
/// is not part of the program yet; until then the box carries only the choice.
class genHDR_deghost : public QCheckBox
{
    Q_OBJECT
  public:
    explicit genHDR_deghost(QWidget *parent = nullptr);
};
