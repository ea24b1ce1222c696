/*
 * Ends the process through _exit after flushing C streams.
 */
#include "engine/platform/processEnd.h"

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMETRA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMETRA_LEAK_CHECK 1
#endif
#endif

#ifdef LUMETRA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

void endProcessNow(int status)
{
    // _exit leaves stdio buffers unwritten, so pending output would be lost without this.
    std::fflush(nullptr);
#ifdef LUMETRA_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    _exit(status);
}
