/*
 * Paints healing and clone strokes into the float image, its 16-bit planes and the detail layer. A
 * stroke segment becomes a row of dabs, painted one after another because a later dab may read
 * what an earlier one wrote; within a dab, bands of stamp columns can run in parallel. Cloning
 * blends source over target in one pass, while other brush types first sum both areas and then
 * blend with a gain that matches their mean colours. The painter class owns the stamps, cursors
 * and stroke mask; setZoom, which setBrush also calls, must have built the stamps before
 * paintSegment can change pixels.
 */
#include "engine/view/healingPaint.h"

#include "engine/core/debugLog.h"
#include "engine/core/workerThreads.h"
#include "engine/image/parallelPixels.h"
#include "engine/image/processingProject.h"
#include "engine/view/viewRendering.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using HEALING::_drawPattern_threadParams_t;

// Handles the columns from startColumn up to endColumn of one dab. With clone set it blends the
// source in; otherwise apply 0 only adds to columnSums and apply 1 blends with gain. The blend
// changes the target pixels that the sums are taken from, so paintHealingSegment finishes the
// summing in every band before any band blends.
void drawPattern(_drawPattern_threadParams_t *band)
{
    _drawPattern_threadParams_t &b = *band;
    const brushStamp_t &st = b.stamp;
    if (!st.data || !b.rgb || b.width <= 0 || b.height <= 0)
        return;
    const int32_t r = st.radius, w = st.width;
    // Only stamp pixels whose source and target both lie inside the level.
    const int32_t rowFirst = std::max({0, r - b.targetY, r - b.sourceY});
    // rowLast is inclusive while colEnd is exclusive. With r = 10 and targetY = 3, rowFirst is at
    // least 7, the stamp row that lands on image row 0.
    const int32_t rowLast = std::min({w - 1, b.height - 1 - b.targetY + r, b.height - 1 - b.sourceY + r});
    const int32_t colFirst = std::max({b.startColumn, r - b.targetX, r - b.sourceX});
    const int32_t colEnd = std::min({b.endColumn, w, b.width - b.targetX + r, b.width - b.sourceX + r});
    const double op = b.opacity;
    for (int32_t row = rowLast; row >= rowFirst; --row) {
        const int32_t ty = b.targetY + row - r, sy = b.sourceY + row - r;
        for (int32_t col = colFirst; col < colEnd; ++col) {
            const int32_t tx = b.targetX + col - r, sx = b.sourceX + col - r;
            const int64_t t = int64_t(ty) * b.width + tx;
            // Source coordinates count in level pixels, so the corner of a copied area is
            // subtracted before indexing it with its own stride.
            const int64_t s = int64_t(sy - b.sourceTop) * b.sourceStride + (sx - b.sourceLeft);
            const double A = st.data[row * w + col] * (1.0 / 255.0);
            const double C = A * op, K = 1.0 - A * op;
            // Marks the whole clipped square, including corners with a stamp byte of 0, in the
            // summing pass as well as in the painting one.
            if (b.mask)
                b.mask[t] = 255;
            if (!b.clone && !b.apply) {
                // Seven doubles per stamp column: three source sums, three target sums and the
                // weight. A column belongs to one band, so bands add without locking, and the
                // order of additions inside a column does not depend on how the stamp is divided.
                double *sums = b.columnSums + int64_t(col) * 7;
                for (int c = 0; c < 3; ++c) {
                    sums[c] += C * double(b.sourceRgb[s * 3 + c]);
                    sums[3 + c] += C * double(b.rgb[t * 3 + c]);
                }
                sums[6] += C;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                float &target = b.rgb[t * 3 + c];
                const double source = double(b.sourceRgb[s * 3 + c]);
                if (b.clone) {
                    target = float(K * double(target) + C * source);
                } else {
                    const double v = K * double(target) + C * source * b.gain[c];
                    target = float(v <= 1.0 ? v : 1.0); // NaN fails the test and becomes 1 too
                }
            }
            // Planes and detail take the plain blend without the gain, in both painting modes. The
            // cast drops the fraction: 100 and 101 mixed half and half give 100. A plane that is
            // null on either side is skipped.
            for (int k = 0; k < 5; ++k)
                if (b.planes[k] && b.sourcePlanes[k])
                    b.planes[k][t] = uint16_t(K * b.planes[k][t] + C * b.sourcePlanes[k][s]);
            if (b.detail && b.sourceDetail)
                b.detail[t] = int16_t(K * b.detail[t] + C * b.sourceDetail[s]);
        }
    }
}

void drawPatternBands(_drawPattern_threadParams_t *bands, int count)
{
    // With fewer columns than bands, w / T is 0 and all bands before the last one are empty.
    for (int k = 0; k < count; ++k)
        if (bands[k].startColumn < bands[k].endColumn)
            drawPattern(&bands[k]);
}

// Places a dab every step pixels along the axis with the longer extent, starting at its lower end,
// so both drawing directions give the same dabs. From (0,0) to (10,4) with step 4 they fall on
// (0,0), (4,1) and (8,3); the far end gets one only when the length is a multiple of step. Two
// equal points give a single dab.
std::vector<QPoint> segmentDabs(QPoint previous, QPoint current, int32_t step)
{
    step = std::max(1, step);
    const bool majorY = std::abs(current.y() - previous.y()) > std::abs(current.x() - previous.x());
    const auto major = [majorY](QPoint p) { return majorY ? p.y() : p.x(); };
    const auto minor = [majorY](QPoint p) { return majorY ? p.x() : p.y(); };
    const QPoint start = major(previous) <= major(current) ? previous : current;
    const QPoint end = major(previous) <= major(current) ? current : previous;
    const double slope =
        major(end) == major(start) ? 1.0 : double(minor(end) - minor(start)) / double(major(end) - major(start));
    std::vector<QPoint> dabs;
    for (int64_t m = major(start); m <= major(end); m += step) {
        const int32_t n = int32_t(std::trunc(minor(start) + slope * double(m - major(start))));
        dabs.push_back(majorY ? QPoint(n, int32_t(m)) : QPoint(int32_t(m), n));
    }
    return dabs;
}

double healingEffectiveOpacity(double opacity)
{
    // Maps 0 to 0.001, 0.5 to about 0.166 and 1 to 1. A single dab is therefore faint at low
    // settings, and overlapping dabs build the stroke up.
    return std::min(1.0, std::pow(0.1 + 0.9 * opacity, 3.0));
}

void paintHealingSegment(uint8_t *mask, int32_t brushType, uint16_t *planes[5], float *rgb, int16_t *detail,
                         int32_t width, int32_t height, QPoint offset, QPoint previous, QPoint current,
                         const brushStamp_t &stamp, double opacity, bool fixed)
{
    if (!rgb || !stamp.data || width <= 0 || height <= 0 || stamp.width != 2 * stamp.radius + 1)
        return;
    const int T = std::clamp(workerThreadCount(threadRule_t::interactive), 1, 64);
    const int32_t w = stamp.width, r = stamp.radius;
    // One task per 4096 stamp pixels, at least 1 and at most T: a stamp 129 wide has 16641 pixels
    // and gets up to 4.
    const int B1 = int(std::min<int64_t>(T, std::max<int64_t>(1, int64_t(w) * w / 4096)));
    // Radius 30 puts dabs 5 pixels apart; with a fixed source the spacing is held to 4 at most.
    int32_t step = std::max(1, r / 6);
    if (fixed)
        step = std::min(step, 4);
    const double effective = healingEffectiveOpacity(opacity);
    const std::vector<QPoint> dabs = segmentDabs(previous, current, step);
    const bool majorY = std::abs(current.y() - previous.y()) > std::abs(current.x() - previous.x());
    // Repeats the choice segmentDabs makes, so start is the position of the first dab. In fixed
    // mode every dab of the segment reads its source around start - offset.
    const QPoint start = (majorY ? previous.y() <= current.y() : previous.x() <= current.x()) ? previous : current;

    std::vector<double> columnSums(size_t(w) * 7);
    // The source square as it was before a dab whose target square overlaps it.
    std::vector<float> copyRgb;
    std::vector<uint16_t> copyPlanes[5];
    std::vector<int16_t> copyDetail;

    std::vector<_drawPattern_threadParams_t> bands(static_cast<size_t>(T));
    for (const QPoint &dab : dabs) {
        const QPoint src = (fixed ? start : dab) - offset;
        // Two squares of side w share pixels exactly when both distances are below w. This is
        // tested per dab because with a fixed source the distance changes along the segment.
        const bool overlap = std::abs(dab.x() - src.x()) < w && std::abs(dab.y() - src.y()) < w;
        _drawPattern_threadParams_t proto;
        proto.mask = mask;
        for (int k = 0; k < 5; ++k)
            proto.planes[k] = planes ? planes[k] : nullptr;
        proto.rgb = rgb;
        proto.detail = detail;
        proto.width = width;
        proto.height = height;
        proto.targetX = dab.x();
        proto.targetY = dab.y();
        proto.sourceX = src.x();
        proto.sourceY = src.y();
        proto.fixed = fixed ? 1 : 0;
        proto.stamp = stamp;
        proto.opacity = effective;
        proto.clone = brushType == 0 ? 1 : 0;
        proto.columnSums = columnSums.data();
        proto.sourceRgb = rgb;
        for (int k = 0; k < 5; ++k)
            proto.sourcePlanes[k] = proto.planes[k];
        proto.sourceDetail = detail;
        proto.sourceStride = width;
        if (overlap) {
            // Bands write target pixels that other bands would read as source: read from a copy.
            const int32_t x1 = std::max(0, src.x() - r), x2 = std::min(width, src.x() + r + 1);
            const int32_t y1 = std::max(0, src.y() - r), y2 = std::min(height, src.y() + r + 1);
            if (x1 >= x2 || y1 >= y2)
                continue; // no source pixel inside the level: the dab changes nothing
            const int32_t cw = x2 - x1, chh = y2 - y1;
            // The buffers live outside the loop so later dabs can reuse their memory. The source
            // pointers below must be taken after resize, since growing moves the data.
            copyRgb.resize(size_t(cw) * chh * 3);
            for (int32_t y = y1; y < y2; ++y)
                std::memcpy(&copyRgb[size_t(y - y1) * cw * 3], rgb + (int64_t(y) * width + x1) * 3,
                            size_t(cw) * 3 * sizeof(float));
            const auto copyPlane = [&](auto *plane, auto &copy) {
                copy.resize(size_t(cw) * chh);
                for (int32_t y = y1; y < y2; ++y)
                    std::memcpy(&copy[size_t(y - y1) * cw], plane + int64_t(y) * width + x1,
                                size_t(cw) * sizeof(*plane));
                return copy.data();
            };
            proto.sourceRgb = copyRgb.data();
            for (int k = 0; k < 5; ++k)
                proto.sourcePlanes[k] = proto.planes[k] ? copyPlane(proto.planes[k], copyPlanes[k]) : nullptr;
            proto.sourceDetail = detail ? copyPlane(detail, copyDetail) : nullptr;
            proto.sourceStride = cw;
            proto.sourceLeft = x1;
            proto.sourceTop = y1;
        }
        for (int b = 0; b < T; ++b) {
            bands[size_t(b)] = proto;
            // Width 129 in 8 bands gives 16 columns each and 17 to the last, which takes the
            // remainder. The cut into T bands stays the same however many tasks run them.
            bands[size_t(b)].startColumn = w / T * b;
            bands[size_t(b)].endColumn = b == T - 1 ? w : w / T * (b + 1);
        }
        const int tasks = overlap ? T : B1;
        const auto runPass = [&] {
            if (tasks <= 1) {
                drawPatternBands(bands.data(), T);
                return;
            }
            parallelBands(T, tasks, [&bands](int, int64_t first, int64_t end) {
                drawPatternBands(&bands[size_t(first)], int(end - first));
            });
        };
        if (brushType == 0) {
            runPass();
            continue;
        }
        // drawPattern only adds to this buffer, so the previous dab's sums must be cleared first.
        std::fill(columnSums.begin(), columnSums.end(), 0.0);
        for (auto &band : bands)
            band.apply = 0;
        runPass();
        // The small start value of W prevents a division by 0 when no weight was collected, as
        // with a dab clipped away entirely.
        double sourceSum[3] = {}, targetSum[3] = {}, W = 0.0001;
        for (int32_t col = 0; col < w; ++col) {
            const double *sums = &columnSums[size_t(col) * 7];
            for (int c = 0; c < 3; ++c) {
                sourceSum[c] += sums[c];
                targetSum[c] += sums[3 + c];
            }
            W += sums[6];
        }
        double gain[3];
        for (int c = 0; c < 3; ++c) {
            // Ratio of the mean target colour to the mean source colour, per channel: 0.2 over 0.4
            // gives about 0.5, so the source is darkened to fit. The added 0.0001 covers a black
            // source.
            gain[c] = (targetSum[c] / W) / (sourceSum[c] / W + 0.0001);
            // The negated comparison catches NaN as well as negative values.
            if (!(gain[c] >= 0.0))
                gain[c] = 0.0;
        }
        for (auto &band : bands) {
            band.apply = 1;
            std::copy(gain, gain + 3, band.gain);
        }
        runPass();
    }
}

healingToolPainter::healingToolPainter(processingProject *project)
    : denyPixmap(QStringLiteral(":/resources/deny.png")), stampPixmap(QStringLiteral(":/resources/stamp.png")),
      project(project)
{
}

QImage brushRingImage(int32_t z, double deviceRatio, double innerDiameter, bool square, double cornerRadius,
                      double innerCornerRadius)
{
    const double side = z + 8;
    QImage picture(int(side * deviceRatio), int(side * deviceRatio), QImage::Format_ARGB32_Premultiplied);
    picture.fill(0);
    picture.setDevicePixelRatio(deviceRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    const double c = side / 2;
    const auto outer = [&] {
        if (square)
            painter.drawRoundedRect(QRectF(4, 4, z - 1, z - 1), cornerRadius, cornerRadius);
        else
            painter.drawEllipse(QPointF(c, c), z / 2, z / 2);
    };
    const auto inner = [&] {
        if (square)
            painter.drawRoundedRect(QRectF(c - innerDiameter / 2, c - innerDiameter / 2, innerDiameter, innerDiameter),
                                    innerCornerRadius, innerCornerRadius);
        else
            painter.drawEllipse(QPointF(c, c), innerDiameter / 2, innerDiameter / 2);
    };
    painter.setPen(QPen(QColor(255, 255, 255, 225), 2));
    outer();
    if (z > 20) {
        painter.setPen(QPen(QColor(255, 255, 255, 225), 1));
        inner();
    }
    // Black dots over the white ring leave both colours visible, so the ring shows on light and
    // dark images; the white stroke has to come first.
    painter.setPen(QPen(QColor(0, 0, 0, 200), 2, Qt::DotLine));
    outer();
    if (z > 20) {
        painter.setPen(QPen(QColor(0, 0, 0, 200), 1, Qt::DotLine));
        inner();
        painter.setPen(QPen(QColor(0, 0, 0, 200), 3));
        painter.drawLine(QPointF(c - 5, c), QPointF(c + 5, c));
        painter.drawLine(QPointF(c, c - 5), QPointF(c, c + 5));
        painter.setPen(QPen(QColor(255, 255, 255, 225), 1));
        painter.drawLine(QPointF(c - 5, c), QPointF(c + 5, c));
        painter.drawLine(QPointF(c, c - 5), QPointF(c, c + 5));
    }
    return picture;
}

QCursor ringCursorWithBadge(const QImage &ring, const QPixmap &badge, double deviceRatio)
{
    QImage picture = ring.copy();
    picture.setDevicePixelRatio(deviceRatio);
    const double c = (picture.width() / deviceRatio) / 2;
    if (!badge.isNull()) {
        const double e = deviceRatio <= 1.0 ? 18 : 14;
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawPixmap(QRectF(c + 3, c + 3, e - 3, e - 3), badge, QRectF(badge.rect()));
    }
    return QCursor(QPixmap::fromImage(picture), int(c), int(c));
}

void healingToolPainter::updateCursor(double newRenderRatio, double newDeviceRatio)
{
    renderRatio = newRenderRatio > 0 ? newRenderRatio : 1.0;
    deviceRatio = newDeviceRatio > 0 ? newDeviceRatio : 1.0;
    // A size of 40 at render ratio 2 gives a ring 40 wide; very small brushes stay at 2.
    const int32_t z = std::max(2, int32_t(2 * size / renderRatio));
    const QImage ring = brushRingImage(z, deviceRatio, 0.97 * z * (1.0 - smoothness), false, 0, 0);
    const double c = (z + 8) / 2.0;
    brushCursor = QCursor(QPixmap::fromImage(ring), int(c), int(c));
    sourceCursor = ringCursorWithBadge(ring, stampPixmap, deviceRatio);
    noSourceCursor = ringCursorWithBadge(ring, denyPixmap, deviceRatio);
    // Halving alpha alone is right only for unpremultiplied pixels; premultiplied colour values
    // would end up too large for their alpha.
    QImage half = ring.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < half.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) / 2);
    }
    half.setDevicePixelRatio(deviceRatio);
    sourceMarker = QPixmap::fromImage(half);
}

healingToolPainter::~healingToolPainter()
{
    freeStamp(stampFull);
    freeStamp(stampLevel);
    std::free(paintedMask);
}

void healingToolPainter::resetSource()
{
    source = QPoint(-1, -1);
    offset = QPoint(0, 0);
    offsetValid = false;
    sourceSet = false;
}

void healingToolPainter::setBrush(int32_t newBrushType, int32_t newAlignment, int32_t newSize, double newSmoothness,
                                  double newOpacity)
{
    // Compared before the member is overwritten. A source point chosen under one alignment is
    // dropped when the alignment changes.
    if (newAlignment != alignment)
        resetSource();
    brushType = newBrushType;
    alignment = newAlignment;
    size = newSize;
    smoothness = newSmoothness;
    opacity = newOpacity;
    logMessage("%s\n", "healingToolPainter::setBrush");
    updateCursor(renderRatio, deviceRatio);
    setZoom(zoom);
}

int32_t healingToolPainter::levelForZoom() const
{
    return project ? displayLevelForZoom(project->hdr.hdrImage, zoom) : 0;
}

void healingToolPainter::setZoom(double newZoom)
{
    if (!(newZoom > 0.0))
        return;
    zoom = newZoom;
    const int32_t L = levelForZoom();
    // Converts size to pixels of each level: size 40 at zoom 0.5 gives radius 80 at level 0 and,
    // if L is 1, 40 there.
    const bool ok = allocateStamp(stampFull, int32_t(size / zoom + 0.5)) &&
                    allocateStamp(stampLevel, int32_t(size / (zoom * double(1 << L)) + 0.5));
    // If either allocation fails both stamps are emptied, and paintHealingSegment then returns on
    // the null data.
    if (!ok) {
        freeStamp(stampFull);
        freeStamp(stampLevel);
        return;
    }
    makeHealingStamp(stampFull, smoothness);
    makeHealingStamp(stampLevel, smoothness);
}

void healingToolPainter::clearStroke()
{
    // Clears just the painted rectangle instead of the whole mask. QRect's bottom() is the last
    // row itself, hence the <= below.
    if (paintedMask && paintedStride > 0 && !paintedRect.isEmpty()) {
        for (int32_t y = paintedRect.top(); y <= paintedRect.bottom(); ++y)
            std::memset(paintedMask + int64_t(y) * paintedStride + paintedRect.left(), 0, size_t(paintedRect.width()));
    }
    paintedRect = QRect();
}

bool healingToolPainter::enterHealingMode()
{
    resetSource();
    std::free(paintedMask);
    paintedMask = nullptr;
    paintedStride = 0;
    paintedRect = QRect();
    if (!project || project->hdr.hdrImage.levelCnt < 1)
        return false;
    const pyramidLevel_t &l0 = project->hdr.hdrImage.levels[0];
    if (l0.width <= 0 || l0.height <= 0)
        return false;
    // Sized for level 0, so it also holds the mask of a smaller level, which markLevel uses with
    // that level's own stride. Painting works without it, since drawPattern skips a null mask.
    paintedMask = static_cast<uint8_t *>(std::calloc(size_t(l0.width) * size_t(l0.height), 1));
    if (!paintedMask)
        return false;
    paintedStride = l0.width;
    return true;
}

void healingToolPainter::leaveHealingMode()
{
    resetSource();
    std::free(paintedMask);
    paintedMask = nullptr;
    paintedStride = 0;
    paintedRect = QRect();
}

// Takes level 0 coordinates and returns the level 0 rectangle that may have changed. Level 0 is
// painted first; if the displayed level L is another one, it gets its own dabs, with positions and
// stamp scaled down by 2^L.
QRect healingToolPainter::paintSegment(QPoint previous, QPoint current)
{
    if (!project || project->hdr.hdrImage.levelCnt < 1 || !project->hdr.hdrImage.levels[0].fData)
        return QRect();
    const int32_t L = levelForZoom();
    const pyramidLevel_t &l0 = project->hdr.hdrImage.levels[0];
    const QRect image(0, 0, l0.width, l0.height);
    const QPoint low(std::min(previous.x(), current.x()), std::min(previous.y(), current.y()));
    const QPoint high(std::max(previous.x(), current.x()), std::max(previous.y(), current.y()));
    const int32_t rf = stampFull.radius;
    const QRect changed = QRect(low - QPoint(rf + 1, rf + 1), high + QPoint(rf, rf)).intersected(image);

    const auto paintLevel = [&](int32_t level, const brushStamp_t &stamp, uint8_t *mask) {
        const pyramidLevel_t &lv = project->hdr.hdrImage.levels[level];
        uint16_t *planes[5];
        // A plane takes part only when its size matches the float level, because
        // paintHealingSegment indexes it with that level's width; a null entry makes drawPattern
        // skip it.
        for (int k = 0; k < 5; ++k)
            planes[k] = project->images.tmPlanes[k].levelCnt > level &&
                                project->images.tmPlanes[k].levels[level].width == lv.width &&
                                project->images.tmPlanes[k].levels[level].height == lv.height
                            ? project->images.tmPlanes[k].levels[level].usData
                            : nullptr;
        int16_t *detail = project->images.detailLayer.levelCnt > level &&
                                  project->images.detailLayer.levels[level].width == lv.width &&
                                  project->images.detailLayer.levels[level].height == lv.height
                              ? project->images.detailLayer.levels[level].sData
                              : nullptr;
        const int32_t s = 1 << level;
        paintHealingSegment(mask, brushType, planes, lv.fData, detail, lv.width, lv.height,
                            QPoint(offset.x() / s, offset.y() / s), QPoint(previous.x() / s, previous.y() / s),
                            QPoint(current.x() / s, current.y() / s), stamp, opacity, alignment == 2);
    };
    const auto markLevel = [&](int32_t level, const brushStamp_t &stamp) -> uint8_t * {
        const pyramidLevel_t &lv = project->hdr.hdrImage.levels[level];
        if (!paintedMask)
            return nullptr;
        if (lv.width != paintedStride) {
            // clearStroke needs the old stride to find the marked rows, so it runs before
            // paintedStride changes.
            clearStroke();
            paintedStride = lv.width;
        }
        const int32_t s = 1 << level, r = stamp.radius;
        const QPoint a(std::min(previous.x(), current.x()) / s, std::min(previous.y(), current.y()) / s);
        const QPoint b(std::max(previous.x(), current.x()) / s, std::max(previous.y(), current.y()) / s);
        paintedRect |= QRect(a - QPoint(r, r), b + QPoint(r, r)).intersected(QRect(0, 0, lv.width, lv.height));
        return paintedMask;
    };
    // The single mask records just the displayed level, so level 0 gets none when L is above 0.
    uint8_t *mask0 = L == 0 ? markLevel(0, stampFull) : nullptr;
    paintLevel(0, stampFull, mask0);
    if (L > 0 && project->hdr.hdrImage.levels[L].fData)
        paintLevel(L, stampLevel, markLevel(L, stampLevel));
    return changed;
}
