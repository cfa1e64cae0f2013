#pragma once
// Reading ZIP archives (minizip): the entry index, and the decompressed content
// of one entry into memory, a stream, a callback or a file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace qro::util {

struct ZipEntry {
    std::string name;        // as stored in the archive, bytes unchanged
    std::uint64_t size = 0;  // decompressed
    std::uint64_t compressed_size = 0;
};

struct ZipOpenError {
    enum class Kind {
        File,    // the file cannot be opened, or is not a regular file: `text` is the system's text
        Format,  // the file is not a readable zip archive: `text` is the reader's text
    };
    Kind kind = Kind::File;
    std::string text;
};

// Receives the content in chunks; an error stops the reading and is passed on.
using ZipSink = std::function<Result<void>(std::string_view chunk)>;

// An open archive; the handle is closed with the object.
class ZipReader {
public:
    static Result<ZipReader, ZipOpenError> open(const std::filesystem::path& archive);

    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&& other) noexcept;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader();

    // Every entry, in the archive's index order.
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The errors below are the reader's texts: an entry that cannot be opened, or
    // whose data is damaged (bad deflate stream, wrong CRC, size not as recorded).
    Result<std::string> read(std::size_t index);
    Result<void> read_to(std::size_t index, const ZipSink& sink);
    Result<void> read_to(std::size_t index, std::ostream& out);
    // Writes the content to `target`, replacing a file of that name; a failure to
    // write gives "{} : {}" with the target and the system's text, and a file
    // that could not be completed is removed.
    // `observe`, when given, sees each chunk before it is written (to digest it in
    // the same pass). `word_failure`, when given, makes the error text while the
    // incomplete file still takes its room (a full disk is asked about then).
    Result<void> extract_to_file(std::size_t index, const std::filesystem::path& target, const ZipSink& observe = {},
                                 const std::function<std::string(std::string)>& word_failure = {});

    struct Source;

private:
    struct Position {
        std::uint64_t directory_offset = 0;
        std::uint64_t entry_number = 0;
    };
    ZipReader();
    void close();
    std::string error_text(int code);

    std::unique_ptr<Source> source_;
    void* handle_ = nullptr;
    std::vector<ZipEntry> entries_;
    std::vector<Position> positions_;
};

}  // namespace qro::util
