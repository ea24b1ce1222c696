/*
 * Loads a shared library at first need and looks up its functions by name. The public queries go
 * through open(), which tries the load a single time and leaves behind either a handle or a
 * reason. Failures are formatted and passed to one process-wide sink.
 */
#include "engine/platform/lazyLibrary.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>

namespace
{
// Codec functions may be first called from any thread.
std::atomic<lazyLibrary::logSink_t> logSink{nullptr};
} // namespace

void lazyLibrary::setLogSink(logSink_t sink)
{
    logSink.store(sink, std::memory_order_release);
}

void lazyLibrary::report(const char *format, ...)
{
    const logSink_t sink = logSink.load(std::memory_order_acquire);
    if (!sink)
        return;
    // A longer report is cut to 2047 characters plus the terminator.
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink(line);
}

lazyLibrary::lazyLibrary(const char *fileName, const char *what) : fileName(fileName), what(what) {}

void lazyLibrary::open()
{
    // A failed load counts as done too: later calls skip the block and find handle still null.
    std::call_once(opened, [this] {
        // Local binding: the library's symbols stay out of the global scope, and its functions
        // are only ever reached through symbol().
        handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its message when read, so the text is fetched once and kept in
            // reason.
            const char *text = dlerror();
            reason = text ? text : "unknown error";
            report("Cannot load %s (%s): %s files cannot be read or written.\n", fileName.c_str(), reason.c_str(),
                   what);
        }
    });
}

void *lazyLibrary::symbol(const char *name)
{
    open();
    if (!handle)
        return nullptr;
    void *function = dlsym(handle, name);
    if (!function)
        report("%s has no function %s: %s files cannot be read or written.\n", fileName.c_str(), name, what);
    return function;
}

bool lazyLibrary::available()
{
    open();
    return handle != nullptr;
}

std::string lazyLibrary::error()
{
    open();
    return reason;
}

void lazyLibrary::setFileNameForTest(const char *name)
{
    fileName = name;
}
