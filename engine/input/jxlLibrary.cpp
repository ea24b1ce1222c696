// Stand-ins for the libjxl and libjxl_threads functions this program calls: the libraries (and
// the SIMD dispatch library libjxl loads) are opened on the first call instead of at program start.
#include "engine/input/codecLibraries.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/version.h>

// The # operator does not expand its argument, so this macro must be reached through the next one;
// used directly on JPEGXL_MINOR_VERSION it would yield that name as text instead of the number.
#define JXL_LIBRARY_TEXT(x) #x
// Its arguments are expanded before they reach JXL_LIBRARY_TEXT. Major 0 and minor N give the
// literals "0" "." "N", which the compiler joins with the literal written in front of them.
#define JXL_LIBRARY_VERSION(major, minor) JXL_LIBRARY_TEXT(major) "." JXL_LIBRARY_TEXT(minor)

// libjxl 0.x names its files by major and minor version.
static_assert(JPEGXL_MAJOR_VERSION == 0, "the library file names below are those of libjxl 0.x");

// One object serves every decoder and encoder wrapper below. Being a function-local static, it is
// constructed on the first call, and C++ makes that construction safe when several threads arrive
// together.
lazyLibrary &jxlLibrary()
{
    // The name follows the headers compiled against, so the structures and enumerations passed
    // through these wrappers agree with the library that is opened. An installed library of
    // another minor version has a different file name and does not match.
    static lazyLibrary library("libjxl.so." JXL_LIBRARY_VERSION(JPEGXL_MAJOR_VERSION, JPEGXL_MINOR_VERSION), "JPEG XL");
    return library;
}

// The parallel runners live in a library file of their own, so their wrappers must name this
// object; looked up through jxlLibrary() they would be sought in the wrong file.
lazyLibrary &jxlThreadsLibrary()
{
    static lazyLibrary library("libjxl_threads.so." JXL_LIBRARY_VERSION(JPEGXL_MAJOR_VERSION, JPEGXL_MINOR_VERSION),
                               "JPEG XL");
    return library;
}

// The definitions from here on take their C linkage from the libjxl headers included above, so a
// signature that differs from the header's does not compile. A void function passes an empty
// fallback, written as a comment, and so cannot report to its caller that nothing was done.
void JxlColorEncodingSetToSRGB(JxlColorEncoding *a0, int a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlColorEncodingSetToSRGB, /* nothing */, a0, a1);
}

uint32_t JxlDecoderVersion(void)
{
    // Zero cannot be mistaken for a real version, since libjxl packs major, minor and patch into
    // one decimal number.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderVersion, 0u);
}

void JxlDecoderCloseInput(JxlDecoder *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderCloseInput, /* nothing */, a0);
}

JxlDecoder *JxlDecoderCreate(const JxlMemoryManager *a0)
{
    // Null is also how libjxl itself reports a failed creation, so one null check in the caller
    // covers both cases.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderCreate, nullptr, a0);
}

void JxlDecoderDestroy(JxlDecoder *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderDestroy, /* nothing */, a0);
}

JxlDecoderStatus JxlDecoderGetBasicInfo(const JxlDecoder *a0, JxlBasicInfo *a1)
{
    // The fallback has to be named explicitly: the zero value of this enumeration is
    // JXL_DEC_SUCCESS, with which a caller would go on to read a structure nobody filled.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderGetBasicInfo, JXL_DEC_ERROR, a0, a1);
}

JxlDecoderStatus JxlDecoderGetColorAsICCProfile(const JxlDecoder *a0, const JxlPixelFormat *a1,
                                                JxlColorProfileTarget a2, uint8_t *a3, size_t a4)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderGetColorAsICCProfile, JXL_DEC_ERROR, a0, a1, a2, a3, a4);
}

// Called before JxlDecoderGetColorAsICCProfile, whose buffer must hold the size reported here. The
// size may be used only after a success status.
JxlDecoderStatus JxlDecoderGetICCProfileSize(const JxlDecoder *a0, const JxlPixelFormat *a1, JxlColorProfileTarget a2,
                                             size_t *a3)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderGetICCProfileSize, JXL_DEC_ERROR, a0, a1, a2, a3);
}

JxlDecoderStatus JxlDecoderImageOutBufferSize(const JxlDecoder *a0, const JxlPixelFormat *a1, size_t *a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderImageOutBufferSize, JXL_DEC_ERROR, a0, a1, a2);
}

JxlDecoderStatus JxlDecoderPreviewOutBufferSize(const JxlDecoder *a0, const JxlPixelFormat *a1, size_t *a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderPreviewOutBufferSize, JXL_DEC_ERROR, a0, a1, a2);
}

JxlDecoderStatus JxlDecoderProcessInput(JxlDecoder *a0)
{
    // Callers loop on this status, so the fallback must be one that ends the loop; JXL_DEC_SUCCESS
    // would end it too, but as a finished decode.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderProcessInput, JXL_DEC_ERROR, a0);
}

size_t JxlDecoderReleaseInput(JxlDecoder *a0)
{
    // The result counts the input bytes not yet consumed, so 0 tells the caller that nothing is
    // left to hand in again.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderReleaseInput, 0, a0);
}

JxlDecoderStatus JxlDecoderSetImageOutBuffer(JxlDecoder *a0, const JxlPixelFormat *a1, void *a2, size_t a3)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderSetImageOutBuffer, JXL_DEC_ERROR, a0, a1, a2, a3);
}

// The decoder reads from the caller's memory, which must stay valid and unchanged until
// JxlDecoderReleaseInput or the decoder's destruction.
JxlDecoderStatus JxlDecoderSetInput(JxlDecoder *a0, const uint8_t *a1, size_t a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderSetInput, JXL_DEC_ERROR, a0, a1, a2);
}

// The function a1 and the pointer a2 belong together: JxlThreadParallelRunner needs a pointer from
// JxlThreadParallelRunnerCreate, JxlResizableParallelRunner one from
// JxlResizableParallelRunnerCreate. The runner must outlive its use by the decoder.
JxlDecoderStatus JxlDecoderSetParallelRunner(JxlDecoder *a0, JxlParallelRunner a1, void *a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderSetParallelRunner, JXL_DEC_ERROR, a0, a1, a2);
}

JxlDecoderStatus JxlDecoderSetPreviewOutBuffer(JxlDecoder *a0, const JxlPixelFormat *a1, void *a2, size_t a3)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderSetPreviewOutBuffer, JXL_DEC_ERROR, a0, a1, a2, a3);
}

JxlDecoderStatus JxlDecoderSubscribeEvents(JxlDecoder *a0, int a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlDecoderSubscribeEvents, JXL_DEC_ERROR, a0, a1);
}

JxlEncoderStatus JxlEncoderAddImageFrame(const JxlEncoderFrameSettings *a0, const JxlPixelFormat *a1, const void *a2,
                                         size_t a3)
{
    // As with the decoder, zero means success in the encoder's enumeration, so the encoder
    // wrappers name JXL_ENC_ERROR.
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderAddImageFrame, JXL_ENC_ERROR, a0, a1, a2, a3);
}

void JxlEncoderCloseInput(JxlEncoder *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderCloseInput, /* nothing */, a0);
}

JxlEncoder *JxlEncoderCreate(const JxlMemoryManager *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderCreate, nullptr, a0);
}

void JxlEncoderDestroy(JxlEncoder *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderDestroy, /* nothing */, a0);
}

// The returned settings belong to the encoder and go with JxlEncoderDestroy, which is why no
// wrapper frees them.
JxlEncoderFrameSettings *JxlEncoderFrameSettingsCreate(JxlEncoder *a0, const JxlEncoderFrameSettings *a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderFrameSettingsCreate, nullptr, a0, a1);
}

void JxlEncoderInitBasicInfo(JxlBasicInfo *a0)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderInitBasicInfo, /* nothing */, a0);
}

// Both a1 and a2 are read and updated: the library moves the pointer forward and lowers the
// remaining byte count as it writes, so callers work out the written length from them.
JxlEncoderStatus JxlEncoderProcessOutput(JxlEncoder *a0, uint8_t **a1, size_t *a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderProcessOutput, JXL_ENC_ERROR, a0, a1, a2);
}

JxlEncoderStatus JxlEncoderSetBasicInfo(JxlEncoder *a0, const JxlBasicInfo *a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetBasicInfo, JXL_ENC_ERROR, a0, a1);
}

JxlEncoderStatus JxlEncoderSetColorEncoding(JxlEncoder *a0, const JxlColorEncoding *a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetColorEncoding, JXL_ENC_ERROR, a0, a1);
}

JxlEncoderStatus JxlEncoderSetICCProfile(JxlEncoder *a0, const uint8_t *a1, size_t a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetICCProfile, JXL_ENC_ERROR, a0, a1, a2);
}

JxlEncoderStatus JxlEncoderSetFrameDistance(JxlEncoderFrameSettings *a0, float a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetFrameDistance, JXL_ENC_ERROR, a0, a1);
}

JxlEncoderStatus JxlEncoderSetFrameLossless(JxlEncoderFrameSettings *a0, int a1)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetFrameLossless, JXL_ENC_ERROR, a0, a1);
}

JxlEncoderStatus JxlEncoderSetParallelRunner(JxlEncoder *a0, JxlParallelRunner a1, void *a2)
{
    LAZY_LIBRARY_CALL(jxlLibrary(), JxlEncoderSetParallelRunner, JXL_ENC_ERROR, a0, a1, a2);
}

void *JxlResizableParallelRunnerCreate(const JxlMemoryManager *a0)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlResizableParallelRunnerCreate, nullptr, a0);
}

void JxlResizableParallelRunnerDestroy(void *a0)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlResizableParallelRunnerDestroy, /* nothing */, a0);
}

void JxlResizableParallelRunnerSetThreads(void *a0, size_t a1)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlResizableParallelRunnerSetThreads, /* nothing */, a0, a1);
}

// Takes the image's width and height and yields a thread count meant for
// JxlResizableParallelRunnerSetThreads.
uint32_t JxlResizableParallelRunnerSuggestThreads(uint64_t a0, uint64_t a1)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlResizableParallelRunnerSuggestThreads, 0, a0, a1);
}

void *JxlThreadParallelRunnerCreate(const JxlMemoryManager *a0, size_t a1)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlThreadParallelRunnerCreate, nullptr, a0, a1);
}

void JxlThreadParallelRunnerDestroy(void *a0)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlThreadParallelRunnerDestroy, /* nothing */, a0);
}

// The runners are handed to libjxl as function pointers; libjxl calls them back.
JxlParallelRetCode JxlThreadParallelRunner(void *a0, void *a1, JxlParallelRunInit a2, JxlParallelRunFunction a3,
                                           uint32_t a4, uint32_t a5)
{
    // Zero would mean that all the work was done, so the fallback is the runner error, which makes
    // libjxl fail the operation instead of using results never computed.
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlThreadParallelRunner, JXL_PARALLEL_RET_RUNNER_ERROR, a0, a1, a2, a3, a4,
                      a5);
}

// Here a0 is the runner and a1 libjxl's own data for the callbacks; a2 is called once before the
// work, then a3 for each value from a4 up to but not including a5.
JxlParallelRetCode JxlResizableParallelRunner(void *a0, void *a1, JxlParallelRunInit a2, JxlParallelRunFunction a3,
                                              uint32_t a4, uint32_t a5)
{
    LAZY_LIBRARY_CALL(jxlThreadsLibrary(), JxlResizableParallelRunner, JXL_PARALLEL_RET_RUNNER_ERROR, a0, a1, a2, a3,
                      a4, a5);
}
