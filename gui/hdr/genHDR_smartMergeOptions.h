/*
 * Declares a group box whose slider generateHDR reads and sets through the public pointer.
 */
#pragma once

#include <QGroupBox>

class slider;

/// The Smart Merge strength (0..5).
class genHDR_smartMergeOptions : public QGroupBox
{
    Q_OBJECT
  public:
    explicit genHDR_smartMergeOptions(QWidget *parent = nullptr);

    slider *strength = nullptr;

  signals:
    void changed();
};
