#pragma once
// UTF-8 in the program, UTF-16 at the system, and the system's error texts.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace qro::platform::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD; `valid`, when given, tells whether there were none.
std::string narrow(std::wstring_view utf16, bool* valid = nullptr);

// A path as the system's file calls take it. Past MAX_PATH (less the room a
// folder keeps for an 8.3 name) they refuse a plain path, unless the machine has
// long paths enabled, which no installation can count on: such a path is given in
// its long form. Shorter ones go as they are.
std::wstring system_path(const std::filesystem::path& path);
// The long form itself ("\\?\C:\…", "\\?\UNC\server\share\…"): no length
// limit, but taken literally, so it is made full, with backslashes only and "."
// and ".." resolved, as the system would have resolved the plain path.
std::wstring long_path(const std::filesystem::path& path);
// The short (8.3) form of an existing path, asked in its long form (a path past
// the limit may have a short one that fits) and given without it; nothing where
// the volume keeps no short names, or the path does not exist.
std::optional<std::wstring> short_path(const std::filesystem::path& existing);

// An environment variable as the system holds it; nothing when unset.
std::optional<std::wstring> environment_variable(const wchar_t* name);

// The system's text for an error code, as UTF-8, without its line end.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// The generic texts the POSIX form gives for a folder and for a special file.
std::string is_a_directory_text();
std::string invalid_argument_text();

// A handle closed when the object goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace qro::platform::win32
