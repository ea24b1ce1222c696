#pragma once

#include <QCheckBox>

class manualDeghost;
class processingProject;

/// The "Ghost removal" check box of the HDR generation options. It owns the one manual ghost
/// removal dialog, made when ghost removal is first turned on (most merges never open it) and
/// destroyed before the box.
class genHDR_deghost : public QCheckBox
{
    Q_OBJECT
  public:
    explicit genHDR_deghost(QWidget *parent = nullptr);
    ~genHDR_deghost() override;

    /// The project the dialog works on, now or once it is made.
    void setProject(processingProject *project);

    manualDeghost *dialog = nullptr;

  private:
    processingProject *dialogProject = nullptr;
};
