// Fuzzes the project-file header reader (all five versions and their upgrades) and the block
// readers: photos with their metadata carriers, the ghost mask and its resampling, layer masks,
// the layers' settings blocks through the settings file reader, and the HDR image.
#include "engine/core/compressedData.h"
#include "engine/image/projectFileFormat.h"
#include "engine/image/pyramid.h"
#include "engine/output/loadProjectWorker.h"
#include "engine/platform/wideFile.h"
#include "fuzzInput.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace
{
bool seekTo(FILE *file, int64_t offset)
{
    return offset > 0 && fseeko(file, off_t(offset), SEEK_SET) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const fuzzInputFile input(data, size, "lmpx");
    const QString &path = input.path;
    FILE *file = platformOpenFile(path, "rb");
    std::unique_ptr<project_header_ver_5_t> header(new project_header_ver_5_t);
    project_header_ver_5_t &h = *header;
    if (readProjectHeader(file, h) != projectHeaderRead || double(h.width) * h.height > fuzzMaxPixels / 4) {
        closeProjectFile(file);
        return 0;
    }
    const size_t pixels = size_t(h.width) * size_t(h.height);

    std::vector<uint16_t> photo(pixels * 3);
    int tried = 0;
    for (const lmpx_imageData_t &d : projectPhotoDescriptors(h, path)) {
        if (++tried > 3)
            break;
        QByteArray carrier;
        readEmbeddedPhoto(d, photo.data(), false, &carrier);
    }

    if (h.maskWidth > 0 && h.maskHeight > 0 && seekTo(file, h.ghostMaskOffset)) {
        std::vector<uint8_t> stored(size_t(h.maskWidth) * size_t(h.maskHeight));
        if (readCompressedData(file, stored.data(), stored.size(), h.chunkSize, false, h.streamBlocks != 0)) {
            const int32_t divisor = 1 + int32_t(h.legacyFlag % 3);
            pyramid target;
            target.init();
            if (target.makePyramid((h.width - 1) / divisor + 1, (h.height - 1) / divisor + 1, 1, 1, 1, true, 0))
                resampleGhostMask(stored.data(), h.maskWidth, h.maskHeight, h.width, h.height, divisor, target);
            target.release();
        }
    }

    pyramid mask;
    mask.init();
    if (mask.makePyramid(h.width, h.height, 2, 1, 1, true, 0))
        for (int j = 1; j < projectLayerSlots; ++j)
            if (h.layerMaskOffset[j] != 0)
                readProjectLayerMask(file, h, j, mask);
    mask.release();
    // Each layer's settings block goes through the settings file reader, as a load does.
    const QString sessionPath = QFileInfo(path).absolutePath() + "/";
    for (int j = 0; j < projectLayerSlots; ++j) {
        tmSettings_t settings = defaultSettings();
        readProjectLayerSettings(file, h, j, j, sessionPath, false, &settings, true);
    }

    if (h.hdrDataType == 0 && seekTo(file, h.hdrOffset)) {
        std::vector<float> hdr(pixels * 3);
        readCompressedData(file, reinterpret_cast<uint8_t *>(hdr.data()), hdr.size() * sizeof(float), h.chunkSize,
                           false, h.streamBlocks != 0);
    }
    closeProjectFile(file);
    return 0;
}
