#pragma once

#include <QGroupBox>

class slider;

/// The noise-filter group: checkable, with Strength, Softness and Colors sliders. Its kind chooses
/// the stored values it starts from: 0 HDR generation, 1 HDR file loading, 2 LDR enhancement.
class genHDR_denoise : public QGroupBox
{
    Q_OBJECT
  public:
    explicit genHDR_denoise(int kind, QWidget *parent = nullptr);

    /// Settings group of a kind: "GenerateHDR/", "LoadHDR/" or "EnhanceLDR/".
    static QString settingsGroup(int kind);
    /// Puts the four values into the settings store's members of this group's kind.
    void storeToSettings() const;

    slider *strength = nullptr;
    slider *softness = nullptr;
    slider *colors = nullptr;
    int kind = 0;

  signals:
    void changed();
};
