#pragma once

#include <QGroupBox>

class slider;

/// The checkable "Noise filtering" group: strength, softness and colours. Its kind picks the
/// settings its start values come from: 0 HDR generation, 1 HDR file loading, 2 single-photo
/// enhancement.
class genHDR_denoise : public QGroupBox
{
    Q_OBJECT

  public:
    explicit genHDR_denoise(int kind, QWidget *parent = nullptr);

    slider *strength = nullptr;
    slider *softness = nullptr;
    slider *colors = nullptr;
    int kind = 0;

  signals:
    void changed();
};
