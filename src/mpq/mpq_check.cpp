// Re-opening a finished archive with a reader of its own: the header, both
// tables, and every sector of the "(listfile)" inflated. Each table and sector
// is checked against the file's size before it is read, so that a damaged
// archive costs no more than its size.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "mpq/mpq_build.h"
#include "mpq/mpq_writer.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace qro::mpq {
// Named apart from the writer's constants, which a unity batch puts beside these.
namespace reading {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kFreeSlot = 0xFFFFFFFF;
constexpr std::uint32_t kDeletedSlot = 0xFFFFFFFE;
constexpr std::uint32_t kFileExists = 0x80000000;
constexpr std::uint32_t kFileCompress = 0x00000200;
// Imploded, encrypted, single unit, sector checksums: never written here.
constexpr std::uint32_t kFileUnread = 0x00000100 | 0x00010000 | 0x01000000 | 0x04000000;
constexpr std::uint8_t kZlib = 0x02;

const std::string kNotMpq = "format MPQ non reconnu";
const std::string kDamaged = "archive endommagée";

std::uint32_t get32(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

struct Block {
    std::uint32_t position = 0, packed_size = 0, size = 0, flags = 0;
};

class Reader {
public:
    explicit Reader(platform::ReadOnlyFile file) : file_(std::move(file)) {}
    std::uint64_t size() const { return file_.size(); }

    // Exactly `count` bytes at `offset`, which the caller checked lie in the file.
    Result<void> read(std::uint64_t offset, void* buffer, std::size_t count) {
        auto* out = static_cast<unsigned char*>(buffer);
        while (count > 0) {
            auto got = file_.read_at(offset, out, count);
            QRO_TRY(got);
            if (*got == 0) return std::unexpected(kDamaged);
            offset += *got;
            out += *got;
            count -= *got;
        }
        return {};
    }

    Result<std::vector<std::uint32_t>> table(std::uint64_t offset, std::uint64_t words, std::string_view key) {
        if (offset > size() || words > (size() - offset) / 4) return std::unexpected(kDamaged);
        std::vector<unsigned char> bytes(words * 4);
        QRO_TRY(read(offset, bytes.data(), bytes.size()));
        std::vector<std::uint32_t> table(words);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = get32(bytes.data() + 4 * i);
        mpq_decrypt(table, mpq_hash_string(key, 3));
        return table;
    }

private:
    platform::ReadOnlyFile file_;
};

// Inflates every sector of the file, so that a damaged one is seen.
Result<void> read_file_sectors(Reader& reader, const Block& block, std::uint32_t sector_size) {
    if ((block.flags & kFileUnread) != 0) return std::unexpected(kDamaged);
    if ((block.flags & kFileCompress) == 0) return {};  // stored whole: its extent was checked
    const std::uint64_t sectors = (std::uint64_t{block.size} + sector_size - 1) / sector_size;
    if ((sectors + 1) * 4 > block.packed_size) return std::unexpected(kDamaged);
    std::vector<unsigned char> raw_offsets((sectors + 1) * 4);
    QRO_TRY(reader.read(block.position, raw_offsets.data(), raw_offsets.size()));
    std::vector<unsigned char> packed, sector(sector_size);
    for (std::uint64_t i = 0; i < sectors; ++i) {
        const std::uint32_t from = get32(&raw_offsets[4 * i]), to = get32(&raw_offsets[4 * (i + 1)]);
        const std::uint32_t expected =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(sector_size, block.size - i * sector_size));
        if (from > to || to > block.packed_size || to - from == 0 || to - from > expected)
            return std::unexpected(kDamaged);
        if (to - from == expected) continue;  // stored as it is
        packed.resize(to - from);
        QRO_TRY(reader.read(std::uint64_t{block.position} + from, packed.data(), packed.size()));
        uLongf out_size = expected;
        if (packed[0] != kZlib ||
            uncompress(sector.data(), &out_size, packed.data() + 1, static_cast<uLong>(packed.size() - 1)) != Z_OK ||
            out_size != expected)
            return std::unexpected(kDamaged);
    }
    return {};
}

// The errors of the header and tables start with "ouverture : ", those of the listing with "liste : ".
Result<MpqSummary> check(Reader& reader) {
    unsigned char header[kHeaderSize];
    const auto opening = [](const std::string& error) { return std::unexpected("ouverture : " + error); };
    if (reader.size() < kHeaderSize) return opening(kNotMpq);
    if (auto read = reader.read(0, header, sizeof header); !read) return opening(read.error());
    if (std::memcmp(header, "MPQ\x1A", 4) != 0 || get32(header + 4) < kHeaderSize) return opening(kNotMpq);
    const std::uint32_t sector_shift = header[14] | header[15] << 8;
    if (sector_shift > 20) return opening(kDamaged);
    const std::uint32_t sector_size = 512u << sector_shift;
    const std::uint32_t hash_size = get32(header + 24), block_count = get32(header + 28);
    if (hash_size == 0 || (hash_size & (hash_size - 1)) != 0) return opening(kDamaged);
    auto hashes = reader.table(get32(header + 16), std::uint64_t{hash_size} * 4, "(hash table)");
    if (!hashes) return opening(hashes.error());
    auto raw_blocks = reader.table(get32(header + 20), std::uint64_t{block_count} * 4, "(block table)");
    if (!raw_blocks) return opening(raw_blocks.error());
    std::vector<Block> blocks(block_count);
    for (std::uint32_t i = 0; i < block_count; ++i) {
        Block& b = blocks[i];
        b = {(*raw_blocks)[4 * i], (*raw_blocks)[4 * i + 1], (*raw_blocks)[4 * i + 2], (*raw_blocks)[4 * i + 3]};
        if ((b.flags & kFileExists) != 0 && std::uint64_t{b.position} + b.packed_size > reader.size())
            return opening(kDamaged);
    }

    MpqSummary summary;
    for (std::uint32_t slot = 0; slot < hash_size; ++slot) {
        const std::uint32_t index = (*hashes)[4 * slot + 3];
        if (index == kFreeSlot || index == kDeletedSlot) continue;
        if (index >= block_count) return opening(kDamaged);
        if ((blocks[index].flags & kFileExists) != 0) ++summary.files;
    }
    // The listing: "(listfile)", looked up as the client looks a name up.
    const std::uint32_t check1 = mpq_hash_string("(listfile)", 1), check2 = mpq_hash_string("(listfile)", 2);
    for (std::uint32_t n = 0, slot = mpq_hash_string("(listfile)", 0) & (hash_size - 1); n < hash_size;
         ++n, slot = (slot + 1) & (hash_size - 1)) {
        const std::uint32_t* entry = &(*hashes)[4 * slot];
        if (entry[3] == kFreeSlot) break;
        if (entry[3] == kDeletedSlot || entry[0] != check1 || entry[1] != check2) continue;
        QRO_TRY(read_file_sectors(reader, blocks[entry[3]], sector_size), "liste");
        break;
    }
    summary.bytes = reader.size();
    return summary;
}

}  // namespace reading

Result<MpqSummary> check_mpq_archive(const fs::path& archive) {
    auto file = platform::ReadOnlyFile::open(archive);
    QRO_TRY(file, "ouverture");
    reading::Reader reader(std::move(*file));
    return reading::check(reader);
}

}  // namespace qro::mpq
