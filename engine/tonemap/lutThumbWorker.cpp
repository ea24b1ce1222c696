/*
 * Makes the small pictures that show each LUT applied to the project's preview. generateThumbs
 * copies the preview once under the tone-mapping lock and renders tile after tile from that copy,
 * so renders elsewhere are held up only by the copying. A tile's LUT file is loaded just before
 * its picture, and the result goes into the block's flags, which renderLutThumbnail reads to
 * choose between a lookup and flat grey.
 */
#include "engine/tonemap/lutThumbWorker.h"

#include "engine/core/processGlobals.h"
#include "engine/image/processingProject.h"
#include "engine/tonemap/lut3d.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

/// Two runs never overlap: the tiles' blocks are written by one run at a time.
QMutex lutThumbnailMutex;

uint8_t toByte(double v)
{
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it becomes
    // 0 here. Finite values are cut, not rounded: 0.5 gives 127.5, stored as 127.
    if (std::isnan(v))
        return 0;
    if (std::isinf(v))
        return v > 0 ? 255 : 0;
    return uint8_t(std::trunc(std::clamp(v, 0.0, 1.0) * 255.0));
}

bool blockApplicable(const lutData_t &lut)
{
    return lut.lutCurrent && lut.lutEntries && lut.lutSize >= 1 && lut.lutSize <= maxLutSize &&
           lut.lutLoadedSize >= 1 && lut.lutLoadedSize <= lut.lutSize;
}

} // namespace

lutPreviewCopy_t copyPreviewBeforeLut(processingProject *project)
{
    lutPreviewCopy_t copy;
    copy.width = 148;
    copy.height = 111;
    if (!project)
        return copy;
    QMutexLocker locker(&toneMappingMutex);
    const pyramid &hdr = project->hdr.hdrImage;
    if (project->photos.isEmpty() || hdr.levelCnt < 1)
        return copy;
    // 5 counted and 2 excess levels give index 6; the clamp keeps the index within 0 to 15.
    const int level = std::clamp(hdr.levelCnt + hdr.excessLevels - 1, 0, 15);
    copy.width = hdr.levels[level].width;
    copy.height = hdr.levels[level].height;
    // The buffer is allocated at the last counted level's size; the preview level is never larger.
    const pyramidLevel_t &allocated = hdr.levels[hdr.levelCnt - 1];
    // Multiplied in 64 bits so that large levels cannot overflow int. If the check below refuses,
    // the size stays set while rgb is empty, and the renderer still makes a picture.
    const int64_t bytes = int64_t(copy.width) * copy.height * 3;
    if (!project->images.previewBuffer2 || copy.width <= 0 || copy.height <= 0 ||
        bytes > int64_t(allocated.width) * allocated.height * 3)
        return copy;
    copy.rgb.assign(project->images.previewBuffer2, project->images.previewBuffer2 + bytes);
    return copy;
}

QImage renderLutThumbnail(const lutPreviewCopy_t &preview, const lutData_t *lut, int skin)
{
    const int w = std::max(1, preview.width), h = std::max(1, preview.height);
    QImage image(w, h, QImage::Format_RGB32);
    const bool havePixels = preview.rgb.size() >= size_t(w) * size_t(h) * 3;
    // Keeps sample3DLUT away from a block without entries or with sizes out of range. A null lut
    // is no error: it asks for the base picture.
    if (lut && !blockApplicable(*lut)) {
        const int grey = skin == 1 ? 150 : 50;
        image.fill(qRgb(grey, grey, grey));
        return image;
    }
    // With a LUT but no pixels the loop still runs on black input, giving one flat colour: what
    // the LUT makes of black.
    if (!havePixels) {
        if (!lut) {
            image.fill(qRgb(0, 0, 0));
            return image;
        }
    }
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = havePixels ? &preview.rgb[(size_t(y) * w + x) * 3] : nullptr;
            const uint8_t in[3] = {p ? p[0] : uint8_t(0), p ? p[1] : uint8_t(0), p ? p[2] : uint8_t(0)};
            if (!lut) {
                line[x] = qRgb(in[0], in[1], in[2]);
                continue;
            }
            const double v[3] = {in[0] / 255.0, in[1] / 255.0, in[2] / 255.0};
            double out[3];
            sample3DLUT(*lut, v, out);
            line[x] = qRgb(toByte(out[0]), toByte(out[1]), toByte(out[2]));
        }
    }
    return image;
}

lutThumbWorker::lutThumbWorker(processingProject *project, const QVector<lutThumbTile_t> &tiles,
                               const QString &importFolder, int skin)
    : project(project), tiles(tiles), importFolder(importFolder), skin(skin)
{
}

void lutThumbWorker::generateThumbs()
{
    {
        QMutexLocker locker(&lutThumbnailMutex);
        const lutPreviewCopy_t preview = copyPreviewBeforeLut(project);
        for (int i = 0; i < tiles.size(); ++i) {
            const lutThumbTile_t &tile = tiles[i];
            if (tile.image) {
                if (tile.id < 0 || !tile.lut) {
                    *tile.image = renderLutThumbnail(preview, nullptr, skin);
                } else {
                    // A tile reads its file once while it lives, also when the read fails.
                    if (tile.tried ? !*tile.tried : !tile.lut->lutUsable) {
                        const bool ok = load3DLUT(nullptr, tile.lut, tile.path, importFolder);
                        // A failed load clears both flags, so the render below gives grey.
                        tile.lut->lutUsable = tile.lut->lutCurrent = ok;
                        if (tile.tried)
                            *tile.tried = true;
                    }
                    *tile.image = renderLutThumbnail(preview, tile.lut, skin);
                }
            }
            emit finishedSingle(i);
            if (stopRequested || stopBackgroundWork)
                break;
        }
    }
    // Sent after the lock is released, and also when the run was stopped early.
    emit finished();
}
