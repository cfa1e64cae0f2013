/*
 * Reads the file version of a Windows executable. It uses the system's version API when
 * platform::SystemVersionInfo is available, and otherwise parses the PE image itself. The parser
 * follows the MZ header to the PE headers, builds the section table to map relative virtual
 * addresses to file offsets, and descends the resource tree (type, then name, then first language)
 * to copy out the VS_VERSIONINFO block. query_version_value walks the nested blocks of that copy
 * by backslash-separated keys. file_version_from prefers the FileVersion string of the first
 * translation and falls back to the fixed file info. Each offset taken from the file is
 * bounds-checked before it is read or allocated for.
 */
#include "client/version_resource.h"

#include <string>

#include "platform/files.h"
#include "platform/version_info.h"

namespace qro::client {
namespace {

// These are the resource type id of version resources and the numeric name the version block is
// stored under.
constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kVersionInfoName = 1;

// Random access to the image, every read checked against the file's size.
class ImageFile {
public:
    // A file that fails to open leaves file_ empty. holds then sees a size of 0, so every read of
    // one byte or more fails.
    explicit ImageFile(const std::filesystem::path& path) {
        if (auto opened = platform::ReadOnlyFile::open(path)) file_.emplace(std::move(*opened));
    }

    // Whether `count` bytes at `offset` lie in the file: what a size read from the
    // image must pass before anything is allocated for it.
    bool holds(std::uint64_t offset, std::uint64_t count) const {
        const std::uint64_t size = file_ ? file_->size() : 0;
        // This is written as count <= size − offset so that offset + count cannot overflow. For
        // example, with size 100, offset 90 and count 20: 20 > 10, so it is refused.
        return offset <= size && count <= size - offset;
    }
    bool read(std::uint64_t offset, void* out, std::uint64_t count) {
        if (!holds(offset, count)) return false;
        auto* bytes = static_cast<char*>(out);
        for (std::uint64_t done = 0; done < count;) {
            auto n = file_->read_at(offset + done, bytes + done, static_cast<std::size_t>(count - done));
            // A read that returns 0 bytes would never advance the loop, so it counts as a failure.
            if (!n || *n == 0) return false;
            done += *n;
        }
        return true;
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) {
        std::uint8_t b[2];
        if (!read(offset, b, 2)) return std::nullopt;
        // PE fields are little-endian: the low byte comes first.
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) {
        std::uint8_t b[4];
        if (!read(offset, b, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }

private:
    std::optional<platform::ReadOnlyFile> file_;
};

// These are the VirtualAddress, SizeOfRawData and PointerToRawData fields of a 40-byte section
// header.
struct Section {
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
};

// File offset of `count` bytes at a relative virtual address, when they all lie
// in one section's data in the file.
std::optional<std::uint64_t> file_offset(const std::vector<Section>& sections, std::uint64_t rva, std::uint64_t count) {
    for (const auto& s : sections) {
        if (rva < s.virtual_address) continue;
        const std::uint64_t into = rva - s.virtual_address;
        // Only bytes present in the file's raw data count. For example, with VA 0x1000 and raw
        // size 0x200, rva 0x11F0 with count 16 gives into = 0x1F0, and 16 > 0x10, so that section
        // is skipped.
        if (into >= s.raw_size || count > s.raw_size - into) continue;
        return std::uint64_t{s.raw_offset} + into;
    }
    return std::nullopt;
}

struct ResourceDirEntry {
    std::uint32_t name;
    std::uint32_t target;
};

// The entries of the resource directory at `dir` (relative to the resource root).
std::optional<std::vector<ResourceDirEntry>> read_directory(ImageFile& file, const std::vector<Section>& sections,
                                                            std::uint64_t root_rva, std::uint32_t dir) {
    // The directory header is 16 bytes. Its named-entry and id-entry counts sit at +12 and +14,
    // and the 8-byte entries follow it.
    auto at = file_offset(sections, root_rva + dir, 16);
    if (!at) return std::nullopt;
    auto named = file.u16(*at + 12), ids = file.u16(*at + 14);
    if (!named || !ids) return std::nullopt;
    // The sum is taken in 64 bits. It is at most 131070 entries, checked against the file before
    // reserve allocates.
    const std::uint64_t count = std::uint64_t{*named} + *ids;
    auto entries_at = file_offset(sections, root_rva + dir + 16, count * 8);
    if (!entries_at || !file.holds(*entries_at, count * 8)) return std::nullopt;
    std::vector<ResourceDirEntry> out;
    out.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto name = file.u32(*entries_at + i * 8), target = file.u32(*entries_at + i * 8 + 4);
        if (!name || !target) return std::nullopt;
        out.push_back({*name, *target});
    }
    return out;
}

constexpr std::uint32_t kHighBit = 0x80000000u;

// The sub-directory that the entry of the given numeric name leads to.
std::optional<std::uint32_t> subdirectory_by_id(const std::vector<ResourceDirEntry>& entries, std::uint32_t id) {
    for (const auto& e : entries) {
        // A set high bit in the target marks a sub-directory. A string-named entry has its high
        // bit in the name, so it never equals a small numeric id.
        if (e.name == id && (e.target & kHighBit)) return e.target & ~kHighBit;
    }
    return std::nullopt;
}

// --- VS_VERSIONINFO blocks ---------------------------------------------------

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Rounds up to a multiple of 4. For example, 7 becomes 8 and 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Every field is a byte offset into the whole version block, not into the parent.
struct Block {
    std::size_t begin = 0, end = 0;  // the whole block, children included
    std::size_t key_begin = 0, key_units = 0;
    std::size_t value_begin = 0;
    std::uint16_t value_length = 0;
    bool text = false;
    std::size_t children_begin = 0;
};

// The block starting at `at` that must end by `limit`.
std::optional<Block> parse_block(std::span<const std::uint8_t> data, std::size_t at, std::size_t limit) {
    // At least the 6-byte header must lie within the limit: wLength, wValueLength, wType.
    if (limit > data.size() || at > limit || limit - at < 6) return std::nullopt;
    Block b;
    const std::size_t length = le16(data, at);
    // A child whose length runs past its parent's end is refused, so nested blocks never overrun.
    if (length < 6 || length > limit - at) return std::nullopt;
    b.begin = at;
    b.end = at + length;
    b.value_length = le16(data, at + 2);
    // Type 1 marks a text value, whose length counts 16-bit units rather than bytes.
    b.text = le16(data, at + 4) == 1;
    b.key_begin = at + 6;
    std::size_t p = b.key_begin;
    while (true) {
        // The key is a NUL-terminated UTF-16 string that must end inside the block.
        if (b.end - p < 2) return std::nullopt;  // the key runs past the block
        if (le16(data, p) == 0) break;
        p += 2;
    }
    b.key_units = (p - b.key_begin) / 2;
    // The value starts at the first 4-byte boundary after the key's terminating NUL.
    b.value_begin = align4(p + 2);
    // For example, a text value of length 5 takes 10 bytes.
    const std::size_t value_bytes = b.text ? std::size_t{b.value_length} * 2 : b.value_length;
    // A zero-length value skips the bounds check. Its value_begin may then lie past end, which
    // only leaves find_child with no children to visit.
    if (value_bytes > 0 && (b.value_begin > b.end || value_bytes > b.end - b.value_begin)) return std::nullopt;
    b.children_begin = align4(b.value_begin + value_bytes);
    return b;
}

// Only ASCII letters are folded, which is enough for keys such as StringFileInfo.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool key_equals(std::span<const std::uint8_t> data, const Block& b, std::string_view wanted) {
    if (b.key_units != wanted.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const char16_t have = le16(data, b.key_begin + 2 * i);
        // Each wanted byte is widened as unsigned, so a byte of 0x80 or more is not sign-extended.
        const char16_t want = static_cast<unsigned char>(wanted[i]);
        if (fold(have) != fold(want)) return false;
    }
    return true;
}

std::optional<Block> find_child(std::span<const std::uint8_t> data, const Block& parent, std::string_view key) {
    std::size_t at = parent.children_begin;
    // Siblings start on 4-byte boundaries. A malformed child ends the search with nothing rather
    // than being skipped over.
    while (at < parent.end) {
        auto child = parse_block(data, at, parent.end);
        if (!child) return std::nullopt;
        if (key_equals(data, *child, key)) return child;
        at = align4(child->end);
    }
    return std::nullopt;
}

// UTF-16 units to UTF-8; a unit that is not part of a valid pair becomes U+FFFD.
std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, std::size_t units) {
    std::string out;
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = le16(bytes, 2 * i);
        // A high surrogate pairs only with a following low one. For example, D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = le16(bytes, 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate of either kind becomes U+FFFD.
        put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

// The decimal runs of the text that fit in 16 bits, in order.
std::vector<std::uint16_t> numbers_in(std::string_view text) {
    std::vector<std::uint16_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint32_t value = 0;
        bool fits = true;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (fits) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            // An overlong run is still consumed to its end but is not kept. For example, "1, 2,
            // 70000, 3" gives 1, 2, 3.
            if (value > 0xFFFF) fits = false;
        }
        if (fits) out.push_back(static_cast<std::uint16_t>(value));
    }
    return out;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

std::string hex4(std::uint16_t v) { return {hex_digit(v >> 12), hex_digit(v >> 8), hex_digit(v >> 4), hex_digit(v)}; }

}  // namespace

std::optional<std::vector<std::uint8_t>> read_version_resource(const std::filesystem::path& image) {
    ImageFile file(image);
    std::uint8_t magic[2];
    // The image must start with the MZ signature of the DOS header.
    if (!file.read(0, magic, 2) || magic[0] != 'M' || magic[1] != 'Z') return std::nullopt;
    // The offset of the PE signature is stored at 0x3C.
    auto pe = file.u32(0x3C);
    if (!pe) return std::nullopt;
    std::uint8_t signature[4];
    if (!file.read(*pe, signature, 4) || signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 ||
        signature[3] != 0)
        return std::nullopt;
    // The COFF header follows the 4-byte signature. The section count is at +2, the optional
    // header size at +16, and the optional header starts at +20.
    const std::uint64_t coff = std::uint64_t{*pe} + 4;
    auto section_count = file.u16(coff + 2);
    auto optional_size = file.u16(coff + 16);
    if (!section_count || !optional_size) return std::nullopt;
    const std::uint64_t optional_header = coff + 20;
    auto magic_word = file.u16(optional_header);
    if (!magic_word) return std::nullopt;
    std::uint64_t count_at, dirs_at;
    // These are the offsets of NumberOfRvaAndSizes and of the data directories in each optional
    // header format.
    if (*magic_word == 0x10B) count_at = 92, dirs_at = 96;         // PE32
    else if (*magic_word == 0x20B) count_at = 108, dirs_at = 112;  // PE32+
    else return std::nullopt;
    auto dir_count = file.u32(optional_header + count_at);
    // The resource table is the third data directory.
    if (!dir_count || *dir_count < 3 || dirs_at + 3 * 8 > *optional_size) return std::nullopt;
    auto resource_rva = file.u32(optional_header + dirs_at + 16);
    // A resource RVA of 0 means the image has no resources.
    if (!resource_rva || *resource_rva == 0) return std::nullopt;

    std::vector<Section> sections;
    // The section table follows the optional header, with 40 bytes per section.
    const std::uint64_t table = optional_header + *optional_size;
    if (!file.holds(table, std::uint64_t{*section_count} * 40)) return std::nullopt;
    sections.reserve(*section_count);
    for (std::uint64_t i = 0; i < *section_count; ++i) {
        auto va = file.u32(table + i * 40 + 12), raw_size = file.u32(table + i * 40 + 16),
             raw_offset = file.u32(table + i * 40 + 20);
        if (!va || !raw_size || !raw_offset) return std::nullopt;
        sections.push_back({*va, *raw_size, *raw_offset});
    }

    auto types = read_directory(file, sections, *resource_rva, 0);
    if (!types) return std::nullopt;
    auto names_dir = subdirectory_by_id(*types, kResourceTypeVersion);
    if (!names_dir) return std::nullopt;
    auto names = read_directory(file, sections, *resource_rva, *names_dir);
    if (!names) return std::nullopt;
    auto languages_dir = subdirectory_by_id(*names, kVersionInfoName);
    if (!languages_dir) return std::nullopt;
    auto languages = read_directory(file, sections, *resource_rva, *languages_dir);
    // The first language entry must lead to data, not to another directory.
    if (!languages || languages->empty() || (languages->front().target & kHighBit)) return std::nullopt;

    // The data entry's target is relative to the resource root. The RVA read from it is relative
    // to the image.
    auto entry = file_offset(sections, std::uint64_t{*resource_rva} + languages->front().target, 16);
    if (!entry) return std::nullopt;
    auto data_rva = file.u32(*entry), data_size = file.u32(*entry + 4);
    // An empty version block is treated as absent.
    if (!data_rva || !data_size || *data_size == 0) return std::nullopt;
    auto data_at = file_offset(sections, *data_rva, *data_size);
    if (!data_at || !file.holds(*data_at, *data_size)) return std::nullopt;
    std::vector<std::uint8_t> data(*data_size);
    if (!file.read(*data_at, data.data(), data.size())) return std::nullopt;
    return data;
}

// A path such as \StringFileInfo\040904b0\FileVersion is split on backslashes. Empty pieces are
// skipped, so "\" names the root block, whose value is the fixed file info.
std::optional<VersionValue> query_version_value(std::span<const std::uint8_t> block, std::string_view sub_block) {
    auto current = parse_block(block, 0, block.size());
    if (!current) return std::nullopt;
    while (!sub_block.empty()) {
        const auto separator = sub_block.find('\\');
        const std::string_view key = sub_block.substr(0, separator);
        sub_block = separator == std::string_view::npos ? std::string_view{} : sub_block.substr(separator + 1);
        if (key.empty()) continue;
        current = find_child(block, *current, key);
        if (!current) return std::nullopt;
    }
    const std::size_t bytes = current->text ? std::size_t{current->value_length} * 2 : current->value_length;
    VersionValue value;
    value.text = current->text;
    value.length = current->value_length;
    // parse_block has already checked that a non-empty value lies inside its block, so subspan
    // stays in range.
    value.bytes = bytes == 0 ? std::span<const std::uint8_t>{} : block.subspan(current->value_begin, bytes);
    return value;
}

std::optional<FileVersion> file_version_of(std::span<const std::uint8_t> block) {
    return file_version_from([&](std::string_view sub_block) { return query_version_value(block, sub_block); });
}

std::optional<FileVersion> read_file_version(const std::filesystem::path& image) {
    if (platform::SystemVersionInfo::available()) {
        const auto info = platform::SystemVersionInfo::read(image);
        if (!info) return std::nullopt;
        return file_version_from([&](std::string_view sub_block) -> std::optional<VersionValue> {
            auto value = info->query(sub_block);
            if (!value) return std::nullopt;
            // The system query reports no type, so only StringFileInfo paths are read as text.
            return VersionValue{value->bytes, value->length, sub_block.starts_with("\\StringFileInfo")};
        });
    }
    auto block = read_version_resource(image);
    if (!block) return std::nullopt;
    return file_version_of(*block);
}

std::optional<FileVersion> file_version_from(const VersionQuery& query) {
    auto translation = query("\\VarFileInfo\\Translation");
    if (translation && translation->bytes.size() >= 4) {
        // For example, translation bytes 09 04 B0 04 give 0x0409 and 0x04B0, so the key is
        // 040904b0. hex4 writes lowercase digits.
        const std::string name = "\\StringFileInfo\\" + hex4(le16(translation->bytes, 0)) +
                                 hex4(le16(translation->bytes, 2)) + "\\FileVersion";
        if (auto text = query(name)) {
            // A binary value has no unit count of its own: read its bytes as text.
            const std::size_t units = text->text ? text->length : text->bytes.size() / 2;
            auto numbers = numbers_in(utf16_to_utf8(text->bytes, units));
            // A string with fewer than four numbers falls through to the fixed info.
            if (numbers.size() >= 4) return FileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
        }
    }
    auto fixed = query("\\");
    // dwSignature, dwStrucVersion, dwFileVersionMS, dwFileVersionLS.
    if (!fixed || fixed->bytes.size() < 16) return std::nullopt;
    const std::uint32_t ms = le32(fixed->bytes, 8), ls = le32(fixed->bytes, 12);
    // The high word of each half comes first. For example, ms 0x00020004 and ls 0x00030005 give
    // 2.4.3.5.
    return FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                       static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

}  // namespace qro::client
