#pragma once

#include <cstdint>
#include <vector>

/// The EXIF/TIFF values of one photo (also of dark and flat calibration frames) as the program's
/// own parser and decoders read them. Value-initialise it (`exifInfo_t info{};`) to clear it; it
/// copies and frees like any value.
struct exifInfo_t {
    bool bigTiff;           ///< the file had a BigTIFF header
    uint64_t width;         ///< ImageWidth, pixels
    uint64_t height;        ///< ImageLength, pixels
    uint32_t bitsPerSample; ///< first BitsPerSample value
    uint32_t compression;   ///< TIFF compression code (1 none)
    uint32_t samplesPerPixel;
    uint32_t rowsPerStrip;
    uint32_t predictor;                    ///< 0/1 none, 2 horizontal, 3 floating point
    uint32_t stripOffsetCount;             ///< number of values in stripOffsets
    uint32_t stripByteCountCount;          ///< number of values in stripByteCounts
    std::vector<uint64_t> stripOffsets;    ///< file offsets of the strips
    std::vector<uint64_t> stripByteCounts; ///< byte counts of the strips
    bool bigEndian;                        ///< "MM" data
    uint64_t maxValueOffset;               ///< largest offset of a value stored outside its directory entry
    char cameraMake[32];
    char cameraModel[40];
    char dateTime[32]; ///< "YYYY:MM:DD HH:MM:SS"
    float fNumber;
    float flashExposureComp;    ///< EV; filled only through ExifTool when a photo has loaded
    float focalLength;          ///< mm
    float exposureTime;         ///< seconds
    uint32_t exposureNumerator; ///< exposure time as a fraction, when stored as one
    uint32_t exposureDenominator;
    float exposureBias;  ///< EV
    int32_t orientation; ///< EXIF orientation 1..8, 0 unknown
    int32_t whiteBalance;
    int32_t exposureMode;
    int32_t meteringMode;
    int32_t lightSource;
    int32_t exposureProgram;
    int32_t iso;           ///< 0 unknown
    float focalLength35mm; ///< mm, stored or derived from the sensor width
    float ccdWidth;        ///< mm, derived from the focal-plane resolution
    float focalPlaneUnit;  ///< mm per focal-plane resolution unit
    float focalPlaneXResolution;
    int32_t exifPixelDimension; ///< larger of PixelXDimension and PixelYDimension
    char aspectRatio[32];       ///< the camera's aspect-ratio setting (from ExifTool), RAW and FITS photos
};

/// Clears the whole record, strip arrays included.
void exifInfoRelease(exifInfo_t &info);
