// Stand-ins for the libtiff functions this program calls (to write TIFF results; photos are read
// by the program's own TIFF decoder): libtiff and the compression libraries it needs are opened
// on the first call instead of at program start.
#include "engine/input/codecLibraries.h"

#include "engine/core/debugLog.h"

#include <tiffio.h>
#include <tiffvers.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

static_assert(TIFFLIB_AT_LEAST(4, 5, 0), "the library file name below is that of libtiff 4.5 and later");

lazyLibrary &tiffLibrary()
{
    static lazyLibrary library("libtiff.so.6", "TIFF");
    return library;
}

TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler a0)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFSetErrorHandler, nullptr, a0);
}

TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler a0)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFSetWarningHandler, nullptr, a0);
}

namespace
{
void logTiffMessage(const char *kind, const char *module, const char *format, va_list ap)
{
    // The writer that met the failure reads errno after the library returns: the log's own file
    // calls must not put their errno in its place.
    const int error = errno;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    logMessage("libtiff %s: %s%s%s\n", kind, module ? module : "", module ? ": " : "", text);
    errno = error;
}

void tiffError(const char *module, const char *format, va_list ap)
{
    logTiffMessage("error", module, format, ap);
}

void tiffWarning(const char *module, const char *format, va_list ap)
{
    logTiffMessage("warning", module, format, ap);
}

// libtiff prints its errors and warnings on standard error unless told otherwise; each failure
// it meets is reported by the writer that called it, and the library's own words go to the log.
void keepTiffMessagesInTheLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(tiffWarning);
    });
}
} // namespace

TIFF *TIFFOpen(const char *a0, const char *a1)
{
    keepTiffMessagesInTheLog();
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFOpen, nullptr, a0, a1);
}

void TIFFClose(TIFF *a0)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFClose, /* nothing */, a0);
}

int TIFFFlush(TIFF *a0)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFFlush, 0, a0);
}

uint32_t TIFFDefaultStripSize(TIFF *a0, uint32_t a1)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFDefaultStripSize, 0, a0, a1);
}

int TIFFReadScanline(TIFF *a0, void *a1, uint32_t a2, uint16_t a3)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFReadScanline, -1, a0, a1, a2, a3);
}

int TIFFWriteScanline(TIFF *a0, void *a1, uint32_t a2, uint16_t a3)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFWriteScanline, -1, a0, a1, a2, a3);
}

tmsize_t TIFFWriteEncodedStrip(TIFF *a0, uint32_t a1, void *a2, tmsize_t a3)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFWriteEncodedStrip, -1, a0, a1, a2, a3);
}

namespace
{
int vGetField(TIFF *tif, uint32_t tag, va_list ap)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFVGetField, 0, tif, tag, ap);
}

int vSetField(TIFF *tif, uint32_t tag, va_list ap)
{
    LAZY_LIBRARY_CALL(tiffLibrary(), TIFFVSetField, 0, tif, tag, ap);
}
} // namespace

// The variadic functions forward through their va_list forms.
int TIFFGetField(TIFF *tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    const int result = vGetField(tif, tag, ap);
    va_end(ap);
    return result;
}

int TIFFSetField(TIFF *tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    const int result = vSetField(tif, tag, ap);
    va_end(ap);
    return result;
}
