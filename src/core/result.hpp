#pragma once
// Errors are values: a Result holds either the value or the user-facing error text.

#include <expected>
#include <string>
#include <utility>

namespace zolvane {

template <class T>
using Result = std::expected<T, std::string>;

// `return fail("…")` reads better than spelling out std::unexpected at every call site.
inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

} // namespace zolvane
