// Stand-ins for the functions of this program's OpenEXR module (openExrModule.h): the module, and
// with it the OpenEXR, Imath, Iex and IlmThread libraries and their static initialisers, is
// opened on the first call instead of at program start.
#include "engine/input/codecLibraries.h"
#include "engine/input/openExrModule.h"

#include <limits.h>
#include <string>
#include <unistd.h>

namespace
{

const char *const moduleFileName = "lumetra_openexr.so";

// The module is looked for in two fixed places only, never through a path that the environment
// or the working folder could change: beside the running executable (an installed program), then
// in the build tree's output folder (tests, benchmarks and fuzzers built in their subfolders).
std::string modulePath()
{
    std::string besideExecutable;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        const std::string path(exe, size_t(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            besideExecutable = path.substr(0, slash + 1) + moduleFileName;
    }
    if (!besideExecutable.empty() && access(besideExecutable.c_str(), F_OK) == 0)
        return besideExecutable;
    const std::string inBuildTree = std::string(LUMETRA_MODULE_DIR) + "/" + moduleFileName;
    if (access(inBuildTree.c_str(), F_OK) == 0)
        return inBuildTree;
    // Neither exists: the message names the place an installed program looks first.
    return besideExecutable.empty() ? inBuildTree : besideExecutable;
}

} // namespace

lazyLibrary &openExrLibrary()
{
    static lazyLibrary library(modulePath().c_str(), "OpenEXR");
    return library;
}

int32_t lumetraExrReadHeader(const char *a0, lumetraExrHeader_t *a1, char *a2, size_t a3)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrReadHeader, 0, a0, a1, a2, a3);
}

int32_t lumetraExrReadPixels(const char *a0, int32_t a1, int32_t a2, float *a3, char *a4, size_t a5)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrReadPixels, lumetraExrLibraryError, a0, a1, a2, a3, a4, a5);
}

lumetraExrWriter_t *lumetraExrCreate(const char *a0, int32_t a1, int32_t a2, int32_t a3, const float *a4, char *a5,
                                     size_t a6)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrCreate, nullptr, a0, a1, a2, a3, a4, a5, a6);
}

int32_t lumetraExrWriteRows(lumetraExrWriter_t *a0, const void *const a1[3], int32_t a2, int32_t a3, char *a4,
                            size_t a5)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrWriteRows, 0, a0, a1, a2, a3, a4, a5);
}

int32_t lumetraExrLibraryVersion(char *a0, size_t a1)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrLibraryVersion, 0, a0, a1);
}

void lumetraExrClose(lumetraExrWriter_t *a0)
{
    LAZY_LIBRARY_CALL(openExrLibrary(), lumetraExrClose, /* nothing */, a0);
}
