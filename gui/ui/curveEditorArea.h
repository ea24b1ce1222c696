#pragma once

#include "engine/core/rgblDouble.h"

#include <QCursor>
#include <QImage>
#include <QWidget>

#include <memory>
#include <utility>

/// The plot of a curve editor: handles (knots or knees) to hover, drag and move with the keys, the
/// curve sampled across the plot into a cached image, and the sample marker of the colour under the
/// image view's pointer. The tone curve and the selective curve editors derive from it; each keeps
/// its own handle list, its own mapping and its own picture.
class curveEditorArea : public QWidget
{
    Q_OBJECT
  public:
    /// The reason code of a handle moved by mouse or keys in both editors' change lists.
    static constexpr int handleMoved = 2;

    /// Sorts the handles (indices follow their handles) and re-samples the curve.
    virtual void updateCurve(bool realloc) = 0;
    /// Paints the plot into the cached image.
    virtual void renderImage() = 0;

    rgblDouble_t sample; ///< the colour under the image view's pointer; l < 0: none
    bool resized = true; ///< sizes and image are remade at the next paint
    QImage image;
    std::unique_ptr<double[]> curveSamples;
    int sampleCount = 0; ///< entries of curveSamples
    int deviceWidth = 0, deviceHeight = 0;
    int areaWidth = 0, areaHeight = 0;
    int hoverIndex = -1;
    int dragIndex = -1;
    int selectedIndex = -1;
    QCursor crossCursor;

  signals:
    void curveChanged();
    void curveChangedLive();
    void changed(int reason);

  protected:
    curveEditorArea();
    virtual int handleCount() const = 0;
    /// Pixel of handle i in logical coordinates.
    virtual QPoint handlePixel(int i) const = 0;
    /// Moves handle i by a step of the keys (only along an axis whose step is not 0), kept in 0..1.
    virtual void nudgeHandle(int i, double dx, double dy) = 0;
    /// Makes the keys' selected handle valid; false: the keys do nothing.
    virtual bool keyboardHandle() = 0;

    /// Sorts list by `before` with a bubble pass, the hovered, dragged and selected indices following
    /// their handles.
    template <class List, class Before> void sortHandles(List &list, Before before)
    {
        auto follow = [](int &index, int i, int j) {
            if (index == i)
                index = j;
            else if (index == j)
                index = i;
        };
        const int k = list.size();
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j)
                if (before(list[j], list[i])) {
                    std::swap(list[i], list[j]);
                    follow(hoverIndex, i, j);
                    follow(dragIndex, i, j);
                    follow(selectedIndex, i, j);
                }
    }
    /// The handle within 5 pixels of a logical position, or -1.
    int handleAt(const QPoint &pos) const;
    /// Draws the handles (the hovered one larger, a ring around the selected one while focused).
    void drawHandles(QPainter &painter) const;
    /// A new cached image of the device size at the store's pixel ratio.
    void makeImage();
    /// Room for the curve sampled at n + 1 points.
    void allocateSamples(int n);
    /// Follows the pointer's hover over the handles, redrawing when it changes.
    void hoverAt(const QPoint &pos);
    /// Re-samples, redraws and repaints.
    void refresh();

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
};
