#pragma once
// Failures are values: a function that can fail returns Result<T>, its error a
// text the player may read. Used by every module, the platform's included.

#include <expected>
#include <string>
#include <utility>

namespace qro {

template <class T>
using Result = std::expected<T, std::string>;

}  // namespace qro

// Returns the error of a failed std::expected from the enclosing function, as
// it is; does nothing on success. The value stays where it was, so a value
// that is needed afterwards is kept in a variable and tested with QRO_TRY(var).
// A plain statement (no compiler extension); an lvalue's error is copied, a
// temporary's moved.
#define QRO_TRY(...)                                                                                  \
    do {                                                                                              \
        if (auto&& qro_try_result_ = (__VA_ARGS__); !qro_try_result_)                                 \
            return std::unexpected(std::forward<decltype(qro_try_result_)>(qro_try_result_).error()); \
    } while (false)
