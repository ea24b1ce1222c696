#pragma once

#include "engine/core/filePaths.h"
#include "engine/core/mallocBlock.h"
#include "engine/image/projectFileFormat.h"
#include "engine/input/exifInfo.h"
#include "engine/input/photoMetadata.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>

/// One input photo of the project (or, with id 0xFFFF, the generated HDR image's own record).
/// The record owns its blocks, images and temporary files: it moves but never copies, so that no two
/// records can free one block, and dropping or resetting a record is all it takes to free them.
/// The descriptor of a photo read from a project file joins this record together with
/// the project file format.
struct imageInfo_t {
    int32_t id = -1;           ///< photo id given by the project; 0xFFFF for the HDR record
    int32_t resizeDivisor = 1; ///< load-size divisor 1..8
    bool autoRotate = false;
    inputFileKind_t kind = 0;
    QString path;             ///< file path, " #n" for a sub-image, "-lmpx" suffix for a project photo
    lmpx_imageData_t lmpx;    ///< where a photo of kind 8 lies in its project file
    QString inputProfilePath; ///< the photo's input ICC profile copy in the session folder
    QStringList rawArguments; ///< LibRaw arguments of a RAW photo
    exifInfo_t exif{};
    photoMetadata_t metadata;
    QImage thumbnail;            ///< 8-bit RGB, a quarter of the preview each way; null while there is none
    double meanBrightness = 0.0; ///< brightness measure of the preview, 0..1
    int32_t brightnessRank = 0;
    mallocBlock_t<uint16_t> preview; ///< 16-bit RGB at the project's preview size
    bool isRaw = false;
    bool isFits = false;
    bool isHdr = false;
    bool isGeneratedHdr = false;
    double evExif = 0.0;
    double evExifAeb = 0.0;
    double ev = 0.0;  ///< working EV, relative to the middle photo after the EV statistics
    double evl = 0.0; ///< ev x ln 2
    double evlFix = 0.0;
    double evDisplayed = 0.0;
    double evAuto = 0.0;
    bool used = false;
    mallocBlock_t<double> histograms[8]; ///< 4,096 doubles each
    bool noiseFiltering = false;
    double preMultipliers[3] = {};
    double cameraMultipliers[3] = {};
    int32_t rawHalfWidth = 0;
    int32_t rawHalfHeight = 0;
    mallocBlock_t<double> weightTable; ///< 65,536 doubles
    uint16_t weightFirst = 0;
    uint16_t weightLast = 0;
    /// One byte per preview pixel: the anti-ghosting mask, also called the preview-size map.
    mallocBlock_t<uint8_t> ghostMask;
    QColor deghostColour;
    bool deghostEraserEntry = false;     ///< the eraser entry of the manual deghosting list
    bool deghostAutoTargetEntry = false; ///< the automatic-target entry of that list
    int32_t bytesPerSample = 0;
    /// Temporary-file slots 0..3 in the session folder; dropping an object removes its file.
    std::unique_ptr<QTemporaryFile> tempFiles[4];

    imageInfo_t() = default;
    imageInfo_t(const imageInfo_t &) = delete;
    imageInfo_t &operator=(const imageInfo_t &) = delete;
    imageInfo_t(imageInfo_t &&) = default;
    imageInfo_t &operator=(imageInfo_t &&) = default;
    ~imageInfo_t() = default;
};
