/*
 * Masks passwords in a text fed in pieces. `take` follows every known password byte by byte and
 * marks the held bytes a find covers. `pass` releases the bytes that can no longer start a find,
 * and `finish` releases the rest and resets. Each released byte goes through `emit`, which turns a
 * run of marked bytes into one marker. Every other byte goes to `form`, a per-line state machine
 * that drops the fourth field of a connection text printed after the word "database".
 */
#include "util/connection_text.h"

#include <algorithm>

namespace qro::util {
namespace {

constexpr std::string_view kKey = "database";
constexpr std::string_view kKeyEnd = "info";  // "WorldDatabaseInfo"
// The count of ';' seen in the fields when the password starts.
constexpr int kPasswordField = 3;             // separators before it: host, port, user

// Only ASCII letters change, so the bytes of a multibyte UTF-8 character pass as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool ends_line(char c) { return c == '\n' || c == '\r'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool leads(char c) { return is_blank(c) || c == ':' || c == '=' || is_quote(c); }

}  // namespace

ConnectionTextMask::ConnectionTextMask(const std::vector<std::string>& passwords) {
    for (const auto& text : passwords) {
        // An empty password is left out, since it would match at every position.
        if (text.empty()) continue;
        Password password{text, std::vector<std::size_t>(text.size(), 0)};
        // fallback[i] is the longest proper prefix of text[0..i] that is also its suffix; for
        // "abab" the table is 0, 0, 1, 2.
        for (std::size_t i = 1, k = 0; i < text.size(); ++i) {
            while (k > 0 && text[i] != text[k]) k = password.fallback[k - 1];
            if (text[i] == text[k]) ++k;
            password.fallback[i] = k;
        }
        passwords_.push_back(std::move(password));
    }
}

std::string ConnectionTextMask::pass(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // With no password there is nothing to hold, so each byte goes straight to `form`.
    if (passwords_.empty()) {
        for (char c : bytes) form(c, out);
        return out;
    }
    std::size_t emitted = 0;  // of held_, during this piece
    for (char c : bytes) {
        take(c);
        // A byte further back than every password's start so far can be part of none.
        std::size_t hold = 0;
        for (const auto& p : passwords_) hold = std::max(hold, p.matched);
        while (held_.size() - emitted > hold) emit(emitted++, out);
    }
    // The released bytes are dropped and `held_base_` moves by as many, so `held_` indices plus
    // `held_base_` stay absolute positions.
    held_.erase(0, emitted);
    held_masked_.erase(held_masked_.begin(), held_masked_.begin() + static_cast<std::ptrdiff_t>(emitted));
    held_base_ += emitted;
    return out;
}

// Each password is followed with its matched prefix (Knuth-Morris-Pratt): one
// step per byte, however the text repeats the password's start.
void ConnectionTextMask::take(char c) {
    const std::size_t at = held_base_ + held_.size();
    held_ += c;
    held_masked_.push_back(0);
    for (auto& p : passwords_) {
        while (p.matched > 0 && p.text[p.matched] != c) p.matched = p.fallback[p.matched - 1];
        if (p.text[p.matched] == c) ++p.matched;
        if (p.matched < p.text.size()) continue;
        // Bytes already masked are not marked again: overlapping finds cost nothing more.
        for (std::size_t i = std::max(at + 1 - p.text.size(), masked_end_); i <= at; ++i)
            held_masked_[i - held_base_] = 1;
        masked_end_ = at + 1;
        // Matching goes on from the fallback, so finds that overlap or touch are still seen.
        p.matched = p.fallback[p.matched - 1];
    }
}

void ConnectionTextMask::emit(std::size_t index, std::string& out) {
    // Marked bytes never reach `form`, so the connection-text state never sees them.
    if (!held_masked_[index]) {
        last_emitted_masked_ = false;
        form(held_[index], out);
        return;
    }
    // A run of marked bytes writes one marker, even when two finds touch.
    if (!last_emitted_masked_)
        for (char c : kMaskedPassword) form(c, out);
    last_emitted_masked_ = true;
}

std::string ConnectionTextMask::finish() {
    std::string out;
    // No byte can come to complete a find, so every held byte is released.
    for (std::size_t i = 0; i < held_.size(); ++i) emit(i, out);
    held_base_ += held_.size();
    held_.clear();
    held_masked_.clear();
    for (auto& p : passwords_) p.matched = 0;
    last_emitted_masked_ = false;
    phase_ = Phase::Scan;
    key_ = 0;
    return out;
}

void ConnectionTextMask::form(char c, std::string& out) {
    // A connection text never spans lines: a line end always returns to scanning.
    if (ends_line(c)) {
        phase_ = Phase::Scan;
        key_ = 0;
        out += c;
        return;
    }
    if (phase_ == Phase::Password) {
        // Dropped up to its end, an ASCII byte: no character is cut.
        if (c != ';' && (quote_ == 0 || c != quote_)) return;
        phase_ = Phase::Scan;
        key_ = 0;
        out += c;
        return;
    }
    out += c;
    // A mismatch restarts the count at 1 on a 'd'. That is enough, since 'd' appears only at the
    // start of "database".
    key_ = lower(c) == kKey[key_] ? key_ + 1 : lower(c) == kKey[0] ? 1 : 0;
    if (key_ == kKey.size()) {
        key_ = 0;
        // In the host field, the name may still come ("database database h;…"); further on it is a field's text.
        if (phase_ != Phase::Fields || fields_ == 0) {
            phase_ = Phase::AfterKey;
            after_ = 0;
            quote_ = 0;
            return;
        }
    }
    switch (phase_) {
    case Phase::Scan:
    case Phase::Password: return;
    case Phase::AfterKey:
        // An "info" right after the key is taken in. A partial one such as "inf" followed by
        // something else gives up.
        if (after_ < kKeyEnd.size() && lower(c) == kKeyEnd[after_]) {
            ++after_;
            return;
        }
        if (after_ != 0 && after_ != kKeyEnd.size()) {
            phase_ = Phase::Scan;
            return;
        }
        phase_ = Phase::Lead;
        [[fallthrough]];
    case Phase::Lead:
        // In `WorldDatabaseInfo = "h;…`, the ' ', '=', ' ' and '"' are skipped here, and the quote
        // is kept as the closing one.
        if (leads(c)) {
            if (is_quote(c)) quote_ = c;
            return;
        }
        phase_ = Phase::Fields;
        fields_ = 0;
        [[fallthrough]];
    case Phase::Fields:
        // Fields hold no blank. A blank or the closing quote ends the connection text with nothing
        // masked.
        if (is_blank(c) || (quote_ != 0 && c == quote_)) {
            phase_ = Phase::Scan;
            return;
        }
        // The ';' was already written above, so "h;p;u;pw;db" becomes "h;p;u;" + kMaskedPassword +
        // ";db".
        if (c == ';' && ++fields_ == kPasswordField) {
            phase_ = Phase::Password;
            out += kMaskedPassword;
        }
        return;
    }
}

std::string mask_connection_passwords(std::string_view text, const std::vector<std::string>& passwords) {
    ConnectionTextMask mask(passwords);
    std::string out = mask.pass(text);
    return out + mask.finish();
}

}  // namespace qro::util
