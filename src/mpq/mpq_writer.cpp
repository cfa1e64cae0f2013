/*
 * Builds a complete version-1 MPQ archive. It merges the registered files by hashed name, appends
 * a listfile, and packs every file through write_packed_files. It then builds and encrypts the
 * hash and block tables and writes them after the data. The header goes last, over 32 bytes
 * reserved at the start, because it holds the table positions and the archive size, known only
 * then. One compile-time crypt table drives the name hash, encrypt and mpq_decrypt, and the last
 * two must stay inverses. write_mpq_archive writes through a pending file and commits it only
 * after everything succeeded.
 */
#include "mpq/mpq_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "mpq/mpq_sectors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/workers.h"

namespace fs = std::filesystem;

namespace qro::mpq {
namespace {

constexpr std::uint16_t kSectorShift = 3;  // 512 << 3
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kFileExists = 0x80000000;
constexpr std::uint32_t kFileCompress = 0x00000200;
constexpr std::string_view kListfile = "(listfile)";

// Computed at compile time as 0x500 words in rows of 0x100, each seed step filling column i of the
// five rows in turn. mpq_hash_string reads row hash_type, and encrypt and mpq_decrypt read row
// 0x400.
constexpr std::array<std::uint32_t, 0x500> make_crypt_table() {
    std::array<std::uint32_t, 0x500> table{};
    std::uint32_t seed = 0x00100001;
    for (std::uint32_t i = 0; i < 0x100; ++i) {
        for (std::uint32_t j = 0, index = i; j < 5; ++j, index += 0x100) {
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const std::uint32_t high = (seed & 0xFFFF) << 0x10;
            seed = (seed * 125 + 3) % 0x2AAAAB;
            table[index] = high | (seed & 0xFFFF);
        }
    }
    return table;
}
constexpr auto kCryptTable = make_crypt_table();

// Slashes and ASCII lower case are folded, so names differing only in these hash the same and are
// merged as one file.
unsigned char normalised(char c) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<unsigned char>(c);
}

// Each plain word feeds the next seed, and mpq_decrypt feeds the word it has just decrypted, so it
// undoes this with the same key; the key also changes after every word, so word order matters.
void encrypt(std::vector<std::uint32_t>& words, std::uint32_t key) {
    std::uint32_t seed = 0xEEEEEEEE;
    for (auto& w : words) {
        seed += kCryptTable[0x400 + (key & 0xFF)];
        const std::uint32_t plain = w;
        w = plain ^ (key + seed);
        key = ((~key << 0x15) + 0x11111111) | (key >> 0x0B);
        seed = plain + seed + (seed << 5) + 3;
    }
}

// Appends little-endian, the byte order of every field written here.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Writes the whole archive into an open stream positioned at 0.
Result<void> write_archive(const MpqWriter& writer, std::ofstream& out) {
    // One entry per name as the hash sees it: a later file takes the earlier one's place.
    std::vector<MpqWriterFile> files;
    // Maps each normalised name to its index in files: a repeat keeps the first entry's place and
    // name but takes the later path.
    std::unordered_map<std::string, std::size_t> by_name;
    for (const auto& f : writer.files) {
        std::string key;
        for (char c : f.archive_name) key.push_back(static_cast<char>(normalised(c)));
        auto [it, added] = by_name.try_emplace(std::move(key), files.size());
        if (added) files.push_back(f);
        else files[it->second].path = f.path;
    }

    std::string listfile;
    // The listfile lists each kept name once, CRLF-terminated, and names itself last.
    for (const auto& f : files) listfile += f.archive_name + "\r\n";
    listfile += std::string(kListfile) + "\r\n";

    std::string header_space(kHeaderSize, '\0');
    // Room for the header, so that the packed data starts at offset 32.
    out.write(header_space.data(), kHeaderSize);
    std::vector<PackSource> sources;
    std::vector<std::string> names;
    for (const auto& f : files) {
        sources.push_back(PackSource{f.path, {}});
        names.push_back(f.archive_name);
    }
    // The listfile is packed from memory as the last source, so its block index is files.size();
    // names stays parallel to sources, so each block index matches its name.
    sources.push_back(PackSource{{}, std::move(listfile)});
    names.emplace_back(kListfile);
    const unsigned workers = writer.workers ? writer.workers : util::default_worker_count();
    auto packed = write_packed_files(out, kHeaderSize, sources, workers);
    QRO_TRY(packed);
    const std::vector<PackedBlock>& blocks = *packed;
    // The tables go right after the furthest byte written by any block.
    std::uint64_t position = kHeaderSize;
    for (const auto& b : blocks)
        position = std::max<std::uint64_t>(position, std::uint64_t{b.position} + b.packed_size);

    // blocks includes the listfile, and the table has at least twice as many slots as blocks, so
    // probing always finds a free slot.
    const std::uint32_t hash_size = mpq_hash_table_size(blocks.size());
    std::vector<std::uint32_t> hash_table(std::size_t{hash_size} * 4, 0xFFFFFFFF);
    for (std::uint32_t block = 0; block < blocks.size(); ++block) {
        // Linear probing from the type-0 hash, wrapping by the mask, the same walk a reader
        // follows; 0xFFFFFFFF in the block-index word marks a free slot.
        std::uint32_t slot = mpq_hash_string(names[block], 0) & (hash_size - 1);
        while (hash_table[slot * 4 + 3] != 0xFFFFFFFF) slot = (slot + 1) & (hash_size - 1);
        hash_table[slot * 4 + 0] = mpq_hash_string(names[block], 1);
        hash_table[slot * 4 + 1] = mpq_hash_string(names[block], 2);
        hash_table[slot * 4 + 2] = 0;  // neutral locale, platform 0
        hash_table[slot * 4 + 3] = block;
    }
    std::vector<std::uint32_t> block_table;
    for (const auto& b : blocks)
        block_table.insert(block_table.end(), {b.position, b.packed_size, b.size, kFileExists | kFileCompress});
    // Each table's key is the type-3 hash of its fixed name, which mpq_decrypt expects.
    encrypt(hash_table, mpq_hash_string("(hash table)", 3));
    encrypt(block_table, mpq_hash_string("(block table)", 3));

    const std::uint64_t hash_position = position;
    const std::uint64_t block_position = hash_position + hash_table.size() * 4;
    const std::uint64_t archive_size = block_position + block_table.size() * 4;
    // The header stores the size and positions in 32 bits.
    if (archive_size > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(std::string("archive de plus de 4 Gio"));
    std::string tables;
    for (auto w : hash_table) put32(tables, w);
    for (auto w : block_table) put32(tables, w);
    out.write(tables.data(), static_cast<std::streamsize>(tables.size()));

    std::string header = "MPQ\x1A";
    put32(header, kHeaderSize);
    put32(header, static_cast<std::uint32_t>(archive_size));
    put16(header, 0);  // format version 1
    put16(header, kSectorShift);
    put32(header, static_cast<std::uint32_t>(hash_position));
    put32(header, static_cast<std::uint32_t>(block_position));
    put32(header, hash_size);
    put32(header, static_cast<std::uint32_t>(blocks.size()));
    // The archive began at stream position 0, so seeking there overwrites the reserved header.
    out.seekp(0);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Stream failure flags persist, so this one test also covers the earlier writes.
    if (!out) return std::unexpected(platform::errno_text(errno));
    return {};
}

}  // namespace

// Row hash_type of the crypt table mixes each normalised character into two seeds; only seed1 is
// returned.
std::uint32_t mpq_hash_string(std::string_view text, std::uint32_t hash_type) {
    std::uint32_t seed1 = 0x7FED7FED;
    std::uint32_t seed2 = 0xEEEEEEEE;
    for (char c : text) {
        const std::uint32_t ch = normalised(c);
        seed1 = kCryptTable[hash_type * 0x100 + ch] ^ (seed1 + seed2);
        seed2 = ch + seed1 + seed2 + (seed2 << 5) + 3;
    }
    return seed1;
}

void mpq_decrypt(std::span<std::uint32_t> words, std::uint32_t key) {
    std::uint32_t seed = 0xEEEEEEEE;
    for (auto& w : words) {
        seed += kCryptTable[0x400 + (key & 0xFF)];
        w ^= key + seed;
        key = ((~key << 0x15) + 0x11111111) | (key >> 0x0B);
        seed = w + seed + (seed << 5) + 3;
    }
}

// Doubling from 16: 0 or 8 entries give 16, and 10 entries give 32, since 16 is less than 20.
std::uint32_t mpq_hash_table_size(std::size_t entries) {
    std::uint32_t size = 16;
    while (size < 2 * entries) size *= 2;
    return size;
}

// Only separators change here; case is kept and folded later, when write_archive merges and hashes
// the names.
void add_mpq_file(MpqWriter& writer, fs::path path, std::string_view archive_name) {
    std::string name(archive_name);
    std::replace(name.begin(), name.end(), '/', '\\');
    writer.files.push_back(MpqWriterFile{std::move(path), std::move(name)});
}

Result<void> write_mpq_archive(const MpqWriter& writer, const fs::path& target) {
    auto pending = platform::PendingFile::create(target);
    QRO_TRY(pending, platform::path_text(target));
    std::ofstream out(pending->path(), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return std::unexpected(
            fmt::format("{} : {}", platform::path_text(pending->path()), platform::errno_text(errno)));
    auto result = write_archive(writer, out);
    // Closing flushes the buffer, so a failure that shows only at close still fails the write.
    out.close();
    if (result && !out) result = std::unexpected(platform::errno_text(errno));
    if (!result) return result;
    // Reached only when writing and closing both succeeded.
    QRO_TRY(pending->commit(), platform::path_text(target));
    return {};
}

}  // namespace qro::mpq
