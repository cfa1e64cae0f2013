#pragma once
// Failures are values: a function that can fail returns Result<T>, its error a
// text the player may read, or Result<T, E> where its callers branch on a typed
// error (an SQL error's number, a channel's state). Used by every module, the
// platform's included. A Result cannot be dropped unseen: a caller that means
// to ignore one writes (void) with its reason.

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace qro {

template <class T, class E = std::string>
class Result;

namespace detail {
// A value a Result<T, E> compares with: what T compares with, other than a Result.
template <class V, class T, class E>
concept ResultValue = !std::is_void_v<T> && !std::same_as<V, Result<T, E>> && requires(const T& t, const V& v) {
    bool(t == v);
};
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using Base = std::expected<T, E>;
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
    requires std::same_as<L, Result> && detail::ResultValue<V, T, E>
    friend constexpr bool operator==(const L& a, const V& v) { return a.has_value() && bool(*a == v); }
    template <class L, class U>
    requires std::same_as<L, Result>
    friend constexpr bool operator==(const L& a, const std::unexpected<U>& e) {
        return !a.has_value() && bool(a.error() == e.error());
    }
};

}  // namespace qro

// Returns the error of a failed std::expected from the enclosing function, as
// it is; does nothing on success. The value stays where it was: a value that is
// needed afterwards is taken with QRO_TRY_ASSIGN below.
// A plain statement (no compiler extension); an lvalue's error is copied, a
// temporary's moved.
#define QRO_TRY(...)                                                                                  \
    do {                                                                                              \
        if (auto&& qro_try_result_ = (__VA_ARGS__); !qro_try_result_)                                 \
            return std::unexpected(std::forward<decltype(qro_try_result_)>(qro_try_result_).error()); \
    } while (false)

// Gives `lhs` the value of a std::expected, or returns its error from the
// enclosing function as QRO_TRY does, so that a call that can fail is one line:
//     QRO_TRY_ASSIGN(auto rows, conn.query(sql));
//     QRO_TRY_ASSIGN(page.rows, read_rows(conn));
// It declares a hidden variable in the enclosing scope: under an if or a loop
// it takes braces of its own.
#define QRO_TRY_ASSIGN(lhs, ...) QRO_TRY_ASSIGN_IMPL_(QRO_TRY_CONCAT_(qro_try_value_, __COUNTER__), lhs, __VA_ARGS__)
#define QRO_TRY_CONCAT_(a, b) QRO_TRY_CONCAT_IMPL_(a, b)
#define QRO_TRY_CONCAT_IMPL_(a, b) a##b
#define QRO_TRY_ASSIGN_IMPL_(tmp, lhs, ...)                                     \
    auto&& tmp = (__VA_ARGS__);                                                 \
    if (!tmp) return std::unexpected(std::forward<decltype(tmp)>(tmp).error()); \
    lhs = *std::forward<decltype(tmp)>(tmp)
