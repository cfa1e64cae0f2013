/*
 * Gives the POSIX answers to the platform's system queries and text conversions: the program's
 * path from /proc/self/exe, environment lookups that say whether the value was valid UTF-8,
 * console bytes, error texts, processor count and the local time offset. Paths and arguments are
 * already byte strings here, so most conversions pass bytes through or only repair invalid UTF-8.
 * The short-path query has nothing to give and returns nothing.
 */
#include "platform/system.h"

#include <algorithm>

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/error_texts.h"
#include "platform/utf8.h"
#include "shared/result.h"

namespace qro::platform {

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(error_text(ec));
    return p;
}

std::optional<EnvValue> get_env(const std::string& name) {
    const char* raw = std::getenv(name.c_str());
    if (!raw) return std::nullopt;
    std::string_view bytes(raw);
    bool valid = is_valid_utf8(bytes);
    // An invalid value is repaired by utf8_lossy and marked invalid, so the caller can tell it was
    // altered.
    return EnvValue{valid ? std::string(bytes) : utf8_lossy(bytes), valid};
}

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves unassigned keep
// their own number, as the Windows conversion does. From 0xA0 on it is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Encodes one code unit as 1 to 3 UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, char16_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

std::string console_text_to_utf8(std::string_view bytes) {
    // Valid UTF-8 passes unchanged; otherwise every byte is reread as one character, so valid
    // multibyte parts in a mixed string are converted byte by byte too.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 to 0x9F index the table at byte minus 0x80 (0x85 gives entry 5); every other
        // byte is its own code point.
        append_utf8(out, byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return out;
}

std::string ansi_text_to_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

std::string error_text(const std::error_code& error) {
    // The system's codes here are the C library's own.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        if (auto words = french_error_text(static_cast<std::errc>(error.value()))) return std::string(*words);
    return utf8_lossy(error.message());
}

std::optional<NarrowPath> narrow_path(const std::filesystem::path& path) {
    std::string text = path.native();
    // Backslashes become slashes only in the text form; the path itself is kept as given.
    std::replace(text.begin(), text.end(), '\\', '/');
    return NarrowPath{path, std::move(text)};
}

std::optional<NarrowPath> short_narrow_path(const std::filesystem::path&) { return std::nullopt; }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string utf8_to_console_text(std::string_view utf8) { return std::string(utf8); }

std::optional<unsigned> processor_count() {
    // sysconf first; hardware_concurrency is tried when it fails or reports 0.
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0) return static_cast<unsigned>(n);
    unsigned hc = std::thread::hardware_concurrency();
    if (hc > 0) return hc;
    return std::nullopt;
}

std::int32_t local_time_bias_minutes(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    ::tzset();  // the zone is asked for at every call, as it may change while we run
    std::tm local{};
    if (!::localtime_r(&t, &local)) return 0;
    // tm_gmtoff is seconds east of UTC, so the bias is its negation in minutes: UTC+2 gives 7200 /
    // 60, returned as -120.
    return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
}

}  // namespace qro::platform
