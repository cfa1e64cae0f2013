#pragma once
// Failures are values: a function that can fail returns Result<T>, its error a
// text the player may read. Used by every module, the platform's included.
// A Result cannot be dropped unseen: a caller that means to ignore one writes
// (void) with its reason.

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace qro {

template <class T>
class Result;

namespace detail {
// A value a Result<T> compares with: what T compares with, other than a Result.
template <class V, class T>
concept ResultValue = !std::is_void_v<T> && !std::same_as<V, Result<T>> && requires(const T& t, const V& v) {
    bool(t == v);
};
}  // namespace detail

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
public:
    using Base = std::expected<T, std::string>;
    using Base::Base;
    Result(Base other) : Base(std::move(other)) {}

    // The comparisons take a Result as it is, never converted: through its
    // std::expected base, the standard's value comparison would take a
    // Result, or an optional of one, as the value, and never end its own
    // definition.
    template <class L, class R>
    requires std::same_as<L, Result> && std::same_as<R, Result>
    friend constexpr bool operator==(const L& a, const R& b) {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
    template <class L, class V>
    requires std::same_as<L, Result> && detail::ResultValue<V, T>
    friend constexpr bool operator==(const L& a, const V& v) { return a.has_value() && bool(*a == v); }
    template <class L, class E>
    requires std::same_as<L, Result>
    friend constexpr bool operator==(const L& a, const std::unexpected<E>& e) {
        return !a.has_value() && bool(a.error() == e.error());
    }
};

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
