#pragma once

#include <cstdlib>
#include <memory>

/// Frees a block that std::malloc or std::calloc gave.
struct mallocFree_t {
    void operator()(void *block) const noexcept { std::free(block); }
};

/// A block of T from std::malloc or std::calloc that frees itself. Allocating stays a plain malloc
/// whose null result the caller reports (a false return and one log line), as every image buffer's.
template <class T> using mallocBlock_t = std::unique_ptr<T[], mallocFree_t>;
