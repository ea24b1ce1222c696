#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

/// A framed colour swatch of one or two halves that can show its colours through the display colour
/// transform and can act as a button. The stored colours are working (image) colours; the shown
/// ones are what the screen gets.
class colorSample : public QFrame
{
    Q_OBJECT
  public:
    /// A swatch that emits clicked() on a mouse release when `clickable`; `twoHalves` shows the
    /// right half too. Both colours start black.
    colorSample(bool clickable, bool twoHalves, QWidget *parent = nullptr);
    /// A two-half swatch that is not clickable, showing `left` and `right` as they are.
    explicit colorSample(QWidget *parent = nullptr, const QColor &left = QColor(128, 128, 128),
                         const QColor &right = QColor(128, 128, 128));

    /// Stores and shows two colours. With fromDisplay and a display transform set, the given colours
    /// are display colours: they are converted to working colours first (written back into the
    /// arguments).
    void setColor(QColor &first, QColor &second, bool fromDisplay);
    /// setColor with copies of working colours.
    void setColors(const QColor &first, const QColor &second);

    QLabel *leftLabel = nullptr;
    QLabel *rightLabel = nullptr;
    bool clickable = false;
    bool twoHalves = false;
    QColor firstColor{Qt::black}, secondColor{Qt::black};           ///< working colours
    QColor firstShownColor{Qt::black}, secondShownColor{Qt::black}; ///< as displayed
    /// Where the owner keeps the 8-bit RGB working-to-display transform and its inverse (Little CMS
    /// handles, not owned). The handles are read at each use, so a transform the owner rebuilds or
    /// deletes is never used after it is freed; null slots or null handles mean no transform.
    void setColorTransforms(void *const *display, void *const *inverse);
    void *displayTransform() const { return displaySlot ? *displaySlot : nullptr; }
    void *inverseDisplayTransform() const { return inverseSlot ? *inverseSlot : nullptr; }
    /// Shows the stored colours again through the transforms in force.
    void refresh();

  signals:
    void clicked();

  protected:
    void *const *displaySlot = nullptr;
    void *const *inverseSlot = nullptr;
    void mouseReleaseEvent(QMouseEvent *event) override;
};
