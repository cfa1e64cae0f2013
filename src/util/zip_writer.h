#pragma once
// Writing ZIP archives (minizip): deflated entries with a fixed date
// (1980-01-01 00:00:00) and regular-file permissions 0644, so that an archive
// depends only on its content.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace qro::util {

struct ZipEntryOptions {
    // ZIP64 size fields on the entry, so that it may reach 4 GiB and more.
    bool large_file = false;
};

class ZipWriter {
public:
    // Creates the archive, replacing a file of that name; the error is the system's text.
    static Result<ZipWriter> create(const std::filesystem::path& archive);

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&& other) noexcept;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    // An archive that was not finished is closed as it stands.
    ~ZipWriter();

    // Ends the entry in progress, if any, and starts a new one.
    Result<void> start_entry(std::string_view name, const ZipEntryOptions& options);
    Result<void> write(std::string_view bytes);
    // Streams a file into the current entry; the error is the system's text.
    Result<void> write_file(const std::filesystem::path& file);
    // Starts an entry whose raw deflate stream the caller writes itself (write()),
    // compressed elsewhere; end_deflated_entry gives the size and CRC-32 of the
    // original bytes. The entry is recorded as any deflated one.
    Result<void> start_deflated_entry(std::string_view name, const ZipEntryOptions& options);
    Result<void> end_deflated_entry(std::uint64_t size, std::uint32_t crc32);
    // Ends the last entry and writes the central directory.
    Result<void> finish();

    struct Sink;

private:
    ZipWriter();
    Result<void> open_entry(std::string_view name, const ZipEntryOptions& options, bool raw);
    Result<void> close_entry();

    std::unique_ptr<Sink> sink_;
    void* handle_ = nullptr;
    bool entry_open_ = false;
    bool entry_raw_ = false;
};

}  // namespace qro::util
