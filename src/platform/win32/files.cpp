#include "platform/files.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <sddl.h>

#include "platform/utf8.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/text.h"

namespace fs = std::filesystem;

namespace qro::platform {

using win32::Handle;

namespace win32 {

Result<Handle> open_regular_file(const fs::path& file, DWORD access, DWORD disposition, bool inheritable) {
    // A folder is not even opened; the open itself checks again, in case the path changed.
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(is_a_directory_text());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle h(::CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           inheritable ? &inherit : nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return std::unexpected(last_error_text());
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
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return win32::is_a_directory_text();
    return win32::error_text(error);
}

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
DWORD retry_while_held(const Call& call) {
    const auto deadline = std::chrono::steady_clock::now() + kHeldFileWait;
    while (true) {
        const DWORD error = call();
        if (error == ERROR_SUCCESS || !held_by_another_program(error) || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(kHeldFilePoll);
    }
}

DWORD move_replacing(const fs::path& from, const fs::path& to, DWORD flags) {
    return retry_while_held(
        [&] { return ::MoveFileExW(from.c_str(), to.c_str(), flags) ? DWORD{ERROR_SUCCESS} : ::GetLastError(); });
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
    auto h = win32::open_regular_file(file, GENERIC_READ, OPEN_EXISTING);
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
    return ::_wfopen(file.c_str(), L"wbN");
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
    QRO_TRY(win32::open_regular_file(from, GENERIC_READ, OPEN_EXISTING));
    // The system's copy: the target takes the source's attributes; a read-only or
    // hidden target is refused.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::unexpected(replace_error_text(to, ::GetLastError()));
    // But never the read-only one: a copy that has it can be neither flushed,
    // renamed over another file nor removed.
    return clear_readonly(to);
}

Result<void> rename_path(const fs::path& from, const fs::path& to) {
    if (const DWORD error = move_replacing(from, to, 0)) return std::unexpected(win32::error_text(error));
    return {};
}

Result<void> flush_to_disk(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(win32::last_error_text());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || !::FlushFileBuffers(h.get())) return std::unexpected(win32::last_error_text());
    return {};
}

Result<void> clear_readonly(const fs::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(win32::last_error_text());
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return {};
    if (!::SetFileAttributesW(file.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return std::unexpected(win32::last_error_text());
    return {};
}

std::optional<bool> is_readonly(const fs::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<FileId> file_id(const fs::path& path) {
    // Backup semantics open folders too; no access right is needed to read the identity.
    Handle h(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (stale(win32::narrow(it->path().filename().native()))) found.push_back(it->path());
    for (const auto& item : found) fs::remove_all(item, ec);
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
        Handle h(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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
    if (!path_.empty()) ::DeleteFileW(path_.c_str());
}

Result<void> PendingFile::commit() {
    auto fail = [&](DWORD error) -> Result<void> {
        ::DeleteFileW(path_.c_str());
        path_.clear();
        return std::unexpected(replace_error_text(target_, error));
    };
    const DWORD flushed = retry_while_held([&] {
        Handle h(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid() || !::FlushFileBuffers(h.get())) return ::GetLastError();
        return DWORD{ERROR_SUCCESS};
    });
    if (flushed) return fail(flushed);
    // The system replaces no read-only file: the attribute is lifted for the
    // replace and put on the new file, so that the target keeps it.
    const DWORD attributes = ::GetFileAttributesW(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(ERROR_ACCESS_DENIED);  // nothing to wait for
    const bool readonly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readonly && !::SetFileAttributesW(target_.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return fail(::GetLastError());
    if (const DWORD moved = move_replacing(path_, target_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (readonly) ::SetFileAttributesW(target_.c_str(), attributes);
        return fail(moved);
    }
    path_.clear();
    if (readonly) {
        const DWORD now = ::GetFileAttributesW(target_.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target_.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    return {};
}

Result<void> write_file_replacing(const fs::path& target, std::string_view bytes, FileAccess access) {
    auto pending = PendingFile::create(target, access);
    QRO_TRY(pending);
    {
        Handle h(::CreateFileW(pending->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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
