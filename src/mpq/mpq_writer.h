#pragma once
// Writes MPQ archives of format version 1 as the game client reads them: 4096-byte
// sectors, every file and the "(listfile)" compressed with zlib, no encryption of
// files, no sector checksums, no "(attributes)".

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace qro::mpq {

struct MpqWriterFile {
    std::filesystem::path path;  // read only when the archive is written
    std::string archive_name;    // "\" as separator
};

// The files registered for one archive, in registration order.
struct MpqWriter {
    std::vector<MpqWriterFile> files;
    // Threads compressing sectors; 0: as many as the processors allow. The
    // archive's bytes are the same whatever the number.
    unsigned workers = 0;
};

// Registers a file; "/" in the name becomes "\". A later file of the same name
// (letter case ignored, as in the archive's hash) replaces the earlier one.
void add_mpq_file(MpqWriter& writer, std::filesystem::path path, std::string_view archive_name);

// Writes the archive to a temporary file in the target's folder and moves it onto
// `target` once complete; a failure leaves the target as it was and no temporary
// file. The error is a text.
Result<void> write_mpq_archive(const MpqWriter& writer, const std::filesystem::path& target);

// The format's name hash (0: hash-table index, 1 and 2: name checks, 3: key).
std::uint32_t mpq_hash_string(std::string_view text, std::uint32_t hash_type);

// Undoes the format's encryption of a table (its key: mpq_hash_string of
// "(hash table)" or "(block table)", type 3).
void mpq_decrypt(std::span<std::uint32_t> words, std::uint32_t key);

// Hash-table entries for this many entries: a power of two, at least 16 and at
// least twice as many.
std::uint32_t mpq_hash_table_size(std::size_t entries);

}  // namespace qro::mpq
