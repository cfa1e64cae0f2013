#include "util/files.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace qro::util {

std::expected<std::string, std::string> read_whole_file(const fs::path& file) {
    auto system_text = [](int err) { return std::error_code(err ? err : EIO, std::generic_category()).message(); };
    std::error_code ec;
    // A folder opens for reading here; only the first read would fail.
    if (fs::is_directory(file, ec)) return std::unexpected(system_text(EISDIR));
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(system_text(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::unexpected(system_text(errno));
    return std::move(buffer).str();
}

void remove_tree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1048576, kGiB = 1073741824;
    if (bytes < kMiB) return fmt::format("{} Ko", bytes / 1024);
    if (bytes < kGiB) return fmt::format("{:.1f} Mo", static_cast<double>(bytes) / static_cast<double>(kMiB));
    return fmt::format("{:.2f} Go", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

std::expected<std::string, std::string> hash_file_sha256(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec(errno, std::generic_category());
        return std::unexpected(fmt::format("{} : {}", file.string(), ec.message()));
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 indisponible"));
    std::vector<char> buffer(1048576);
    while (true) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
        if (in.eof()) break;
        if (!in) {
            std::error_code ec(errno ? errno : EIO, std::generic_category());
            return std::unexpected(ec.message());
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

std::uint64_t count_files_in_dir(const fs::path& folder) {
    std::uint64_t count = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (fs::is_regular_file(it->path(), e)) ++count;
    }
    return count;
}

namespace {

template <typename Keep>
std::vector<fs::path> list_folder(const fs::path& folder, Keep keep) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (keep(it->path())) out.push_back(it->path());
    return out;
}

// Walks one folder; `chain` holds the identities of the folders being walked,
// so that a directory link back to one of them ends the descent.
std::expected<void, std::string> collect(const fs::path& folder, const fs::path& root,
                                         const std::vector<std::string>& skip, std::vector<fs::path>& out,
                                         std::vector<platform::FileId>& chain) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::unexpected(fmt::format("{} : {}", folder.string(), ec.message()));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(ec.message());
        const fs::path& full = it->path();
        fs::path relative = full.lexically_relative(root);
        std::error_code e;
        if (fs::is_directory(full, e)) {
            auto comps = std::distance(relative.begin(), relative.end());
            if (comps == 1 && std::find(skip.begin(), skip.end(), relative.string()) != skip.end()) continue;
            auto id = platform::file_id(full);
            if (id && std::find(chain.begin(), chain.end(), *id) != chain.end()) continue;
            if (id) chain.push_back(*id);
            auto r = collect(full, root, skip, out, chain);
            if (id) chain.pop_back();
            if (!r) return r;
        } else {
            out.push_back(std::move(relative));
        }
    }
    if (ec) return std::unexpected(ec.message());
    return {};
}

}  // namespace

std::vector<fs::path> list_sql_scripts(const fs::path& folder) {
    return list_folder(folder, [](const fs::path& p) { return p.extension() == ".sql"; });
}

std::vector<fs::path> list_regular_files(const fs::path& folder) {
    return list_folder(folder, [](const fs::path& p) {
        std::error_code e;
        return fs::is_regular_file(p, e);
    });
}

std::expected<void, std::string> collect_tree_files(const fs::path& folder, const fs::path& root,
                                                    const std::vector<std::string>& skip,
                                                    std::vector<fs::path>& out) {
    std::vector<platform::FileId> chain;
    if (auto id = platform::file_id(folder)) chain.push_back(*id);
    return collect(folder, root, skip, out, chain);
}

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& destination,
                                           const std::vector<std::string>& skip, const CopyProgress& progress) {
    std::vector<fs::path> files;
    if (auto r = collect_tree_files(source, source, skip, files); !r) return r;
    const std::uint64_t total = files.size();
    std::uint64_t done = 0;
    for (const auto& relative : files) {
        fs::path target = destination / relative;
        if (target.has_parent_path()) {
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            if (ec) return std::unexpected(fmt::format("{} : {}", target.parent_path().string(), ec.message()));
        }
        if (auto c = platform::copy_file_replacing(source / relative, target); !c)
            return std::unexpected(fmt::format("{} : {}", relative.string(), c.error()));
        if (platform::is_readonly(target).value_or(false)) (void)platform::clear_readonly(target);
        ++done;
        if (progress) progress(done, total);
    }
    return {};
}

}  // namespace qro::util
