#pragma once
// A thread catches what would otherwise end the program with the services
// running; this is the text it logs.

#include <exception>
#include <string>

namespace qro::shared {

// Inside a catch block: the text of the exception being handled.
inline std::string caught_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "exception inconnue";
    }
}

}  // namespace qro::shared
