/*
 * Loads a shared library on first use and hands out its functions by name. symbol(), available()
 * and error() each go through open(), so callers need no set-up call.
 */
#include "platform/lazyLibrary.h"

#include "core/debugLog.h"

#include <dlfcn.h>

lazyLibrary::lazyLibrary(const char *fileName, const char *what) : fileName(fileName), what(what) {}

void lazyLibrary::open()
{
    // The one attempt is shared by all threads, and a failure is kept: later calls neither retry
    // nor log it again.
    std::call_once(opened, [this] {
        // Local binding: the library's symbols stay out of the global scope, and its functions
        // are only ever reached through symbol().
        handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *text = dlerror();
            reason = text ? text : "unknown error";
            logMessage("Cannot load %s (%s): %s files cannot be read or written.\n", fileName.c_str(), reason.c_str(),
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
        logMessage("%s has no function %s: %s files cannot be read or written.\n", fileName.c_str(), name, what);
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
    // Takes effect only before the first open(), since the name is not read again afterwards.
    fileName = name;
}
