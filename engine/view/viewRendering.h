#pragma once

#include <QPainterPath>
#include <QRectF>
#include <cstdint>

class processingProject;
struct pyramid;
struct screenCaches_t;

// The pixel half of the main view: one band of canvas rows per worker thread turns the view's
// pyramid (or the tone-mapped screen caches) into 16-bit RGBA canvas pixels. Canvas alpha tells
// pixel kinds apart: 65535 image and crop marks, 65534 checkerboard and background.

/// Canvas alpha of image pixels and crop marks.
constexpr uint16_t canvasImageAlpha = 65535;
/// Canvas alpha of checkerboard and background pixels, which the crop darkening leaves alone.
constexpr uint16_t canvasBackgroundAlpha = 65534;

/// One band of a view render.
struct _drawThreadParams_t {
    int32_t level = 0;      ///< pyramid level L drawn
    int32_t levelScale = 1; ///< 2^L
    bool showToneMapped = false;
    bool refillCaches = false;
    bool showSourcePhoto = false;
    int32_t splitViewMode = 0; ///< 0 none, 1 after right, 2 after left, 3 after below, 4 after above
    int32_t dividerX = 0;      ///< canvas column of a vertical divider
    int32_t dividerY = 0;      ///< canvas row of a horizontal divider
    int32_t firstRow = 0;
    int32_t endRow = 0;                  ///< one past the band's last canvas row
    const uint8_t *strokeMask = nullptr; ///< healing stroke mask of the displayed level when refilling in healing mode
    processingProject *project = nullptr;
    screenCaches_t *screen = nullptr;        ///< the view's caches, which a refill fills and a composite reads
    const struct pyramid *pyramid = nullptr; ///< the view's image (pixel type 2 or 8)
    bool imageShown = true;
    uint16_t *out16 = nullptr; ///< the canvas, viewWidth x viewHeight RGBA
    bool cropMode = false;
    bool strokeOnly = false;
    bool layersMode = false;
    double cosAngle = 1.0, sinAngle = 0.0;
    double distortionX = 0.0, distortionY = 0.0;
    double distortionFactorX = 0.0, distortionFactorY = 0.0;
    double scale = 1.0;
    double perspectiveX = 0.0, perspectiveY = 0.0;
    double centerX = 0.5, centerY = 0.5;
    int32_t viewWidth = 0, viewHeight = 0; ///< canvas size
    int32_t imageCenterX = 0, imageCenterY = 0;
    int32_t offsetX = 0, offsetY = 0;
    double zoom = 1.0;
    uint16_t checkerA = 0, checkerB = 0, background = 0;
    bool bilinear = false;
    bool markUnder = false, markOver = false;
    int32_t layerId = 0;
    int32_t maskDisplayMode = 0; ///< 0 none, 1 red, 2 green, 3 blue tint, 4 grey
    double pixelRatio = 1.0;     ///< checker squares double above 1
};

/// One band of the darkening outside the crop frame.
struct _modImageThreadParams_t {
    int32_t firstRow = 0;
    int32_t endRow = 0;
    int32_t width = 0;
    uint16_t *out16 = nullptr;
    int32_t cropX1 = 0, cropX2 = 0, cropY1 = 0, cropY2 = 0; ///< canvas pixels, right and bottom exclusive
};

/// Renders the band's canvas rows (and, when refilling, the screen-cache rows under them).
void drawThread(_drawThreadParams_t *band);

/// The upper layers over the base at one pixel, as the view shows them and the navigator's picture
/// follows: layer k (1..9) takes part where layer[k] (its three samples) is given, weighing
/// weight[k] (its mask value 0..255 times its opacity). The layers share the mix in proportion to
/// their weights, each share truncated as it is added and the mix capped at 65535; the strongest
/// weight / 255 of the mix covers the base rgb, which is rewritten truncated. Without a weight the
/// base stays as it is.
void compositeLayerPixel(double rgb[3], const double weight[10], const uint16_t *const layer[10]);
void compositeLayerPixel(double rgb[3], const double weight[10], const uint8_t *const layer[10]);

/// Quarters the brightness of image pixels (alpha 65535) outside the crop rectangle.
void modImageThread(_modImageThreadParams_t *band);

/// The level drawn at a zoom: the largest 2^L not above 1 / zoom for which every level down to L
/// is valid.
int32_t displayLevelForZoom(const pyramid &image, double zoom);

/// Canvas column and row of the level-0 image's top-left corner.
int32_t viewOriginX(int32_t canvasWidth, int32_t imageCenterX, double zoom, int32_t offsetX);
int32_t viewOriginY(int32_t canvasHeight, int32_t imageCenterY, double zoom, int32_t offsetY);

/// Everything a render reads of the view besides its pyramid and the project.
struct viewRenderInput_t {
    int32_t canvasWidth = 0, canvasHeight = 0;
    uint16_t *canvas = nullptr; ///< canvasWidth x canvasHeight RGBA
    double pixelRatio = 1.0;
    double zoom = 1.0;
    int32_t imageCenterX = 0, imageCenterY = 0, offsetX = 0, offsetY = 0;
    uint8_t checkerGreyA = 0, checkerGreyB = 0, backgroundGrey = 0;
    bool imageShown = true;
    bool liveAntiAliasing = false;
    bool showToneMapped = false, showSourcePhoto = false;
    int32_t splitViewMode = 0;
    double splitX = 0.5, splitY = 0.5;
    bool layersMode = false, hideLayerMasks = false;
    int32_t maskDisplayMode = 0; ///< the mask painter's display mode
    bool markUnder = false, markOver = false;
    bool cropMode = false, rotateLineDrag = false;
    int32_t cropX1 = 0, cropX2 = 0, cropY1 = 0, cropY2 = 0; ///< level-0 pixels, right and bottom exclusive
    double angle = 0.0;                                     ///< degrees
    double distortionX = 0.0, distortionY = 0.0, distortionFactorX = 0.0, distortionFactorY = 0.0;
    double scale = 1.0, perspectiveX = 0.0, perspectiveY = 0.0;
    double appliedCenterX = 0.5, appliedCenterY = 0.5;
    bool healingMode = false;
    const uint8_t *paintedMask = nullptr; ///< the healing painter's mask of the displayed level
};

/// What a render found out, for the overlays.
struct viewRenderResult_t {
    bool painted = false; ///< false: nothing rendered (no canvas or project)
    bool strokeOnly = false;
    int32_t level = 0;
    int32_t originX = 0, originY = 0;
    int32_t cropX1 = 0, cropX2 = 0, cropY1 = 0, cropY2 = 0; ///< canvas pixels (crop mode)
    int32_t zoomedWidth = 0, zoomedHeight = 0;              ///< trunc(image size x zoom)
};

/// The pixel part of a view render: level choice, viewport published to the view's screen caches,
/// the bands on the thread pool and the crop darkening. The caller holds displayMutex and checks
/// the widget's size. Nothing is done (painted false) without a project, screen caches or canvas,
/// or while tone mapping is busy.
viewRenderResult_t renderViewPixels(processingProject *project, screenCaches_t *screen, const pyramid *image,
                                    const viewRenderInput_t &in, bool fast, bool refillCaches, int32_t layerId,
                                    bool strokeOnly);

/// The crop guides in rect: type 1 thirds, 2 golden section, 3 diagonals, 4 golden spiral; grid
/// draws the 12 x 12 grid of a geometry drag whatever the type. Empty for an empty rect.
QPainterPath makeGuidesPath(int type, double guideX, double guideY, QRectF rect, bool grid);
