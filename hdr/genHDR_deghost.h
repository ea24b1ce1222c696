#pragma once

#include <QCheckBox>

class manualDeghost;

/// The "Ghost removal" check box of the HDR generation options. It owns the one manual ghost
/// removal dialog, made with it and destroyed before it.
class genHDR_deghost : public QCheckBox
{
    Q_OBJECT
  public:
    explicit genHDR_deghost(QWidget *parent = nullptr);
    ~genHDR_deghost() override;

    manualDeghost *dialog = nullptr;
};
