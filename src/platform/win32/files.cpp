#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <sddl.h>

#include "platform/system.h"
#include "platform/utf8.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/text.h"

namespace fs = std::filesystem;

namespace qro::platform {

using win32::Handle;
using win32::system_path;

namespace {

// An antivirus, the indexer or a sync client holds a file for a moment after it
// changes: a replace or a rename refused for that is tried again, this long at most.
constexpr auto kHeldFileWait = std::chrono::milliseconds(1000);
constexpr auto kHeldFilePoll = std::chrono::milliseconds(50);

bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Runs the call, and again while it fails because a file is held, until the wait
// is over; ERROR_SUCCESS, or the call's last error.
template <typename Call>
DWORD retry_while_held(const Call& call, bool (*held)(DWORD) = held_by_another_program) {
    const auto deadline = std::chrono::steady_clock::now() + kHeldFileWait;
    while (true) {
        const DWORD error = call();
        if (error == ERROR_SUCCESS || !held(error) || std::chrono::steady_clock::now() >= deadline) return error;
        std::this_thread::sleep_for(kHeldFilePoll);
    }
}

}  // namespace

namespace win32 {

Result<Handle> open_regular_file(const fs::path& file, DWORD access, DWORD disposition, bool inheritable, DWORD share,
                                 bool wait_while_held) {
    const std::wstring path = system_path(file);
    // A folder is not even opened; the open itself checks again, in case the path changed.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(is_a_directory_text());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle h;
    auto open = [&] {
        h.reset(::CreateFileW(path.c_str(), access, share, inheritable ? &inherit : nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        return h.valid() ? DWORD{ERROR_SUCCESS} : ::GetLastError();
    };
    if (const DWORD error = wait_while_held ? retry_while_held(open) : open())
        return std::unexpected(error_text(error));
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return std::unexpected(invalid_argument_text());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(last_error_text());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected(is_a_directory_text());
    return h;
}

}  // namespace win32

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Why a file could not take `target`'s place. For a folder there the system only
// says "access denied"; the POSIX form's text says what is in the way.
std::string replace_error_text(const fs::path& target, DWORD error) {
    const DWORD attributes = ::GetFileAttributesW(system_path(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return win32::is_a_directory_text();
    return win32::error_text(error);
}

DWORD move_replacing(const fs::path& from, const fs::path& to, DWORD flags) {
    const std::wstring source = system_path(from), target = system_path(to);
    return retry_while_held(
        [&] { return ::MoveFileExW(source.c_str(), target.c_str(), flags) ? DWORD{ERROR_SUCCESS} : ::GetLastError(); });
}

Result<void> write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return std::unexpected(win32::last_error_text());
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace

Result<ReadOnlyFile> ReadOnlyFile::open(const fs::path& file) {
    // A file held for a moment (a sync client, an antivirus) is waited for as a
    // replace waits for it: refused at once, it could be taken for an empty one.
    auto h = win32::open_regular_file(file, GENERIC_READ, OPEN_EXISTING, false, win32::kShareAll, true);
    QRO_TRY(h);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h->get(), &size)) return std::unexpected(win32::last_error_text());
    return ReadOnlyFile(reinterpret_cast<std::intptr_t>(h->release()), static_cast<std::uint64_t>(size.QuadPart));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

Result<std::size_t> ReadOnlyFile::read(void* buffer, std::size_t count) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(handle_of(handle_), buffer, chunk, &n, nullptr)) return std::unexpected(win32::last_error_text());
    return static_cast<std::size_t>(n);
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
    // A read at an offset moves the file pointer of a synchronous handle: it is put back.
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(handle_of(handle_), zero, &position, FILE_CURRENT))
        return std::unexpected(win32::last_error_text());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    const bool ok = ::ReadFile(handle_of(handle_), buffer, chunk, &n, &at);
    const DWORD error = ::GetLastError();
    ::SetFilePointerEx(handle_of(handle_), position, nullptr, FILE_BEGIN);
    if (!ok) {
        if (error == ERROR_HANDLE_EOF) return std::size_t{0};
        return std::unexpected(win32::error_text(error));
    }
    return static_cast<std::size_t>(n);
}

std::FILE* create_file_stream(const fs::path& file) {
    // Not inherited by children ("N"), like every handle of the launcher's.
    return ::_wfopen(system_path(file).c_str(), L"wbN");
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
    QRO_TRY(win32::open_regular_file(from, GENERIC_READ, OPEN_EXISTING));
    // The system's copy: the target takes the source's attributes; a read-only or
    // hidden target is refused.
    if (!::CopyFileW(system_path(from).c_str(), system_path(to).c_str(), FALSE))
        return std::unexpected(replace_error_text(to, ::GetLastError()));
    // But never the read-only one: a copy that has it can be neither flushed,
    // renamed over another file nor removed.
    return clear_readonly(to);
}

Result<void> rename_path(const fs::path& from, const fs::path& to) {
    if (const DWORD error = move_replacing(from, to, 0)) return std::unexpected(win32::error_text(error));
    return {};
}

Result<void> flush_to_disk(const fs::path& file) {
    const std::wstring path = system_path(file);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(win32::last_error_text());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || !::FlushFileBuffers(h.get())) return std::unexpected(win32::last_error_text());
    return {};
}

Result<void> clear_readonly(const fs::path& file) {
    const std::wstring path = system_path(file);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(win32::last_error_text());
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return {};
    if (!::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return std::unexpected(win32::last_error_text());
    return {};
}

std::optional<bool> is_readonly(const fs::path& file) {
    const DWORD attributes = ::GetFileAttributesW(system_path(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<FileId> file_id(const fs::path& path) {
    // Backup semantics open folders too; no access right is needed to read the identity.
    Handle h(::CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

constexpr std::string_view kPendingMark = ".tmp-";

bool is_stale_pending_name(std::string_view name) {
    const auto mark = name.rfind(kPendingMark);
    if (mark == std::string_view::npos || mark < 2 || name[0] != '.') return false;
    return is_tag_of_ended_process(name.substr(mark + kPendingMark.size()));
}

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

struct LocalFreer {
    void operator()(void* p) const { ::LocalFree(p); }
};

// A descriptor that gives the current user alone full access, nothing inherited.
std::unique_ptr<void, LocalFreer> owner_only_descriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return nullptr;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

}  // namespace

void remove_stale_entries(const fs::path& folder, const std::function<bool(std::string_view name)>& stale) {
    std::vector<fs::path> found;
    for (const auto& entry : read_folder(folder).value_or(std::vector<fs::path>{}))
        if (stale(win32::narrow(entry.filename().native()))) found.push_back(entry);
    for (const auto& item : found) (void)remove_tree(item);  // what stays goes the next time
}

namespace {

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The folder above a long path; empty at its root.
std::wstring parent_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return {};
    std::wstring parent = path.substr(0, slash);
    // "\\?\C:" and "\\?\UNC\server\share" are roots, not folders to make.
    const bool share_root = parent.starts_with(L"\\\\?\\UNC\\") && std::count(parent.begin(), parent.end(), L'\\') <= 5;
    if (parent.size() <= 6 || parent.ends_with(L":") || share_root) return {};
    return parent;
}

DWORD make_folder(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
    DWORD error = ::GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = parent_of(path);
        if (parent.empty()) return error;
        if (const DWORD above = make_folder(parent)) return above;
        if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
        error = ::GetLastError();
    }
    if (error != ERROR_ALREADY_EXISTS) return error;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_SUCCESS;
    return ERROR_DIRECTORY;  // a file in the way
}

// Deletes one file or link. A read-only one is deleted through a handle that
// lifts the attribute, marks the file for deletion and puts the attribute back
// before it closes: the file's other names (the player's own, for a link of the
// extraction view) keep it.
DWORD delete_file(const std::wstring& path) {
    if (::DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED) return error;
    Handle h(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, win32::kShareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_BASIC_INFO basic{};
    if (!h.valid() || !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return error;
    const DWORD attributes = basic.FileAttributes;
    basic.FileAttributes = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic)) return error;
    FILE_DISPOSITION_INFO dispose{TRUE};
    const DWORD deleted = ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)
                              ? ERROR_SUCCESS
                              : ::GetLastError();
    basic.FileAttributes = attributes;
    (void)::SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
    return deleted;
}

DWORD remove_folder(const std::wstring& path, DWORD attributes) {
    if (::RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return error;
    if (!::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return error;
    return ::RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : ::GetLastError();
}

// Removes what is at the long path, everything below a folder first; links
// (symbolic ones, junctions) are removed, never entered. The first failure, or
// ERROR_SUCCESS; what can go goes.
DWORD remove_entry(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return is_missing(error) ? ERROR_SUCCESS : error;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return delete_file(path);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return remove_folder(path, attributes);
    DWORD first = ERROR_SUCCESS;
    WIN32_FIND_DATAW found{};
    HANDLE search =
        ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") continue;
            const DWORD error = remove_entry(path + L"\\" + found.cFileName);
            if (first == ERROR_SUCCESS) first = error;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    const DWORD removed = remove_folder(path, attributes);
    return first != ERROR_SUCCESS ? first : removed;
}

// A long path without the separators a plain path may end with ("C:\\dir\\").
std::wstring trimmed_long_path(const fs::path& path) {
    std::wstring full = win32::long_path(path);
    while (full.size() > 7 && full.back() == L'\\' && full[full.size() - 2] != L':') full.pop_back();
    return full;
}

}  // namespace

Result<std::vector<fs::path>> read_folder(const fs::path& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileExW((trimmed_long_path(folder) + L"\\*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Each system has its own error for a file in place of the folder.
        const auto kind = entry_kind(folder);
        if (kind == EntryKind::Folder && error == ERROR_FILE_NOT_FOUND) return std::vector<fs::path>{};
        if (kind && kind != EntryKind::Folder)
            return std::unexpected(platform::error_text(std::make_error_code(std::errc::not_a_directory)));
        // The words of the listing it replaces, as on the other system.
        if (!kind && is_missing(error))
            return std::unexpected(platform::error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
        return std::unexpected(win32::error_text(error));
    }
    std::vector<fs::path> entries;
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") entries.push_back(folder / found.cFileName);
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return std::unexpected(win32::error_text(error));
    return entries;
}

Result<void> create_folders(const fs::path& folder) {
    if (const DWORD error = make_folder(trimmed_long_path(folder))) {
        if (error == ERROR_DIRECTORY)
            return std::unexpected(platform::error_text(std::make_error_code(std::errc::not_a_directory)));
        return std::unexpected(win32::error_text(error));
    }
    return {};
}

Result<bool> create_folder(const fs::path& folder) {
    if (::CreateDirectoryW(trimmed_long_path(folder).c_str(), nullptr)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return false;
    return std::unexpected(win32::error_text(error));
}

Result<void> create_hard_link(const fs::path& file, const fs::path& link) {
    if (!::CreateHardLinkW(system_path(link).c_str(), system_path(file).c_str(), nullptr))
        return std::unexpected(win32::last_error_text());
    return {};
}

Result<bool> remove_file(const fs::path& path) {
    const std::wstring target = trimmed_long_path(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) return false;
        return std::unexpected(win32::error_text(error));
    }
    const DWORD error =
        (attributes & FILE_ATTRIBUTE_DIRECTORY) ? remove_folder(target, attributes) : delete_file(target);
    if (error) return std::unexpected(win32::error_text(error));
    return true;
}

std::optional<EntryKind> entry_kind(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::File;
}

Result<void> remove_tree(const fs::path& path) {
    const std::wstring target = trimmed_long_path(path);
    // What another program holds for a moment is waited for, as a replace waits:
    // each pass removes what it can. A file deleted while open stays in its
    // folder until it is closed.
    const DWORD error =
        retry_while_held([&] { return remove_entry(target); },
                         [](DWORD e) { return held_by_another_program(e) || e == ERROR_DIR_NOT_EMPTY; });
    if (error) return std::unexpected(win32::error_text(error));
    return {};
}

Result<PendingFile> PendingFile::create(const fs::path& target, FileAccess access) {
    const fs::path folder = folder_of(target);
    remove_stale_entries(folder, is_stale_pending_name);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    std::unique_ptr<void, LocalFreer> descriptor;
    if (access == FileAccess::OwnerOnly) {
        descriptor = owner_only_descriptor();
        if (!descriptor) return std::unexpected(win32::last_error_text());
        security.lpSecurityDescriptor = descriptor.get();
    }
    const std::string prefix = "." + path_text(target.filename()) + std::string(kPendingMark);
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = folder / utf8_path(prefix + work_item_tag());
        Handle h(::CreateFileW(system_path(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return std::unexpected(win32::last_error_text());
        }
        return PendingFile(std::move(path), target);
    }
    return std::unexpected(win32::error_text(ERROR_FILE_EXISTS));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}

PendingFile::~PendingFile() {
    if (!path_.empty()) ::DeleteFileW(system_path(path_).c_str());
}

Result<void> PendingFile::commit() {
    const std::wstring path = system_path(path_), target = system_path(target_);
    auto fail = [&](DWORD error) -> Result<void> {
        ::DeleteFileW(path.c_str());
        path_.clear();
        return std::unexpected(replace_error_text(target_, error));
    };
    const DWORD flushed = retry_while_held([&] {
        Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid() || !::FlushFileBuffers(h.get())) return ::GetLastError();
        return DWORD{ERROR_SUCCESS};
    });
    if (flushed) return fail(flushed);
    // The system replaces no read-only file: the attribute is lifted for the
    // replace and put on the new file, so that the target keeps it.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);  // nothing to wait for
    const bool readonly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readonly && !::SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return fail(::GetLastError());
    if (const DWORD moved = move_replacing(path_, target_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (readonly) ::SetFileAttributesW(target.c_str(), attributes);
        return fail(moved);
    }
    path_.clear();
    if (readonly) {
        const DWORD now = ::GetFileAttributesW(target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    return {};
}

Result<void> write_file_replacing(const fs::path& target, std::string_view bytes, FileAccess access) {
    auto pending = PendingFile::create(target, access);
    QRO_TRY(pending);
    {
        Handle h(::CreateFileW(system_path(pending->path()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) return std::unexpected(win32::last_error_text());
        if (auto w = write_all(h.get(), bytes); !w) return w;
    }
    return pending->commit();
}

fs::path volume_root(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) current = fs::absolute(path, ec).lexically_normal();
    while (::GetFileAttributesW(current.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (current == current.parent_path()) return current;
        current = current.parent_path();
    }
    std::wstring root(32768, L'\0');
    if (!::GetVolumePathNameW(current.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return current.root_path();
    root.resize(std::wcslen(root.c_str()));
    return fs::path(root);
}

// NTFS and the other volumes of Windows make file entries as long as they have space.
std::optional<std::uint64_t> free_file_entries(const fs::path&) { return std::nullopt; }

}  // namespace qro::platform
