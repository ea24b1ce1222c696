#pragma once

// A shared library opened on its first use instead of at program start. Codec libraries that most
// runs never call (and whose start-up code runs on load) stay out of the start-up this way. Each
// library has one small file of stand-in functions with the library's own names and signatures:
// each resolves its function on the first call and forwards to it; when the library cannot be
// opened, the stand-in returns the failure value its caller already handles, and the reason is
// logged once.

#include <mutex>
#include <string>

class lazyLibrary
{
  public:
    /// Receives the one-line reports of missing libraries and functions. The program's log lives
    /// above this layer, so start-up hands it in; until then the reports are dropped.
    using logSink_t = void (*)(const char *line);
    static void setLogSink(logSink_t sink);

    /// fileName: the library's versioned file name (soname); what: the formats it serves, for the
    /// message when it is missing.
    lazyLibrary(const char *fileName, const char *what);
    lazyLibrary(const lazyLibrary &) = delete;
    lazyLibrary &operator=(const lazyLibrary &) = delete;

    /// The function `name` of the library, opening it first; nullptr when the library or the
    /// function is missing (logged once per library and once per function).
    void *symbol(const char *name);
    /// Whether the library opened (opening it first).
    bool available();
    /// The reason the library did not open; empty when it did or was not tried yet.
    std::string error();

    /// Opens `fileName` in place of the library's own file name from now on; for tests. Only
    /// before the first use.
    void setFileNameForTest(const char *fileName);

  private:
    void open();
    static void report(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    std::string fileName;
    const char *what;
    std::once_flag opened;
    void *handle = nullptr;
    std::string reason;
};

/// The stand-in body: calls the library's `name` with the arguments, or returns `failure` when
/// it cannot be had. The function pointer is resolved once per stand-in.
#define LAZY_LIBRARY_CALL(library, name, failure, ...)                                                                 \
    do {                                                                                                               \
        static const auto function = reinterpret_cast<decltype(&::name)>((library).symbol(#name));                     \
        if (!function)                                                                                                 \
            return failure;                                                                                            \
        return function(__VA_ARGS__);                                                                                  \
    } while (false)
