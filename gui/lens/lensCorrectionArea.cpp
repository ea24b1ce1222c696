/*
 * Draws the photo so that each displayed pixel is looked up at the source point the lens
 * correction gives it, separately for red, green and blue, and turns mouse input into panning,
 * centre moves and colour readings. A render fills one band description from the members, has
 * drawThread paint the rows, and then draws the centre marker over them. Pressing a button starts
 * either a centre drag or a pan, moving acts on whichever is active, and releasing ends both.
 * While panning is set the correction is skipped, so the render on release has to come after the
 * flag is cleared. A dragged centre is only reported by signal and is not stored here.
 */
#include "gui/lens/lensCorrectionArea.h"

#include "engine/core/debugLog.h"
#include "engine/core/programOptionsSettings.h"
#include "engine/image/processingProject.h"
#include "engine/lens/calibData.h"
#include "engine/lens/lensCorrectionWorker.h"
#include "gui/lens/lensCorrectionWorkspace.h"
#include "gui/ui/zoomPanWorkspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// One channel at a level: bilinear as the correction engine samples, or the nearest sample.
inline double sampleLevel(const pyramidLevel_t &lv, int channels, int channel, double x, double y, bool smooth)
{
    if (smooth)
        return sampleLensChannel(lv.usData, lv.width, lv.height, channels, channel, x, y);
    // Both coordinates must already be non-negative, which the coverage test before the call
    // ensures. Rounding can step past the end, hence the min: at width 100, x = 99.7 gives 100 and
    // is held at 99.
    const int X = std::min(int(x + 0.5), lv.width - 1), Y = std::min(int(y + 0.5), lv.height - 1);
    return lv.usData[(int64_t(Y) * lv.width + X) * channels + channel];
}

inline bool insideLevel0(double x, double y, int w, int h)
{
    // A NaN coordinate fails these comparisons and so counts as outside, which keeps it away from
    // the sample index.
    return x >= 0.0 && y >= 0.0 && x < double(w) && y < double(h);
}

inline int outputByte(double value, double gain, const int *gammaTable)
{
    int v;
    // Written as a negated test so that a NaN gain is caught along with a negative one; both give
    // full white.
    if (!(gain >= 0.0))
        v = 65535;
    else {
        const double out = value * gain;
        v = out >= 65535.0 ? 65535 : (out > 0.0 ? int(out) : 0);
    }
    // Reduces 16 bits to the 8-bit table index: value 32768 with gain 1.5 is 49152, and 49152 >> 8
    // reads entry 192.
    return gammaTable[std::clamp(v >> 8, 0, 255)];
}

} // namespace

lensCorrectionArea::lensCorrectionArea(processingProject *owningProject, lensCorrectionWorkspace *owner)
    : zoomPanArea(owner), project(owningProject)
{
    edgeImage.init();
    sampleTimer.setSingleShot(true);
    sampleTimer.setInterval(60);
    connect(&sampleTimer, &QTimer::timeout, this, &lensCorrectionArea::moveOnTimer);
    const bool hiDpi = settingsStore && settingsStore->screenPixelRatio > 1.0;
    QPixmap pixmap(hiDpi ? QStringLiteral(":/resources/cursors-new/center-move@2x.png")
                         : QStringLiteral(":/resources/cursors-new/center-move.png"));
    if (pixmap.isNull())
        centreCursor = QCursor(Qt::SizeAllCursor);
    else {
        if (hiDpi)
            pixmap.setDevicePixelRatio(2.0);
        centreCursor = hiDpi ? QCursor(pixmap, 10, 10) : QCursor(pixmap, 9, 9);
    }
}

lensCorrectionArea::~lensCorrectionArea() = default;

void lensCorrectionArea::drawThread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    const int w = img.levels[0].width, h = img.levels[0].height;
    int f = 1;
    bool smooth = p.smooth;
    const int level = displayLevel(img, p.scale, &f, &smooth);
    const pyramidLevel_t &lv = img.levels[level];
    const pyramidLevel_t *edges = nullptr;
    // The edge level is used only if it has the same width as the image level, because both are
    // sampled with the same coordinates divided by f.
    if (p.defringeTable && !p.panning && p.edgeImage && level < p.edgeImage->levelCnt &&
        p.edgeImage->levels[level].usData && p.edgeImage->levels[level].width == lv.width)
        edges = &p.edgeImage->levels[level];

    // The correction constants of the engine for this photo's size.
    double e = 0.0, vf = 0.0;
    const calibData_t *c = p.calib;
    if (w > 0 && h > 0 && c) {
        const double shorter = std::min(w, h), longer = std::max(w, h);
        const double q = longer / shorter, a = c->lens.aspect_ratio;
        // k rescales radii from the calibration's aspect ratio and crop factor to this photo. It
        // is 1 when the aspect ratios agree and cropfactor_ratio is 1.
        const double k = c->cropfactor_ratio * std::sqrt(1.0 + a * a) / std::sqrt(1.0 + q * q);
        // Makes half the shorter side the unit radius: with k = 1 and a shorter side of 2001, e is
        // 0.001, so a point 1000 pixels from the centre has r = 1. The test avoids dividing by
        // zero for a side of one pixel.
        e = shorter > 1.0 ? 2.0 / (shorter - 1.0) * k : 0.0;
        // Vignetting uses half the diagonal as its unit instead: 4000 x 3000 has a diagonal of
        // 5000, so with k = 1 a corner 2500 pixels from the middle has R = 1.
        vf = 2.0 / std::sqrt(double(w) * w + double(h) * h) * k;
    }
    const bool tcaOn = c && c->tca.enabled;
    const bool tcaPoly = tcaOn && c->tca.model == 1;
    const bool lensOn = c && c->lens.enabled;
    // -1 stands for no distortion correction; any model number other than 0 and 2 is treated as
    // model 1.
    const int lensModel = lensOn ? (c->lens.model == 0 || c->lens.model == 2 ? c->lens.model : 1) : -1;
    const bool vignetteOn = c && c->vignetting.enabled;

    const int pcx = p.centerXpx, pcy = p.centerYpx;
    void *display = displayTransformOf(p.project);
    bool stopped = false;
    drawBand(p, w, h, lv.usData != nullptr, [&](int, int, double X0, double Y0, uint8_t *px) {
        if (img.pixelType != 2) {
            logMessage("%s_%d: Not supported image data type.\n", "drawThread", __LINE__);
            stopped = true;
            return false;
        }
        // Source points of the three channels, as the engine finds them about the centre.
        double xs[3] = {X0, X0, X0}, ys[3] = {Y0, Y0, Y0};
        double gain = 1.0;
        // During a pan all three channels keep the undistorted point and gain stays 1, so the
        // plain photo is shown.
        if (!p.panning && c) {
            const double dx = X0 - pcx, dy = Y0 - pcy;
            const double d2 = dx * dx + dy * dy, d = std::sqrt(d2);
            const double r = d * e, r2 = d2 * e * e;
            double kR = 1.0, kB = 1.0;
            if (tcaOn) {
                if (tcaPoly) {
                    kR = c->tca.poly3.br * r2 + c->tca.poly3.vr;
                    kB = c->tca.poly3.bb * r2 + c->tca.poly3.vb;
                } else {
                    kR = c->tca.linear.kr;
                    kB = c->tca.linear.kb;
                }
            }
            // D multiplies the distance from the centre to get the source distance. Models 0 and 1
            // are built to give D = 1 at r = 1: with a = c = 0 and b = 0.02, D is 0.98 at the
            // centre and 1 at r = 1. Model 2 gives 1 at the centre instead.
            double D = 1.0;
            if (lensModel == 0) {
                const double pa = c->lens.ptlens.a, pb = c->lens.ptlens.b, pc = c->lens.ptlens.c;
                D = pa * r2 * r + pb * r2 + pc * r + (1.0 - pa - pb - pc);
            } else if (lensModel == 2) {
                D = 1.0 + c->lens.poly5.k1 * r2 + c->lens.poly5.k2 * r2 * r2;
            } else if (lensModel == 1) {
                D = 1.0 - c->lens.poly3.k1 + c->lens.poly3.k1 * r2;
            }
            if (vignetteOn) {
                // The falloff is taken at the distorted source distance, D * d, since that is
                // where the light was recorded. With k1 = -0.5 and the others 0, R = 1 gives a
                // gain of 2.
                const double R = D * d * vf, R2 = R * R;
                const double k1 = c->vignetting.pa.k1, k2 = c->vignetting.pa.k2, k3 = c->vignetting.pa.k3;
                gain = 1.0 / (1.0 + k1 * R2 + k2 * R2 * R2 + k3 * R2 * R2 * R2);
            }
            // Green follows the distortion alone; red and blue are scaled further, by kR and kB,
            // relative to it.
            xs[0] = pcx + D * kR * dx, ys[0] = pcy + D * kR * dy;
            xs[1] = pcx + D * dx, ys[1] = pcy + D * dy;
            xs[2] = pcx + D * kB * dx, ys[2] = pcy + D * kB * dy;
        }
        double rgb[3];
        bool covered[3];
        for (int ch = 0; ch < 3; ++ch) {
            covered[ch] = insideLevel0(xs[ch], ys[ch], w, h);
            // Coverage is tested in full-size pixels, while sampling needs the coordinates of the
            // reduced level, hence the division by f.
            rgb[ch] = covered[ch] ? sampleLevel(lv, img.channels, ch, xs[ch] / f, ys[ch] / f, smooth) : 0.0;
        }
        // Defringing compares the channels, so it needs all three. It takes the strongest edge
        // found at their source points and works on the values before the vignetting gain.
        if (edges && covered[0] && covered[1] && covered[2]) {
            double edge = 0.0;
            for (int ch = 0; ch < 3; ++ch)
                edge = std::max(edge, sampleLevel(*edges, 1, 0, xs[ch] / f, ys[ch] / f, smooth));
            defringeLensPixel(rgb[0], rgb[1], rgb[2], edge, p.defringeTable, p.defringeTableScale, p.defringeStrength);
        }
        int out[3];
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = covered[ch] ? outputByte(rgb[ch], gain, p.gammaTable) : 0;
        if (!covered[0] && p.markUncovered)
            out[0] = 255;
        // The crop's right and bottom are inclusive, so the pixel at cropX2 extends to cropX2 + 1:
        // with cropX2 = 99, X0 = 100.0 is still inside and 100.5 is tinted. A grey of 100, 100,
        // 100 becomes 190, 50, 50.
        if (X0 < p.cropX1 || X0 - 1 > p.cropX2 || Y0 < p.cropY1 || Y0 - 1 > p.cropY2) {
            out[0] = std::min(out[0] + 90, 255);
            out[1] /= 2;
            out[2] /= 2;
        }
        // The canvas stores blue first, then green, then red.
        px[0] = uint8_t(out[2]);
        px[1] = uint8_t(out[1]);
        px[2] = uint8_t(out[0]);
        return true;
    });
    // The whole band goes through the display profile, the checkerboard too.
    if (display && !stopped && p.rowEnd > p.firstRow)
        toDisplay(display, p.bits + int64_t(p.firstRow) * p.width * 4, (p.rowEnd - p.firstRow) * p.width);
}

void lensCorrectionArea::render(bool fast)
{
    if (!canvasReady())
        return;
    // The bands only borrow this local table through a pointer, so it is valid just until render
    // returns. Preview gamma 2 maps entry 64 to 127, and a gamma of zero or less counts as 1.
    int gammaTable[256];
    const double g = previewGamma > 0.0 ? previewGamma : 1.0;
    for (int i = 0; i < 256; ++i)
        // A hair above the exact value keeps gamma 1 the identity despite rounding in pow.
        gammaTable[i] = std::clamp(int(std::pow(i / 255.0, 1.0 / g) * 255.0 + 1e-9), 0, 255);

    _drawThreadParams_t band;
    static_cast<band_t &>(band) = bandOver(QRect(0, 0, deviceWidth, deviceHeight), liveAntiAliasing || !fast);
    band.image = &image;
    band.edgeImage = &edgeImage;
    band.project = project;
    band.calib = calib;
    band.gammaTable = gammaTable;
    band.centerXpx = int(imageWidth() * centerX);
    band.centerYpx = int(imageHeight() * centerY);
    band.panning = panning;
    band.cropX1 = cropX1;
    band.cropY1 = cropY1;
    band.cropX2 = cropX2;
    band.cropY2 = cropY2;
    band.markUncovered = markUncovered;
    band.defringeTable = defringeTable;
    band.defringeTableScale = defringeTableScale;
    band.defringeStrength = defringeStrength;
    renderBandsOf(band, drawThread);

    // The marker goes on after the bands, which would otherwise paint over it. Its position is the
    // image's left or top edge plus the scaled centre, divided by r for the painter: an edge at 0,
    // a centre at pixel 2000, scale 0.25 and r = 2 give 250.
    if (imageShown && imageWidth() > 0) {
        const double r = zoomPanWorkspace::interfaceRatio();
        const int X = int((int(deviceWidth * 0.5 - originX * scale - scrollX) + band.centerXpx * scale) / r);
        const int Y = int((int(deviceHeight * 0.5 - originY * scale - scrollY) + band.centerYpx * scale) / r);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 5));
        painter.drawEllipse(QRect(X - 15, Y - 15, 30, 30));
        // The narrower white ring leaves a black rim on both sides, so the marker shows on light
        // and dark photos alike.
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(QRect(X - 15, Y - 15, 30, 30));
        painter.setRenderHint(QPainter::Antialiasing, false);
        // XOR with white inverts what lies beneath, which keeps the cross visible on most colours.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(X - 9, Y, X - 2, Y);
        painter.drawLine(X + 2, Y, X + 9, Y);
        painter.drawLine(X, Y - 9, X, Y - 2);
        painter.drawLine(X, Y + 2, X, Y + 9);
    }
}

bool lensCorrectionArea::nearCentre(QPointF device) const
{
    // Uses the same truncated centre pixel as render, so the grab area stays aligned with the
    // drawn marker.
    const double mx = originLeft() + int(imageWidth() * centerX) * scale;
    const double my = originTop() + int(imageHeight() * centerY) * scale;
    const double r = zoomPanWorkspace::interfaceRatio();
    return std::fabs(device.x() - mx) <= 10 * r && std::fabs(device.y() - my) <= 10 * r;
}

void lensCorrectionArea::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF device = event->localPos() * zoomPanWorkspace::interfaceRatio();
    if (imageShown && scale > 0) {
        const QPoint at = imagePointAt(event->localPos());
        cursorX = at.x();
        cursorY = at.y();
        pointerInside = insideImage(at);
    } else {
        pointerInside = false;
    }
    // Panning is tested before the centre drag here and again below, so the cursor matches the
    // action taken.
    if (panning && pointerInside)
        setCursor(Qt::OpenHandCursor);
    else if (centreDragging)
        setCursor(Qt::BlankCursor);
    else if (imageShown && nearCentre(device))
        setCursor(centreCursor);
    else
        setCursor(Qt::ArrowCursor);

    if (panning) {
        panTo(device);
    } else if (centreDragging) {
        if (imageWidth() > 0 && imageHeight() > 0)
            emit LCcenterMoved(double(cursorX) / imageWidth(), double(cursorY) / imageHeight());
    } else {
        samplePosition = event->pos();
        // A running timer is not restarted, so steady movement still gives a reading about every
        // 60 ms, taken at the latest position.
        if (!sampleTimer.isActive())
            sampleTimer.start();
    }
}

void lensCorrectionArea::moveOnTimer()
{
    const double r = zoomPanWorkspace::interfaceRatio();
    const QPoint at(int(samplePosition.x() * r), int(samplePosition.y() * r));
    rgblDouble_t v;
    v.r = v.g = v.b = v.l = 0;
    if (pointerInside && canvas.valid(at)) {
        // Reads the rendered canvas, so the values include preview gamma, crop tint and display
        // profile, not the photo's raw data.
        const QRgb c = canvas.pixel(at);
        v.r = qRed(c) / 255.0;
        v.g = qGreen(c) / 255.0;
        v.b = qBlue(c) / 255.0;
        v.l = (0.3086 * qRed(c) + 0.6094 * qGreen(c) + 0.082 * qBlue(c)) / 255.0;
        emit mouseMoved(true, v);
    } else {
        emit mouseMoved(false, v);
    }
}

void lensCorrectionArea::mousePressEvent(QMouseEvent *event)
{
    if (!imageShown)
        return;
    const QPointF device = event->localPos() * zoomPanWorkspace::interfaceRatio();
    // Only the left button can take the centre; the other buttons pan even when pressed on the
    // marker.
    if (event->button() == Qt::LeftButton && nearCentre(device)) {
        centreDragging = true;
    } else if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
               event->button() == Qt::MiddleButton) {
        startPan(device.toPoint(), scrollX, scrollY);
        if (event->button() == Qt::RightButton) {
            // Painted at once: the press is handled whole before any other input comes in.
            render(false);
            repaint();
            setCursor(Qt::OpenHandCursor);
        }
    }
}

void lensCorrectionArea::mouseReleaseEvent(QMouseEvent *)
{
    if (centreDragging) {
        centreDragging = false;
        setCursor(Qt::ArrowCursor);
    }
    if (panning) {
        // Cleared before rendering, because drawThread leaves out the correction while it is set.
        panning = false;
        render(false);
        update();
        setCursor(Qt::ArrowCursor);
    }
    emit clicked();
}

void lensCorrectionArea::mouseDoubleClickEvent(QMouseEvent *)
{
    if (pointerInside)
        emit dblClick(cursorX, cursorY);
}

void lensCorrectionArea::leaveEvent(QEvent *)
{
    // A sample timer still pending will then also report the pointer as outside.
    pointerInside = false;
    rgblDouble_t v;
    v.r = v.g = v.b = v.l = 0;
    emit mouseMoved(false, v);
}
