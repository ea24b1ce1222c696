// Fuzzes the JPEG marker walk and the EXIF block it hands to the directory parser.
#include "engine/input/jpegExif.h"
#include "fuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    exifInfo_t info{};
    const fuzzInputFile input(data, size, "jpg");
    getExifFromJPEG(input.path, &info);
    exifInfoRelease(info);
    return 0;
}
