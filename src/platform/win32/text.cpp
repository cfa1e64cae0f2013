/*
 * Converts between the program's UTF-8 and the system's UTF-16, prepares paths for the system's
 * file calls and turns system error codes into UTF-8 text. widen and narrow sit under the rest:
 * path texts go through narrow, while system_path hands a path over as it is or, past
 * kPlainPathLimit, through long_path, and short_path asks the system in system_path's form and
 * strips the prefix that form added. The buffered system calls here ask for the needed size, grow
 * their buffer to it and call again.
 */
#include "platform/win32/text.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/error_texts.h"
#include "platform/system.h"
#include "platform/utf8.h"

namespace qro::platform {

std::filesystem::path utf8_path(std::string_view utf8) { return std::filesystem::path(win32::widen(utf8)); }

// Unpaired surrogates in the native name come out as U+FFFD without notice; exact_path_text below
// refuses such a name instead.
std::string path_text(const std::filesystem::path& path) { return win32::narrow(path.native()); }

std::optional<std::string> exact_path_text(const std::filesystem::path& path) {
    bool valid = true;
    std::string text = win32::narrow(path.native(), &valid);
    if (!valid) return std::nullopt;
    return text;
}

std::string shown_path(const std::filesystem::path& path) { return shown_path_text(path_text(path)); }

// Display form only: every "/" becomes "\", so "C:/a/b" shows as "C:\a\b".
std::string shown_path_text(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace qro::platform

namespace qro::platform::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    std::string valid;
    // From here utf8 views the repaired copy held in valid, which lives until the return.
    if (!is_valid_utf8(utf8)) {
        valid = utf8_lossy(utf8);
        utf8 = valid;
    }
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16, bool* valid) {
    // Unpaired surrogates are replaced by hand: the system's conversion would
    // either refuse the whole text or replace without saying so.
    std::wstring repaired;
    bool clean = true;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const wchar_t c = utf16[i];
        // A high surrogate followed by a low one passes as a pair and i skips the low unit; D83D
        // DE00 stays whole, while D83D followed by 0041 gives FFFD then 0041.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            repaired += c;
            repaired += utf16[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            repaired += L'\xFFFD';
            clean = false;
        } else {
            repaired += c;
        }
    }
    // Set before the empty check, so an empty input reports valid as true.
    if (valid) *valid = clean;
    if (repaired.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, repaired.data(), static_cast<int>(repaired.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, repaired.data(), static_cast<int>(repaired.size()), out.data(), n, nullptr,
                              nullptr);
    return out;
}

namespace {

// Folders keep room for an 8.3 name below the limit (CreateDirectoryW's own).
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

bool is_long_form(std::wstring_view path) { return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\"); }

std::wstring full_path(const std::wstring& path) {
    // The first call, with no buffer, returns the size needed including the terminator; the second
    // returns the units written without it, so success means written < n. Any failure falls back
    // to the path as given.
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return path;
    full.resize(written);
    return full;
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    if (is_long_form(native)) return native;
    const std::wstring full = full_path(native);
    if (is_long_form(full)) return full;
    // A UNC path "\\srv\sh\x" drops its two leading backslashes and becomes "\\?\UNC\srv\sh\x"; a
    // drive path "C:\x" becomes "\\?\C:\x".
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::optional<std::wstring> short_path(const std::filesystem::path& existing) {
    const std::wstring asked = system_path(existing);
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        // On success n counts units without the terminator, so n < size; when the buffer is short
        // n is the size needed, the buffer grows to it and the call is repeated.
        const DWORD n = ::GetShortPathNameW(asked.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // The prefix is stripped only when system_path added it: "\\?\UNC\srv\sh\X~1" becomes
    // "\\srv\sh\X~1" and "\\?\C:\X~1" becomes "C:\X~1".
    if (asked != existing.native()) {
        if (buffer.starts_with(L"\\\\?\\UNC\\")) buffer = L"\\" + buffer.substr(7);
        else if (buffer.starts_with(L"\\\\?\\")) buffer = buffer.substr(4);
    }
    return buffer;
}

// With kPlainPathLimit at 248 units (MAX_PATH 260 less 12), an absolute path of 247 units goes as
// it is and one of 248 in long form; a relative one is judged by its full form's length but still
// handed over relative while that stays short.
std::wstring system_path(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    // A relative path counts with the folder it is taken from.
    if (is_long_form(native) || (native.size() < kPlainPathLimit && path.is_absolute())) return native;
    if (full_path(native).size() < kPlainPathLimit) return native;
    return long_path(path);
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

namespace {

// The common errors in the player's words, whatever the system's language.
std::optional<std::string_view> common_error_text(DWORD code) {
    static constexpr std::pair<DWORD, std::string_view> kOwnWords[] = {
        {ERROR_FILE_NOT_FOUND, "Fichier introuvable"},
        {ERROR_PATH_NOT_FOUND, "Chemin introuvable"},
        {ERROR_SHARING_VIOLATION, "Fichier utilisé par un autre programme"},
        {ERROR_LOCK_VIOLATION, "Fichier verrouillé par un autre programme"},
        {ERROR_INVALID_NAME, "Nom de fichier invalide"},
        {ERROR_DIRECTORY, "Nom de dossier invalide"},
        {ERROR_WRITE_PROTECT, "Support protégé en écriture"},
        {ERROR_BAD_EXE_FORMAT, "Ce n'est pas un programme Windows valide"},
        {ERROR_INVALID_HANDLE, "Descripteur invalide"},
    };
    for (const auto& [error, words] : kOwnWords)
        if (error == code) return words;
    // Codes that share a meaning with a std::errc take french_error_text's words; when that call
    // has none, error_text falls back to the system's own message.
    static constexpr std::pair<DWORD, std::errc> kRuntimeWords[] = {
        {ERROR_ACCESS_DENIED, std::errc::permission_denied},
        {ERROR_ALREADY_EXISTS, std::errc::file_exists},
        {ERROR_FILE_EXISTS, std::errc::file_exists},
        {ERROR_DIR_NOT_EMPTY, std::errc::directory_not_empty},
        {ERROR_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_NOT_SAME_DEVICE, std::errc::cross_device_link},
        {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
        {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
        {ERROR_OUTOFMEMORY, std::errc::not_enough_memory},
        {ERROR_INVALID_PARAMETER, std::errc::invalid_argument},
        {ERROR_BROKEN_PIPE, std::errc::broken_pipe},
        {ERROR_NO_DATA, std::errc::broken_pipe},
        {ERROR_TOO_MANY_OPEN_FILES, std::errc::too_many_files_open},
    };
    for (const auto& [error, same] : kRuntimeWords)
        if (error == code) return french_error_text(same);
    return std::nullopt;
}

}  // namespace

std::string error_text(DWORD code) {
    if (auto words = common_error_text(code)) return std::string(*words);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through the cast pointer; it is released with LocalFree whether or not a text came back.
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) text = narrow(std::wstring_view(buffer, n));
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // Trimming may leave nothing and a failed lookup gives nothing: the decimal code is shown
    // then, code 1234 as "erreur système 1234".
    if (text.empty()) text = "erreur système " + std::to_string(code);
    return text;
}

// Both go through platform::error_text with the generic category, so they carry
// french_error_text's words when it has them and the runtime's converted message otherwise.
std::string is_a_directory_text() { return platform::error_text(std::make_error_code(std::errc::is_a_directory)); }
std::string invalid_argument_text() { return platform::error_text(std::make_error_code(std::errc::invalid_argument)); }

}  // namespace qro::platform::win32
