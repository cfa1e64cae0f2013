#pragma once
// Failures are values: a function that can fail returns Result<T>, its error a
// text the player may read, or Result<T, E> where its callers branch on a typed
// error (an SQL error's number, a channel's state). Used by every module, the
// platform's included. A Result cannot be dropped unseen: a caller that means
// to ignore one writes (void) with its reason.

#include <concepts>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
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

namespace qro::detail {
// The error a QRO_TRY passes up: as it is, or told by its context. A context is
// a callable that takes the error and returns the one passed up, or a text put
// in front of a text error, "context : error".
template <class E>
decltype(auto) told_error(E&& error) {
    return std::forward<E>(error);
}
template <class E, class C>
decltype(auto) told_error(E&& error, C&& context) {
    if constexpr (std::is_invocable_v<C, E>) {
        return std::invoke(std::forward<C>(context), std::forward<E>(error));
    } else {
        static_assert(std::is_convertible_v<C, std::string_view> && std::is_convertible_v<E, std::string_view>,
                      "a context is a text put in front of a text error, or a callable taking the error");
        std::string text{std::string_view(context)};
        text += " : ";
        text += std::string_view(error);
        return text;
    }
}
}  // namespace qro::detail

// Returns the error of a failed std::expected from the enclosing function; does
// nothing on success. The value stays where it was: a value that is needed
// afterwards is taken with QRO_TRY_ASSIGN below. An optional second argument
// tells the error, evaluated on failure only:
//     QRO_TRY(platform::write_file_replacing(file, text), platform::path_text(file));
//     QRO_TRY(conn.execute(sql), [&](std::string e) { return util::disk_full_or(dir, std::move(e)); });
// A plain statement (no compiler extension); an lvalue's error is copied, a
// temporary's moved. An expression or a context with a comma outside any
// parentheses (a template's arguments, a lambda's captures) takes parentheses.
#define QRO_TRY(...) QRO_TRY_PICK_(__VA_ARGS__, QRO_TRY_TOLD_, QRO_TRY_PLAIN_, )(__VA_ARGS__)
#define QRO_TRY_PICK_(a, b, name, ...) name
#define QRO_TRY_PLAIN_(expr) QRO_TRY_TOLD_(expr, )
#define QRO_TRY_TOLD_(expr, ...)                                                                               \
    do {                                                                                                       \
        if (auto&& qro_try_result_ = (expr); !qro_try_result_)                                                 \
            return std::unexpected(::qro::detail::told_error(                                                  \
                std::forward<decltype(qro_try_result_)>(qro_try_result_).error() __VA_OPT__(, ) __VA_ARGS__)); \
    } while (false)

// Gives `lhs` the value of a std::expected, or returns its error from the
// enclosing function as QRO_TRY does, with the same optional context, so that a
// call that can fail is one line:
//     QRO_TRY_ASSIGN(auto rows, conn.query(sql));
//     QRO_TRY_ASSIGN(page.rows, read_rows(conn), "lecture des lignes");
// It declares a hidden variable in the enclosing scope: under an if or a loop
// it takes braces of its own.
#define QRO_TRY_ASSIGN(lhs, ...) \
    QRO_TRY_ASSIGN_PICK_(__VA_ARGS__, QRO_TRY_ASSIGN_TOLD_, QRO_TRY_ASSIGN_PLAIN_, )(lhs, __VA_ARGS__)
#define QRO_TRY_ASSIGN_PICK_(a, b, name, ...) name
#define QRO_TRY_ASSIGN_PLAIN_(lhs, expr) QRO_TRY_ASSIGN_TOLD_(lhs, expr, )
#define QRO_TRY_ASSIGN_TOLD_(lhs, expr, ...) \
    QRO_TRY_ASSIGN_IMPL_(QRO_TRY_CONCAT_(qro_try_value_, __COUNTER__), lhs, expr, __VA_ARGS__)
#define QRO_TRY_CONCAT_(a, b) QRO_TRY_CONCAT_IMPL_(a, b)
#define QRO_TRY_CONCAT_IMPL_(a, b) a##b
#define QRO_TRY_ASSIGN_IMPL_(tmp, lhs, expr, ...)                                                            \
    auto&& tmp = (expr);                                                                                     \
    if (!tmp)                                                                                                \
        return std::unexpected(                                                                              \
            ::qro::detail::told_error(std::forward<decltype(tmp)>(tmp).error() __VA_OPT__(, ) __VA_ARGS__)); \
    lhs = *std::forward<decltype(tmp)>(tmp)
