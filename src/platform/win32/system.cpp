#include "platform/system.h"

#include <algorithm>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "platform/error_texts.h"
#include "platform/utf8.h"
#include "platform/win32/text.h"

namespace qro::platform {

Result<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::unexpected(win32::last_error_text());
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

namespace {

// The text in the ANSI code page; nothing when the code page lacks a character
// of it (no "nearest" character: that would name another file).
std::optional<std::string> in_ansi_code_page(std::wstring_view text) {
    if (text.empty()) return std::string();
    const UINT code_page = ::GetACP();
    if (code_page == CP_UTF8) {
        bool valid = true;
        std::string utf8 = win32::narrow(text, &valid);
        if (!valid) return std::nullopt;
        return utf8;
    }
    const int length = static_cast<int>(text.size());
    BOOL lacking = FALSE;
    const int n =
        ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr, &lacking);
    if (n <= 0 || lacking) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text.data(), length, out.data(), n, nullptr, &lacking);
    return out;
}

std::optional<NarrowPath> narrow_form(const std::filesystem::path& path) {
    // Slashes before the conversion: a byte 0x5C may be the second half of a
    // character in the double-byte code pages.
    std::wstring slashed = path.native();
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    auto text = in_ansi_code_page(slashed);
    if (!text) return std::nullopt;
    return NarrowPath{path, std::move(*text)};
}

}  // namespace

std::optional<NarrowPath> narrow_path(const std::filesystem::path& path) {
    if (auto whole = narrow_form(path)) return whole;
    return short_narrow_path(path);
}

std::optional<NarrowPath> short_narrow_path(const std::filesystem::path& path) {
    // The short form exists only for what exists: that of the nearest existing
    // folder, with the rest of the path as it is.
    std::filesystem::path existing = path;
    std::vector<std::filesystem::path> rest;
    while (::GetFileAttributesW(win32::system_path(existing).c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!existing.has_relative_path()) return std::nullopt;
        rest.push_back(existing.filename());
        existing = existing.parent_path();
    }
    auto shortened_text = win32::short_path(existing);
    if (!shortened_text) return std::nullopt;
    std::filesystem::path shortened(std::move(*shortened_text));
    for (auto part = rest.rbegin(); part != rest.rend(); ++part) shortened /= *part;
    return narrow_form(shortened);
}

std::optional<EnvValue> get_env(const std::string& name) {
    const auto value = win32::environment_variable(win32::widen(name).c_str());
    if (!value) return std::nullopt;
    bool valid = true;
    std::string text = win32::narrow(*value, &valid);
    return EnvValue{std::move(text), valid};
}

std::optional<unsigned> processor_count() {
    const DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n > 0) return static_cast<unsigned>(n);
    return std::nullopt;
}

namespace {

std::string from_code_page(UINT code_page, std::string_view bytes) {
    const int n = ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return utf8_lossy(bytes);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return win32::narrow(wide);
}

}  // namespace

std::string console_text_to_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    // The servers' consoles write in the OEM code page (850 on a French system).
    return from_code_page(::GetOEMCP(), bytes);
}

std::string ansi_text_to_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return from_code_page(::GetACP(), bytes);
}

std::string error_text(const std::error_code& error) {
    // The library's system category holds the system's own codes (GetLastError),
    // whose text the system gives in UTF-16 too.
    if (error.category() == std::system_category()) return win32::error_text(static_cast<DWORD>(error.value()));
    // The others' texts come from the C runtime, in English and the ANSI code page.
    if (error.category() == std::generic_category())
        if (auto words = french_error_text(static_cast<std::errc>(error.value()))) return std::string(*words);
    return ansi_text_to_utf8(error.message());
}

std::string utf8_to_console_text(std::string_view utf8) {
    const std::wstring wide = win32::widen(utf8);
    if (wide.empty()) return {};
    const UINT code_page = ::GetOEMCP();
    const int length = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string(utf8);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(code_page, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

std::int32_t local_time_bias_minutes(std::int64_t unix_seconds) {
    // The zone is asked for at every call, as it may change while we run. After a
    // failure the record stays zero: UTC.
    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    // Standard or daylight time as the zone's rules give it at that instant.
    const std::int64_t ticks = (unix_seconds + 11644473600LL) * 10000000LL;
    FILETIME utc_time{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    SYSTEMTIME utc{}, local{};
    FILETIME local_time{};
    if (ticks < 0 || !::FileTimeToSystemTime(&utc_time, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) || !::SystemTimeToFileTime(&local, &local_time))
        return static_cast<std::int32_t>(zone.Bias + zone.StandardBias);
    const std::int64_t local_ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(local_time.dwHighDateTime) << 32) | local_time.dwLowDateTime);
    return static_cast<std::int32_t>((ticks - local_ticks) / (60LL * 10000000LL));
}

}  // namespace qro::platform
