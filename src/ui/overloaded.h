#pragma once
// One visitor made of several lambdas, for std::visit over a page's variants.

namespace qro::ui {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace qro::ui
