/*
 * Reads a ZIP archive through minizip, which gets its bytes from a Source owned by the reader
 * through the callbacks below. open lists every entry once and keeps each entry's directory
 * position beside it, so read_to can later jump straight to one entry and stream it in 64 KiB
 * chunks to a sink. read, the stream overload and extract_to_file differ only in the sink they
 * supply. Every failure becomes a text: minizip codes map to fixed words, and a read error carries
 * the system's text kept by the last failed read.
 */
#include "util/zip_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <unzip.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"

namespace fs = std::filesystem;

namespace qro::util {

// The archive's bytes as minizip reads them: a regular file opened once (never a
// pipe or a device), and the system's text of the last failed read, so that an
// error is never told with a stale one.
struct ZipReader::Source {
    platform::ReadOnlyFile file;
    // Offset of the next byte minizip reads; only reads and seeks move it.
    std::uint64_t position = 0;
    // Set by a failed read, reported by source_error, and emptied by error_text once it has been
    // told.
    std::string error;
};

namespace {

using Source = ZipReader::Source;

// Returns the Source passed as opaque, so it becomes the stream that every other callback
// receives; the name and mode are ignored because the file is already open.
voidpf source_open(voidpf opaque, const void*, int) { return opaque; }

// read_at may give fewer bytes than asked, so this loops until size is reached: 100 asked, 60 then
// 40 returned gives 100. It returns less only at end of file or on failure, and a count below size
// is what tells minizip the read fell short.
uLong source_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto& source = *static_cast<Source*>(stream);
    uLong done = 0;
    while (done < size) {
        auto n = source.file.read_at(source.position, static_cast<char*>(buffer) + done, size - done);
        if (!n) {
            source.error = n.error();
            break;
        }
        // End of file is not a failure: error stays empty, so error_text reports a damaged archive
        // rather than a system text.
        if (*n == 0) break;
        source.position += *n;
        done += static_cast<uLong>(*n);
    }
    return done;
}

// Nothing is ever written, because the archive is only read.
uLong source_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T source_tell(voidpf, voidpf stream) { return static_cast<Source*>(stream)->position; }

// Only sets the position and checks nothing against the size, so a seek past the end shows up
// later as a read of 0 bytes. An unknown origin fails with -1 and leaves the position unchanged.
long source_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& source = *static_cast<Source*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = source.position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = source.file.size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    source.position = base + offset;
    return 0;
}

// The source is owned by the reader, which outlives minizip's handle.
int source_close(voidpf, voidpf) { return 0; }

// Nonzero while a failed read's text is still waiting to be told.
int source_error(voidpf, voidpf stream) { return static_cast<Source*>(stream)->error.empty() ? 0 : 1; }

// Codes with no fixed word are shown by number, so -200 gives "erreur zip -200".
std::string zip_error_text(int code) {
    switch (code) {
    case UNZ_ERRNO: return "erreur de lecture";
    case UNZ_PARAMERROR: return "paramètre invalide";
    case UNZ_BADZIPFILE: return "archive zip endommagée";
    case UNZ_INTERNALERROR: return "erreur interne du lecteur zip";
    case UNZ_CRCERROR: return "somme de contrôle CRC incorrecte";
    case Z_DATA_ERROR: return "données compressées endommagées";
    case Z_MEM_ERROR: return "mémoire insuffisante";
    default: return fmt::format("erreur zip {}", code);
    }
}

}  // namespace

// A read error is the system's text; a read that found the archive's end too
// soon means the archive is damaged.
std::string ZipReader::error_text(int code) {
    // Only UNZ_ERRNO depends on the source; every other code has fixed words.
    if (code != UNZ_ERRNO) return zip_error_text(code);
    // exchange hands the text over and empties it, so a later error cannot repeat it.
    if (source_ && !source_->error.empty()) return std::exchange(source_->error, {});
    return zip_error_text(UNZ_BADZIPFILE);
}

Result<ZipReader, ZipOpenError> ZipReader::open(const fs::path& archive) {
    auto file = platform::ReadOnlyFile::open(archive);
    // A file that cannot be opened gives a File error carrying the platform's text.
    QRO_TRY(file, [](std::string e) { return ZipOpenError(ZipOpenError::Kind::File, std::move(e)); });
    ZipReader reader;
    // Allocated on the heap so that its address, given to minizip as both opaque and stream, stays
    // put when the reader is moved out of this function.
    reader.source_ = std::make_unique<Source>(Source{std::move(*file), 0, {}});
    zlib_filefunc64_def io{source_open, source_read,  source_write, source_tell,
                           source_seek, source_close, source_error, reader.source_.get()};
    reader.handle_ = unzOpen2_64(reader.source_.get(), &io);
    if (!reader.handle_) return std::unexpected(ZipOpenError{ZipOpenError::Kind::Format, "format zip non reconnu"});
    unzFile zf = reader.handle_;
    int rc = unzGoToFirstFile(zf);
    // Each entry is asked for twice: first with no name buffer to learn the name's length, then
    // with a string of that length to fill.
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        rc = unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK) break;
        std::string name(info.size_filename, '\0');
        rc = unzGetCurrentFileInfo64(zf, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK) break;
        unz64_file_pos pos{};
        // The directory position lets read_to return to this entry without walking the index;
        // entries_ and positions_ grow together and share indexes.
        rc = unzGetFilePos64(zf, &pos);
        if (rc != UNZ_OK) break;
        reader.entries_.push_back(ZipEntry{std::move(name), info.uncompressed_size, info.compressed_size});
        reader.positions_.push_back(Position{pos.pos_in_zip_directory, pos.num_of_file});
        rc = unzGoToNextFile(zf);
    }
    // A code other than end of list means the walk stopped on a fault, and the archive is refused
    // with that fault's text.
    if (rc != UNZ_END_OF_LIST_OF_FILE && !(rc == UNZ_OK && reader.entries_.empty()))
        return std::unexpected(ZipOpenError{ZipOpenError::Kind::Format, reader.error_text(rc)});
    return reader;
}

// Private, so that only open can make a reader.
ZipReader::ZipReader() = default;

// The moved-from reader keeps a null handle and no source, so its destructor's close does nothing.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : source_(std::move(other.source_)),
      handle_(std::exchange(other.handle_, nullptr)),
      entries_(std::move(other.entries_)),
      positions_(std::move(other.positions_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        // Closes this reader's own archive before taking the other's.
        close();
        source_ = std::move(other.source_);
        handle_ = std::exchange(other.handle_, nullptr);
        entries_ = std::move(other.entries_);
        positions_ = std::move(other.positions_);
    }
    return *this;
}

ZipReader::~ZipReader() { close(); }

// The handle is closed while the source it reads still exists; it is set to null afterwards, so a
// second close is harmless.
void ZipReader::close() {
    if (handle_) unzClose(handle_);
    handle_ = nullptr;
    source_.reset();
}

Result<void> ZipReader::read_to(std::size_t index, const ZipSink& sink) {
    // A closed reader or an out-of-range index gives the parameter-error text.
    if (!handle_ || index >= entries_.size()) return std::unexpected(error_text(UNZ_PARAMERROR));
    unzFile zf = handle_;
    unz64_file_pos pos{positions_[index].directory_offset, positions_[index].entry_number};
    if (int rc = unzGoToFilePos64(zf, &pos); rc != UNZ_OK) return std::unexpected(error_text(rc));
    if (int rc = unzOpenCurrentFile(zf); rc != UNZ_OK) return std::unexpected(error_text(rc));
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    Result<void> result;
    while (true) {
        int n = unzReadCurrentFile(zf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            result = std::unexpected(error_text(n));
            break;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (auto s = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !s) {
            result = s;
            break;
        }
    }
    // Runs on every path, even after a failed read or sink, so the entry is never left open in
    // minizip.
    int close_rc = unzCloseCurrentFile(zf);  // UNZ_CRCERROR when the content does not match
    // A read or sink error is the earlier cause and comes first; the close code is told only when
    // reading ended cleanly.
    if (!result) return result;
    if (close_rc != UNZ_OK) return std::unexpected(error_text(close_rc));
    // A stream that ends early passes the CRC test unnoticed.
    if (total != entries_[index].size) return std::unexpected(error_text(UNZ_BADZIPFILE));
    return {};
}

Result<std::string> ZipReader::read(std::size_t index) {
    // The whole decompressed entry is held in memory.
    std::string content;
    auto r = read_to(index, [&](std::string_view chunk) -> Result<void> {
        content.append(chunk);
        return {};
    });
    QRO_TRY(r);
    return content;
}

Result<void> ZipReader::read_to(std::size_t index, std::ostream& out) {
    return read_to(index, [&](std::string_view chunk) -> Result<void> {
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A stream left in a failed state after a write stops the reading.
        if (!out) return std::unexpected(std::string("écriture impossible"));
        return {};
    });
}

Result<void> ZipReader::extract_to_file(std::size_t index, const fs::path& target, const ZipSink& observe,
                                        const std::function<std::string(std::string)>& word_failure) {
    // Reads errno when called, so the text is that of the write or close that just failed.
    auto write_error = [&] {
        return std::unexpected(fmt::format("{} : {}", platform::path_text(target), platform::errno_text(errno)));
    };
    // Through the platform: in the system's own characters, and on Windows past
    // its path limit too.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(platform::create_file_stream(target), &std::fclose);
    if (!out) return write_error();
    auto r = read_to(index, [&](std::string_view chunk) -> Result<void> {
        // An error from observe stops the reading before that chunk is written, and is passed on
        // unchanged.
        if (observe)
            if (auto o = observe(chunk); !o) return o;
        if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) return write_error();
        return {};
    });
    // The pointer is released first so the unique_ptr does not close the file again; a failed
    // close, such as a flush that finds the disk full, turns success into a write error.
    if (r && std::fclose(out.release()) != 0) r = write_error();
    if (!r) {
        // The file is closed here but removed only after word_failure has made its text, while the
        // partial file still takes its room.
        out.reset();
        if (word_failure) r = std::unexpected(word_failure(std::move(r.error())));
        (void)platform::remove_tree(target);
    }
    return r;
}

}  // namespace qro::util
