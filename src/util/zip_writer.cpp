#include "util/zip_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "platform/files.h"
#include "platform/system.h"
#include "shared/result.h"

namespace fs = std::filesystem;

namespace qro::util {

// The archive's stream as minizip writes it: opened through the platform (the
// name in the system's own characters) before minizip asks for it, so that a
// failure to create it gives the system's reason; closed by minizip at the end
// (a failure to flush is then its error), else with the writer.
struct ZipWriter::Sink {
    std::FILE* file = nullptr;
    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() {
        if (file) std::fclose(file);
    }
};

namespace {

using Sink = ZipWriter::Sink;

// minizip's own stdio functions do the reading, writing and seeking; only the
// opening (done already) and the closing (the writer stops owning the stream) are ours.
voidpf sink_open(voidpf opaque, const void*, int) { return static_cast<Sink*>(opaque)->file; }

int sink_close(voidpf opaque, voidpf) {
    auto& sink = *static_cast<Sink*>(opaque);
    const int rc = std::fclose(std::exchange(sink.file, nullptr));
    return rc == 0 ? 0 : -1;
}

std::string zip_error_text(int code) {
    switch (code) {
    case ZIP_ERRNO: return platform::errno_text(errno);
    case ZIP_PARAMERROR: return "paramètre invalide";
    case ZIP_BADZIPFILE: return "archive zip endommagée";
    case ZIP_INTERNALERROR: return "erreur interne de l'écriture zip";
    case Z_MEM_ERROR: return "mémoire insuffisante";
    default: return fmt::format("erreur zip {}", code);
    }
}

// Made by a Unix system (3), so that readers take the permission bits from the
// external attributes; 4.5 is the version that knows ZIP64.
constexpr uLong kVersionMadeBy = (3u << 8) | 45u;
constexpr uLong kRegularFile0644 = 0100644u;
constexpr uLong kUtf8NameFlag = 1u << 11;

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

ZipWriter::ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const fs::path& archive) {
    ZipWriter writer;
    writer.sink_ = std::make_unique<Sink>();
    writer.sink_->file = platform::create_file_stream(archive);
    if (!writer.sink_->file) return std::unexpected(platform::errno_text(errno));
    zlib_filefunc64_def io{};
    fill_fopen64_filefunc(&io);
    io.zopen64_file = sink_open;
    io.zclose_file = sink_close;
    io.opaque = writer.sink_.get();
    writer.handle_ = zipOpen2_64(writer.sink_.get(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!writer.handle_) return std::unexpected(platform::errno_text(errno ? errno : EIO));
    return writer;
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : sink_(std::move(other.sink_)),
      handle_(std::exchange(other.handle_, nullptr)),
      entry_open_(std::exchange(other.entry_open_, false)),
      entry_raw_(std::exchange(other.entry_raw_, false)) {}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
    if (this != &other) {
        if (handle_) zipClose(handle_, nullptr);
        sink_ = std::move(other.sink_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_open_ = std::exchange(other.entry_open_, false);
        entry_raw_ = std::exchange(other.entry_raw_, false);
    }
    return *this;
}

ZipWriter::~ZipWriter() {
    if (handle_) zipClose(handle_, nullptr);
}

Result<void> ZipWriter::close_entry() {
    if (!entry_open_) return {};
    // A deflated entry is ended only with its size and CRC.
    if (entry_raw_) return std::unexpected(zip_error_text(ZIP_PARAMERROR));
    entry_open_ = false;
    if (int rc = zipCloseFileInZip(handle_); rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
    return {};
}

Result<void> ZipWriter::start_entry(std::string_view name, const ZipEntryOptions& options) {
    return open_entry(name, options, false);
}

Result<void> ZipWriter::start_deflated_entry(std::string_view name, const ZipEntryOptions& options) {
    return open_entry(name, options, true);
}

Result<void> ZipWriter::end_deflated_entry(std::uint64_t size, std::uint32_t crc32) {
    if (!entry_open_ || !entry_raw_) return std::unexpected(zip_error_text(ZIP_PARAMERROR));
    entry_open_ = entry_raw_ = false;
    if (int rc = zipCloseFileInZipRaw64(handle_, size, crc32); rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
    return {};
}

Result<void> ZipWriter::open_entry(std::string_view name, const ZipEntryOptions& options, bool raw) {
    if (!handle_) return std::unexpected(zip_error_text(ZIP_PARAMERROR));
    if (auto r = close_entry(); !r) return r;
    zip_fileinfo info{};
    // The earliest date the format holds: entries carry no real time.
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = kRegularFile0644 << 16;
    const std::string entry_name(name);
    const uLong flags = is_ascii(name) ? 0 : kUtf8NameFlag;
    int rc = zipOpenNewFileInZip4_64(handle_, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, kVersionMadeBy, flags, options.large_file ? 1 : 0);
    if (rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
    entry_open_ = true;
    entry_raw_ = raw;
    return {};
}

Result<void> ZipWriter::write(std::string_view bytes) {
    if (!entry_open_) return std::unexpected(zip_error_text(ZIP_PARAMERROR));
    // minizip takes at most 4 GiB per call.
    constexpr std::size_t kStep = 1u << 30;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kStep);
        if (int rc = zipWriteInFileInZip(handle_, bytes.data(), static_cast<unsigned>(n)); rc != ZIP_OK)
            return std::unexpected(zip_error_text(rc));
        bytes.remove_prefix(n);
    }
    return {};
}

Result<void> ZipWriter::write_file(const fs::path& file) {
    auto in = platform::ReadOnlyFile::open(file);
    QRO_TRY(in);
    std::vector<char> buffer(1u << 20);
    while (true) {
        auto n = in->read(buffer.data(), buffer.size());
        QRO_TRY(n);
        if (*n == 0) return {};
        if (auto w = write(std::string_view(buffer.data(), *n)); !w) return w;
    }
}

Result<void> ZipWriter::finish() {
    if (!handle_) return std::unexpected(zip_error_text(ZIP_PARAMERROR));
    auto closed = close_entry();
    const int rc = zipClose(std::exchange(handle_, nullptr), nullptr);
    if (!closed) return closed;
    if (rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
    return {};
}

}  // namespace qro::util
