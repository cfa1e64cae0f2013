#include "util/connection_text.h"

namespace qro::util {
namespace {

constexpr int kPasswordField = 3;  // separators before it: host, port, user

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string ConnectionTextMask::pass(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (is_blank(c)) {
            separators_ = 0;
            out += c;
        } else if (c == ';') {
            if (separators_ <= kPasswordField) ++separators_;  // past the password, the count stops
            out += c;
            if (separators_ == kPasswordField) out += kMaskedPassword;
        } else if (separators_ != kPasswordField) {
            out += c;
        }
        // Inside the password: dropped. It ends only at an ASCII byte, so a
        // character is never cut.
    }
    return out;
}

std::string mask_connection_passwords(std::string_view text) { return ConnectionTextMask().pass(text); }

}  // namespace qro::util
