#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qro::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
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

}  // namespace

std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    Fd src{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    if (src.fd < 0) return std::unexpected(errno_text(errno));
    struct stat st{};
    if (::fstat(src.fd, &st) != 0) return std::unexpected(errno_text(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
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
        if (auto w = write_all(dst.fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w)
            return w;
    }
    // Like the Windows copy, the target takes the source's attributes.
    ::fchmod(dst.fd, st.st_mode & 07777);
    if (::close(dst.fd) != 0) {
        dst.fd = -1;
        return std::unexpected(errno_text(errno));
    }
    dst.fd = -1;
    return {};
}

std::expected<void, std::string> clear_readonly(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
    if (st.st_mode & S_IWUSR) return {};
    if (::chmod(file.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return std::unexpected(errno_text(errno));
    return {};
}

std::optional<bool> is_readonly(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return (st.st_mode & S_IWUSR) == 0;
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      std::string_view bytes, FileAccess access) {
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    std::filesystem::path dir = target.parent_path();
    std::random_device rd;
    Fd tmp;
    std::filesystem::path tmp_path;
    for (int attempt = 0; attempt < 16 && tmp.fd < 0; ++attempt) {
        tmp_path = dir / ("." + target.filename().string() + ".tmp-" + std::to_string(rd() % 1000000));
        tmp.fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (tmp.fd < 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
    }
    if (tmp.fd < 0) return std::unexpected(errno_text(EEXIST));
    // From here on, any failure removes the temporary file and leaves the target alone.
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        if (tmp.fd >= 0) ::close(tmp.fd);
        tmp.fd = -1;
        ::unlink(tmp_path.c_str());
        return std::unexpected(std::move(text));
    };
    ::fchmod(tmp.fd, mode);  // whatever the umask says
    if (auto w = write_all(tmp.fd, bytes); !w) return fail(w.error());
    if (::fsync(tmp.fd) != 0) return fail(errno_text(errno));
    int fd = std::exchange(tmp.fd, -1);
    if (::close(fd) != 0) return fail(errno_text(errno));
    if (::rename(tmp_path.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    return {};
}

std::filesystem::path volume_root(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path current = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) current = fs::absolute(path, ec).lexically_normal();
    struct stat st {};
    while (::stat(current.c_str(), &st) != 0) {
        if (current == current.parent_path()) return current;
        current = current.parent_path();
    }
    // Climb while the parent is on the same file system.
    const dev_t device = st.st_dev;
    while (current != current.parent_path()) {
        struct stat parent {};
        if (::stat(current.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
        current = current.parent_path();
    }
    return current;
}

}  // namespace qro::platform
