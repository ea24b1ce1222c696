#pragma once

#include <QGroupBox>

class QComboBox;
class QLabel;
class QSpinBox;

/// The checkable "Resize" group of the output panels: a long edge in pixels, percentage presets and
/// a label with the new and the original size once the source size is known.
class resizeResult : public QGroupBox
{
    Q_OBJECT
  public:
    explicit resizeResult(bool compact);

    /// Gives the group the size of the picture to resize and the long edge to show; nothing happens
    /// for an empty size.
    void setImageSize(int width, int height, int longEdge);

    QSpinBox *longEdge = nullptr;
    QComboBox *preset = nullptr;
    QLabel *dimensions = nullptr;
    double aspect = 1.0;
    int srcWidth = 0;
    int srcHeight = 0;
    int newWidth = 0;
    int newHeight = 0;
    bool compact = false;

  public slots:
    void switchedSlot();

  private slots:
    void sizeChanged(int);
    void presetChanged(int index);

  private:
    void updateDimensions();
};
