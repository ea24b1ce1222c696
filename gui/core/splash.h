#pragma once

#include <QImage>
#include <QLabel>

class QTimer;

/// The start-up window: the product picture with version and release date. Shown by the start-up
/// code before the main window exists; after startHiding (or a click) it waits until tick 60, fades
/// out until tick 100 and then emits finished, whose receiver deletes it.
class splash : public QLabel
{
    Q_OBJECT

  public:
    /// screenIndex: screen to centre on (a valid index of the toolkit's screen list);
    /// fastFade: ticks every 3 ms instead of 20 ms (automatic and plug-in mode); image: the product
    /// image of splashImage for the store's pixel ratio, read here when null.
    splash(int screenIndex, bool fastFade, const QImage &image = QImage());
    ~splash() override;

    /// Milliseconds between fade ticks.
    int tickInterval() const { return fastFade ? 3 : 20; }
    /// Window opacity at a tick: 1 until tick 60, then 0.025 less per tick (0 at tick 100).
    static double opacityAtTick(int tick);

    int screenIndex = 0;
    bool fastFade = false;
    bool hiding = false; ///< the fade timer was started
    int tick = 0;
    QTimer *fadeTimer = nullptr;

  signals:
    /// Emitted once, at the last tick, with the splash itself.
    void finished(QWidget *splashWidget);

  public slots:
    void start();
    void startHiding();

  private slots:
    void hidingStep();

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

/// The product image for a device pixel ratio (the plain one up to 1, the double-size one above),
/// with its ratio set. It only reads an image: any thread may call it.
QImage splashImage(double devicePixelRatio);
/// The splash picture for a device pixel ratio: product image, version lines and rounded corners.
QPixmap splashPicture(double devicePixelRatio, double uiScale);
/// The same from a product image of splashImage.
QPixmap splashPicture(const QImage &image, double uiScale);
