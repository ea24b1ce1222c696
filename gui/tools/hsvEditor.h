#pragma once

#include <QWidget>

class hEditor;
class svEditor;

/// The saturation/value square and the hue strip side by side; a new hue in the strip recolours the
/// square.
class hsvEditor : public QWidget
{
    Q_OBJECT
  public:
    explicit hsvEditor(QWidget *parent = nullptr);

    svEditor *square = nullptr;
    hEditor *strip = nullptr;

  signals:
    /// Either editor was changed by the user.
    void changed();

  private slots:
    void colorChanged();
};
