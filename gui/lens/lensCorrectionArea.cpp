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
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

bool levelBuilt(const pyramid &p, int level)
{
    return level < p.levelCnt && p.levels[level].usData && p.levels[level].valid;
}

// One channel at a level: bilinear as the correction engine samples, or the nearest sample.
inline double sampleLevel(const pyramidLevel_t &lv, int channels, int channel, double x, double y, bool smooth)
{
    if (smooth)
        return sampleLensChannel(lv.usData, lv.width, lv.height, channels, channel, x, y);
    const int X = std::min(int(x + 0.5), lv.width - 1), Y = std::min(int(y + 0.5), lv.height - 1);
    return lv.usData[(int64_t(Y) * lv.width + X) * channels + channel];
}

inline bool insideImage(double x, double y, int w, int h)
{
    return x >= 0.0 && y >= 0.0 && x < double(w) && y < double(h);
}

inline int outputByte(double value, double gain, const int *gammaTable)
{
    int v;
    if (!(gain >= 0.0))
        v = 65535;
    else {
        const double out = value * gain;
        v = out >= 65535.0 ? 65535 : (out > 0.0 ? int(out) : 0);
    }
    return gammaTable[std::clamp(v >> 8, 0, 255)];
}

} // namespace

lensCorrectionArea::lensCorrectionArea(processingProject *owningProject, lensCorrectionWorkspace *owner)
    : QWidget(owner), project(owningProject), workspace(owner)
{
    image.init();
    edgeImage.init();
    setMouseTracking(true);
    liveAntiAliasing = settingsStore ? settingsStore->performance.liveAntiAliasing : false;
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

double lensCorrectionArea::ratio() const
{
    return zoomPanWorkspace::interfaceRatio();
}

int lensCorrectionArea::originLeft() const
{
    return int(std::floor(W * 0.5 - s * cx - ox));
}

int lensCorrectionArea::originTop() const
{
    return int(std::floor(H * 0.5 - s * cy - oy));
}

void lensCorrectionArea::drawThread(const _drawThreadParams_t &p)
{
    const pyramid &img = *p.image;
    const int w = img.levels[0].width, h = img.levels[0].height;
    int level = 0, f = 1;
    while (std::max(1, int(1.0 / p.s)) / f >= 2 && level + 1 < img.levelCnt && levelBuilt(img, level + 1)) {
        ++level;
        f *= 2;
    }
    bool smooth = p.smooth;
    if (img.levelCnt > 1 && !levelBuilt(img, 1) && p.s < 1.0)
        smooth = false;
    const pyramidLevel_t &lv = img.levels[level];
    const pyramidLevel_t *edges = nullptr;
    if (p.defringeTable && !p.panning && p.edgeImage && level < p.edgeImage->levelCnt &&
        p.edgeImage->levels[level].usData && p.edgeImage->levels[level].width == lv.width)
        edges = &p.edgeImage->levels[level];

    // The correction constants of the engine for this photo's size.
    double e = 0.0, vf = 0.0;
    const calibData_t *c = p.calib;
    if (w > 0 && h > 0 && c) {
        const double shorter = std::min(w, h), longer = std::max(w, h);
        const double q = longer / shorter, a = c->lens.aspect_ratio;
        const double k = c->cropfactor_ratio * std::sqrt(1.0 + a * a) / std::sqrt(1.0 + q * q);
        e = shorter > 1.0 ? 2.0 / (shorter - 1.0) * k : 0.0;
        vf = 2.0 / std::sqrt(double(w) * w + double(h) * h) * k;
    }
    const bool tcaOn = c && c->tca.enabled;
    const bool tcaPoly = tcaOn && c->tca.model == 1;
    const bool lensOn = c && c->lens.enabled;
    const int lensModel = lensOn ? (c->lens.model == 0 || c->lens.model == 2 ? c->lens.model : 1) : -1;
    const bool vignetteOn = c && c->vignetting.enabled;

    const int u = int(std::floor(p.W * 0.5 - p.s * p.cx - p.ox));
    const int v = int(std::floor(p.H * 0.5 - p.s * p.cy - p.oy));
    const int cell = p.pixelRatio > 1.0 ? 32 : 16;
    const int pcx = p.centerXpx, pcy = p.centerYpx;
    cmsHTRANSFORM display = nullptr;
    if (p.project && settingsStore && settingsStore->colorManagement.enabled)
        display = p.project->colour.toDisplayBgra8();

    for (int y = p.firstRow; y < p.rowEnd; ++y) {
        uint8_t *row = p.canvas + int64_t(y) * p.W * 4;
        const double Y0 = (y - v) / p.s;
        for (int x = 0; x < p.W; ++x) {
            uint8_t *px = row + x * 4;
            px[3] = 255;
            const double X0 = (x - u) / p.s;
            if (!(X0 >= 0.0 && Y0 >= 0.0 && X0 < w && Y0 < h) || !lv.usData) {
                const int index = ((y / cell) % 2 + ((x / cell) % 2 == 0 ? 1 : 0)) % 2;
                px[0] = px[1] = px[2] = p.background[index];
                continue;
            }
            if (!p.imageShown) {
                px[0] = px[1] = px[2] = p.background[2];
                continue;
            }
            if (img.pixelType != 2) {
                logMessage("%s_%d: Not supported image data type.\n", "drawThread", __LINE__);
                return;
            }
            // Source points of the three channels, as the engine finds them about the centre.
            double xs[3] = {X0, X0, X0}, ys[3] = {Y0, Y0, Y0};
            double gain = 1.0;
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
                    const double R = D * d * vf, R2 = R * R;
                    const double k1 = c->vignetting.pa.k1, k2 = c->vignetting.pa.k2, k3 = c->vignetting.pa.k3;
                    gain = 1.0 / (1.0 + k1 * R2 + k2 * R2 * R2 + k3 * R2 * R2 * R2);
                }
                xs[0] = pcx + D * kR * dx, ys[0] = pcy + D * kR * dy;
                xs[1] = pcx + D * dx, ys[1] = pcy + D * dy;
                xs[2] = pcx + D * kB * dx, ys[2] = pcy + D * kB * dy;
            }
            double rgb[3];
            bool covered[3];
            for (int ch = 0; ch < 3; ++ch) {
                covered[ch] = insideImage(xs[ch], ys[ch], w, h);
                rgb[ch] = covered[ch] ? sampleLevel(lv, img.channels, ch, xs[ch] / f, ys[ch] / f, smooth) : 0.0;
            }
            if (edges && covered[0] && covered[1] && covered[2]) {
                double edge = 0.0;
                for (int ch = 0; ch < 3; ++ch)
                    edge = std::max(edge, sampleLevel(*edges, 1, 0, xs[ch] / f, ys[ch] / f, smooth));
                defringeLensPixel(rgb[0], rgb[1], rgb[2], edge, p.defringeTable, p.defringeTableScale,
                                  p.defringeStrength);
            }
            int out[3];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = covered[ch] ? outputByte(rgb[ch], gain, p.gammaTable) : 0;
            if (!covered[0] && p.markUncovered)
                out[0] = 255;
            if (X0 < p.cropX1 || X0 - 1 > p.cropX2 || Y0 < p.cropY1 || Y0 - 1 > p.cropY2) {
                out[0] = std::min(out[0] + 90, 255);
                out[1] /= 2;
                out[2] /= 2;
            }
            px[0] = uint8_t(out[2]);
            px[1] = uint8_t(out[1]);
            px[2] = uint8_t(out[0]);
        }
    }
    if (display && p.rowEnd > p.firstRow)
        cmsDoTransform(display, p.canvas + int64_t(p.firstRow) * p.W * 4, p.canvas + int64_t(p.firstRow) * p.W * 4,
                       cmsUInt32Number(int64_t(p.rowEnd - p.firstRow) * p.W));
}

void lensCorrectionArea::render(bool fast)
{
    if (canvas.isNull() || width() != logicalWidth || height() != logicalHeight)
        return;
    int gammaTable[256];
    const double g = previewGamma > 0.0 ? previewGamma : 1.0;
    for (int i = 0; i < 256; ++i)
        // A hair above the exact value keeps gamma 1 the identity despite rounding in pow.
        gammaTable[i] = std::clamp(int(std::pow(i / 255.0, 1.0 / g) * 255.0 + 1e-9), 0, 255);

    _drawThreadParams_t band;
    band.image = &image;
    band.edgeImage = &edgeImage;
    band.project = project;
    band.imageShown = imageShown;
    band.canvas = canvas.bits();
    band.cx = cx;
    band.cy = cy;
    band.ox = ox;
    band.oy = oy;
    band.s = s;
    std::copy(background, background + 3, band.background);
    band.smooth = liveAntiAliasing || !fast;
    band.W = W;
    band.H = H;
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
    band.pixelRatio = ratio();
    zoomPanWorkspace::renderBands(0, H, W, [&band](int first, int end) {
        _drawThreadParams_t b = band;
        b.firstRow = first;
        b.rowEnd = end;
        drawThread(b);
    });

    if (imageShown && imageWidth() > 0) {
        const double r = ratio();
        const int X = int((int(W * 0.5 - cx * s - ox) + band.centerXpx * s) / r);
        const int Y = int((int(H * 0.5 - cy * s - oy) + band.centerYpx * s) / r);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 5));
        painter.drawEllipse(QRect(X - 15, Y - 15, 30, 30));
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(QRect(X - 15, Y - 15, 30, 30));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawLine(X - 9, Y, X - 2, Y);
        painter.drawLine(X + 2, Y, X + 9, Y);
        painter.drawLine(X, Y - 9, X, Y - 2);
        painter.drawLine(X, Y + 2, X, Y + 9);
    }
}

void lensCorrectionArea::paintEvent(QPaintEvent *)
{
    if (needsReallocation) {
        const double r = ratio();
        logicalWidth = width();
        logicalHeight = height();
        W = std::max(1, int(width() * r));
        H = std::max(1, int(height() * r));
        canvas = QImage(W, H, QImage::Format_RGB32);
        canvas.setDevicePixelRatio(r);
        canvas.fill(QColor(background[2], background[2], background[2]));
        render(true);
        needsReallocation = false;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, canvas);
}

void lensCorrectionArea::resizeEvent(QResizeEvent *event)
{
    needsReallocation = true;
    QWidget::resizeEvent(event);
}

bool lensCorrectionArea::nearCentre(QPointF device) const
{
    const double mx = originLeft() + int(imageWidth() * centerX) * s;
    const double my = originTop() + int(imageHeight() * centerY) * s;
    const double r = ratio();
    return std::fabs(device.x() - mx) <= 10 * r && std::fabs(device.y() - my) <= 10 * r;
}

void lensCorrectionArea::mouseMoveEvent(QMouseEvent *event)
{
    const double r = ratio();
    const QPointF device = event->localPos() * r;
    if (imageShown && s > 0) {
        pointerX = int((device.x() - originLeft()) / s + 0.5);
        pointerY = int((device.y() - originTop()) / s + 0.5);
        pointerInside = pointerX >= 0 && pointerY >= 0 && pointerX < imageWidth() && pointerY < imageHeight();
    } else {
        pointerInside = false;
    }
    cursorX = pointerX;
    cursorY = pointerY;
    if (panning && pointerInside)
        setCursor(Qt::OpenHandCursor);
    else if (centreDragging)
        setCursor(Qt::BlankCursor);
    else if (imageShown && nearCentre(device))
        setCursor(centreCursor);
    else
        setCursor(Qt::ArrowCursor);

    if (panning) {
        emit offsetsChanged(int(pressOx + pressPosition.x() - device.x()),
                            int(pressOy + pressPosition.y() - device.y()));
    } else if (centreDragging) {
        if (imageWidth() > 0 && imageHeight() > 0)
            emit LCcenterMoved(double(pointerX) / imageWidth(), double(pointerY) / imageHeight());
    } else {
        samplePosition = event->pos();
        if (!sampleTimer.isActive())
            sampleTimer.start();
    }
}

void lensCorrectionArea::moveOnTimer()
{
    const double r = ratio();
    const QPoint at(int(samplePosition.x() * r), int(samplePosition.y() * r));
    if (pointerInside && canvas.valid(at)) {
        const QRgb c = canvas.pixel(at);
        rgblDouble_t v;
        v.r = qRed(c) / 255.0;
        v.g = qGreen(c) / 255.0;
        v.b = qBlue(c) / 255.0;
        v.l = (0.3086 * qRed(c) + 0.6094 * qGreen(c) + 0.082 * qBlue(c)) / 255.0;
        emit mouseMoved(true, v);
    } else {
        rgblDouble_t v;
        v.r = v.g = v.b = v.l = 0;
        emit mouseMoved(false, v);
    }
}

void lensCorrectionArea::mousePressEvent(QMouseEvent *event)
{
    if (!imageShown)
        return;
    const QPointF device = event->localPos() * ratio();
    if (event->button() == Qt::LeftButton && nearCentre(device)) {
        centreDragging = true;
    } else if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton ||
               event->button() == Qt::MiddleButton) {
        pressPosition = device.toPoint();
        pressOx = ox;
        pressOy = oy;
        panning = true;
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
        emit dblClick(pointerX, pointerY);
}

void lensCorrectionArea::wheelEvent(QWheelEvent *event)
{
    if (workspace)
        workspace->zoomAtCursor = true;
    if (imageShown && s > 0) {
        const QPointF device = event->position() * ratio();
        pointerX = cursorX = int((device.x() - originLeft()) / s + 0.5);
        pointerY = cursorY = int((device.y() - originTop()) / s + 0.5);
    }
    int direction = 0, orientation = 2;
    if (zoomPanWorkspace::wheelGesture(event, &direction, &orientation))
        emit wheelChanged(direction, event->position().toPoint(), orientation);
}

void lensCorrectionArea::leaveEvent(QEvent *)
{
    pointerInside = false;
    rgblDouble_t v;
    v.r = v.g = v.b = v.l = 0;
    emit mouseMoved(false, v);
}
