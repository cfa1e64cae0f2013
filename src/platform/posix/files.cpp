/*
 * Opens regular files, replaces them atomically and tidies folders, all through POSIX calls.
 * Opening goes through open_regular_file, which opens without blocking, refuses any non-regular
 * file after fstat and then makes the descriptor blocking again; ReadOnlyFile and
 * copy_file_replacing build on it. A whole-file write first goes to a hidden pending file beside
 * the target. PendingFile::create makes that file after clearing those left by ended processes,
 * and commit syncs it, renames it over the target and syncs the folder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "platform/posix/regular_file.h"
#include "platform/system.h"

namespace qro::platform {
namespace {

// Closes its descriptor on scope exit unless fd was set back to -1, which hands ownership to
// someone else.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops over short writes and retries on EINTR; at any other error it stops, and the bytes already
// written stay.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// A special file is not even opened (opening a device can act on it); the open
// itself still checks, in case the path changed in between.
Result<int> open_regular(const std::filesystem::path& file, struct stat& st) {
    // A failing stat is no error here, because the open below then reports the cause. Example: a
    // directory gives EISDIR, and a FIFO gives EINVAL.
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(errno_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    auto fd = open_regular_file(file, O_RDONLY | O_CLOEXEC, 0, st);
    QRO_TRY(fd, errno_text);
    return *fd;
}

}  // namespace

// Returns the descriptor or the errno. O_NONBLOCK keeps open from hanging on a FIFO or device put
// in the file's place, and O_NOCTTY keeps a terminal from becoming the controlling one. Once fstat
// shows a regular file, blocking mode comes back.
Result<int, int> open_regular_file(const std::filesystem::path& file, int flags, mode_t mode, struct stat& st) {
    Fd fd{::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode)};
    if (fd.fd < 0) return std::unexpected(errno);
    if (::fstat(fd.fd, &st) != 0) return std::unexpected(errno);
    if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    const int status = ::fcntl(fd.fd, F_GETFL);
    if (status < 0 || ::fcntl(fd.fd, F_SETFL, status & ~O_NONBLOCK) != 0) return std::unexpected(errno);
    // Setting fd.fd to -1 keeps Fd from closing the descriptor being returned.
    return std::exchange(fd.fd, -1);
}

Result<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& file) {
    struct stat st {};
    auto fd = open_regular(file, st);
    QRO_TRY(fd);
    // The size is the one seen at open time and is not refreshed later.
    return ReadOnlyFile(*fd, static_cast<std::uint64_t>(st.st_size));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> ReadOnlyFile::read(void* buffer, std::size_t count) {
    while (true) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, void* buffer, std::size_t count) {
    // An offset beyond off_t's range lies past any file, so it reads as end of file: 0 bytes, not
    // an error.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::size_t{0};
    while (true) {
        // pread leaves the shared file position alone, so read_at and read can be mixed.
        const ssize_t n = ::pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno_text(errno));
    }
}

std::FILE* create_file_stream(const std::filesystem::path& file) { return std::fopen(file.c_str(), "wb"); }

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno_text(errno));
    return {};
}

Result<void> flush_to_disk(const std::filesystem::path& path) {
    // Read-only access is enough for fsync, on a folder too; a link is not followed.
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (fd.fd < 0) return std::unexpected(errno_text(errno));
    if (::fsync(fd.fd) != 0) return std::unexpected(errno_text(errno));
    return {};
}

// Copies in 1 MiB chunks from a checked regular source. The target is created or truncated with
// the source's permission bits, which the umask may still narrow.
Result<void> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat st {};
    auto opened = open_regular(from, st);
    QRO_TRY(opened);
    Fd src{*opened};
    Fd dst{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777)};
    if (dst.fd < 0) return std::unexpected(errno_text(errno));
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t n = ::read(src.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (n == 0) break;
        if (auto w = write_all(dst.fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w) return w;
    }
    // Like the Windows copy, the target takes the source's permissions, but it is
    // always writable by its owner: a copy is written, renamed and removed.
    ::fchmod(dst.fd, (st.st_mode & 07777) | S_IWUSR);
    // A close error can be the first sign of a failed write, so it is returned. fd is set to -1 in
    // both cases so that Fd does not close it twice.
    if (::close(dst.fd) != 0) {
        dst.fd = -1;
        return std::unexpected(errno_text(errno));
    }
    dst.fd = -1;
    return {};
}

Result<void> clear_readonly(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    // Already writable by its owner: no chmod is made.
    if (st.st_mode & S_IWUSR) return {};
    if (::chmod(file.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return std::unexpected(errno_text(errno));
    return {};
}

std::optional<bool> is_readonly(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    // Read-only means the owner's write bit is clear; the group and other bits are not looked at.
    return (st.st_mode & S_IWUSR) == 0;
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // stat follows links, so two paths that name the same file, through a hard or symbolic link,
    // give equal ids.
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

constexpr std::string_view kPendingMark = ".tmp-";

// ".{name}.tmp-{tag}" left by a process that ended.
bool is_stale_pending_name(std::string_view name) {
    // Searches from the right. Example: for .data.tmp-abc the mark is at 5, the name starts with a
    // dot and the mark is at or after 2, so the name is stale when abc tags an ended process.
    const auto mark = name.rfind(kPendingMark);
    if (mark == std::string_view::npos || mark < 2 || name[0] != '.') return false;
    return is_tag_of_ended_process(name.substr(mark + kPendingMark.size()));
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
    // A bare file name has no parent path, so its folder is the current directory.
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

Result<std::vector<std::filesystem::path>> read_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // increment(ec) reports an error during iteration through ec instead of throwing.
    for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return std::unexpected(error_text(ec));
    return entries;
}

void remove_stale_entries(const std::filesystem::path& folder,
                          const std::function<bool(std::string_view name)>& stale) {
    // Matches are collected first and removed afterwards, so removals don't disturb the listing. A
    // folder that can't be read counts as empty.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : read_folder(folder).value_or(std::vector<std::filesystem::path>{}))
        if (stale(entry.filename().native())) found.push_back(entry);
    for (const auto& item : found) (void)remove_tree(item);  // what stays goes the next time
}

Result<void> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(error_text(ec));
    return {};
}

Result<bool> create_folder(const std::filesystem::path& folder) {
    // True when this call made the folder; false when the name already exists, even as a file.
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    return std::unexpected(errno_text(errno));
}

Result<void> create_hard_link(const std::filesystem::path& file, const std::filesystem::path& link) {
    if (::link(file.c_str(), link.c_str()) != 0) return std::unexpected(errno_text(errno));
    return {};
}

Result<bool> remove_file(const std::filesystem::path& path) {
    std::error_code ec;
    const bool removed = std::filesystem::remove(path, ec);
    if (ec) return std::unexpected(error_text(ec));
    return removed;
}

std::optional<EntryKind> entry_kind(const std::filesystem::path& path) {
    struct stat st {};
    // lstat, so a symbolic link is reported as Link and not as its target.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

// A read-only file goes like any other: its folder's permissions decide.
Result<void> remove_tree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return std::unexpected(error_text(ec));
    return {};
}

Result<PendingFile> PendingFile::create(const std::filesystem::path& target, FileAccess access) {
    const std::filesystem::path folder = folder_of(target);
    // Before adding a pending file, clears those that ended processes left beside the target.
    remove_stale_entries(folder, is_stale_pending_name);
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    const std::string prefix = "." + target.filename().string() + std::string(kPendingMark);
    // O_EXCL turns a name clash into EEXIST, which only moves on to a new tag; after 16 clashes,
    // EEXIST is returned.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path path = folder / (prefix + work_item_tag());
        Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
        if (fd.fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno_text(errno));
        }
        ::fchmod(fd.fd, mode);  // whatever the umask says
        // The descriptor closes on return, and writers reopen the pending file by its path.
        return PendingFile(std::move(path), target);
    }
    return std::unexpected(errno_text(EEXIST));
}

// Emptying the source's path keeps its destructor from unlinking the file this object now owns.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}

// A pending file destroyed before a commit is unlinked; after a commit path_ is empty, and the
// target stays.
PendingFile::~PendingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

Result<void> PendingFile::commit() {
    // On failure the pending file is removed and forgotten, so the target stays as it was and the
    // destructor does nothing.
    auto fail = [&](int err) -> Result<void> {
        ::unlink(path_.c_str());
        path_.clear();
        return std::unexpected(errno_text(err));
    };
    {
        Fd fd{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
        // The data reaches the disk before the rename shows it under the target's name.
        if (fd.fd < 0 || ::fsync(fd.fd) != 0) return fail(errno);
    }
    // A read-only target stays so: the new file takes its place already read-only.
    struct stat target {};
    struct stat mine {};
    // Example: with a target at 0444 and a pending file at 0644, the pending file becomes 0444
    // before the rename.
    if (::stat(target_.c_str(), &target) == 0 && S_ISREG(target.st_mode) && !(target.st_mode & S_IWUSR) &&
        ::stat(path_.c_str(), &mine) == 0)
        ::chmod(path_.c_str(), mine.st_mode & 07777 & ~mode_t{0222});
    if (::rename(path_.c_str(), target_.c_str()) != 0) return fail(errno);
    // The file is now the target, so the destructor must not unlink it.
    path_.clear();
    // The new name reaches the disk with its folder.
    Fd dir{::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A failed folder sync is not reported, since the replacement has already happened.
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes, FileAccess access) {
    auto pending = PendingFile::create(target, access);
    QRO_TRY(pending);
    {
        Fd fd{::open(pending->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
        if (fd.fd < 0) return std::unexpected(errno_text(errno));
        if (auto w = write_all(fd.fd, bytes); !w) return w;
        // Taken out of Fd before closing, so that a failed close is reported once and never
        // repeated by the destructor.
        const int closing = std::exchange(fd.fd, -1);
        if (::close(closing) != 0) return std::unexpected(errno_text(errno));
    }
    // If anything above failed, pending's destructor has removed the pending file and the target
    // is unchanged.
    return pending->commit();
}

std::filesystem::path volume_root(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves links where the path exists; when that fails, the path is made absolute and
    // normalised by its text alone.
    fs::path current = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) current = fs::absolute(path, ec).lexically_normal();
    struct stat st {};
    // Climbs to the nearest existing ancestor, since a path not yet made lies on its ancestor's
    // volume; if nothing exists, the root is returned.
    while (::stat(current.c_str(), &st) != 0) {
        if (current == current.parent_path()) return current;
        current = current.parent_path();
    }
    // Climb while the parent is on the same file system.
    const dev_t device = st.st_dev;
    while (current != current.parent_path()) {
        struct stat parent {};
        // Stops below the first parent that has another device id. Example: with /mnt/usb mounted
        // apart from /, /mnt/usb/a gives /mnt/usb.
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
        current = current.parent_path();
    }
    return current;
}

std::optional<std::uint64_t> free_file_entries(const std::filesystem::path& path) {
    struct statvfs st {};
    // An f_files of 0 means the file system keeps no count of entries, so nothing is answered;
    // f_favail counts those still free to unprivileged users.
    if (::statvfs(path.c_str(), &st) != 0 || st.f_files == 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_favail);
}

}  // namespace qro::platform
