#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// libjpeg must not return from an error: its error record carries the place to jump back to,
// which the caller sets with setjmp in the frame that called the library.

/// libjpeg's error record, the jump back and the library's message of the error.
struct jpegErrorManager_t {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

/// error_exit of a jpegErrorManager_t: keeps the library's message and jumps back.
[[noreturn]] void jumpOnJpegError(j_common_ptr info);
