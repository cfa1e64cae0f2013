/*
 * Builds version resources and small Windows program images as raw little-endian bytes.
 * make_version_info turns a VersionInfoLayout into a VersionBlock tree, encode_version_block
 * serialises that tree recursively, and make_pe_image wraps the serialised bytes in one resource
 * section reached through a three-level resource directory. The offsets it returns let a test find
 * and alter the section or the version data inside the image bytes.
 */
#include "support/pe_image.h"

#include <cstdio>
#include <stdexcept>

namespace qro::test {
namespace {

// Appends the low 16 bits of v, low byte first; higher bits are dropped.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Overwrites two bytes already present at `at`; out must already reach at + 1, as operator[]
// checks no bounds.
void set16(std::string& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void set32(std::string& out, std::size_t at, std::uint32_t v) {
    set16(out, at, v & 0xFFFF);
    set16(out, at + 2, v >> 16);
}
// Pads with zero bytes to the next multiple of four; an aligned size gets nothing.
void pad4(std::string& out) {
    while (out.size() % 4) out += '\0';
}

VersionBlock block(std::string key, bool text, std::string value = {}, std::vector<VersionBlock> children = {}) {
    VersionBlock b;
    b.key = std::move(key);
    b.text = text;
    b.value = std::move(value);
    b.children = std::move(children);
    return b;
}

}  // namespace

// Each byte becomes one 16-bit unit equal to its unsigned value, e.g. "ab" gives 61 00 62 00, plus
// 00 00 when terminated.
std::string utf16le(std::string_view ascii, bool terminated) {
    std::string out;
    for (char c : ascii) put16(out, static_cast<unsigned char>(c));
    if (terminated) put16(out, 0);
    return out;
}

std::string encode_version_block(const VersionBlock& block) {
    std::string out;
    put16(out, 0);  // length, set at the end
    // Without an override a text value counts UTF-16 units: "2, 4, 3, 8606" with its terminator is
    // 28 bytes, giving 14; a binary value gives its byte count.
    std::uint16_t value_length = block.value_length.value_or(
        static_cast<std::uint16_t>(block.text ? block.value.size() / 2 : block.value.size()));
    put16(out, value_length);
    // Type field: 1 for text, 0 for binary.
    put16(out, block.text ? 1 : 0);
    out += utf16le(block.key, true);
    pad4(out);
    out += block.value;
    // Each child starts on a four-byte boundary; nothing pads after the last child, so the length
    // written excludes trailing padding.
    for (const auto& child : block.children) {
        pad4(out);
        out += encode_version_block(child);
    }
    // The length field has 16 bits; as each child is encoded by this same call, the check applies
    // at every level.
    if (out.size() > 0xFFFF) throw std::runtime_error("version block too large");
    set16(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

VersionBlock make_version_info(const VersionInfoLayout& layout) {
    VersionBlock root = block("VS_VERSION_INFO", false);
    const auto& v = layout.fixed_version;
    // Packs the four parts into two 32-bit words, the first part of each pair in the high half;
    // the default 2, 4, 3, 8606 gives 0x00020004 and 0x0003219E.
    const std::uint32_t ms = static_cast<std::uint32_t>(v[0]) << 16 | v[1];
    const std::uint32_t ls = static_cast<std::uint32_t>(v[2]) << 16 | v[3];
    // VS_FIXEDFILEINFO: signature, structure version, file and product versions,
    // flags mask, flags, OS, type, subtype, date.
    for (std::uint32_t field :
         {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls, 0u, 0u, layout.file_os, layout.file_type, 0u, 0u, 0u})
        put32(root.value, field);

    // The StringFileInfo branch exists only with a file_version string; it holds one table with a
    // single FileVersion entry.
    if (layout.file_version) {
        std::string key = layout.table_key;
        if (key.empty()) {
            char buf[9];
            // Eight lower-case hexadecimal digits, language then code page, plus the terminator in
            // buf's ninth byte; the defaults give "040c04b0".
            std::snprintf(buf, sizeof buf, "%04x%04x", layout.language, layout.code_page);
            key = buf;
        }
        VersionBlock table = block(key, true, {}, {block("FileVersion", true, utf16le(*layout.file_version, true))});
        root.children.push_back(block("StringFileInfo", true, {}, {table}));
    }
    if (layout.with_translation) {
        VersionBlock translation = block("Translation", false);
        // The given bytes replace the four-byte pair whole, so the value may have any length.
        if (layout.translation_bytes) {
            translation.value = *layout.translation_bytes;
        } else {
            put16(translation.value, layout.language);
            put16(translation.value, layout.code_page);
        }
        root.children.push_back(block("VarFileInfo", true, {}, {translation}));
    }
    return root;
}

PeImage make_pe_image(const std::optional<std::string>& version_resource, bool pe32_plus) {
    constexpr std::uint32_t kLfanew = 0x40, kFileAlign = 0x200, kSectionRva = 0x1000;
    const std::uint32_t optional_size = pe32_plus ? 240 : 224;

    // The resource section: type 16 -> name 1 -> language 0x040c -> data entry -> data.
    std::string rsrc;
    // Each directory is 16 header bytes plus one 8-byte entry, so the three directories sit at
    // 0x00, 0x18 and 0x30, the data entry at 0x48 and the data at 0x58; the high bit in a target
    // marks a subdirectory.
    if (version_resource) {
        auto directory = [&](std::uint32_t id, std::uint32_t target) {
            for (int i = 0; i < 3; ++i) put32(rsrc, 0);  // characteristics, stamp, versions
            put16(rsrc, 0);                              // named entries
            put16(rsrc, 1);                              // id entries
            put32(rsrc, id);
            put32(rsrc, target);
        };
        directory(16, 0x80000000u | 0x18);
        directory(1, 0x80000000u | 0x30);
        directory(0x040c, 0x48);
        // The data entry holds an RVA rather than a file offset: the section's 0x1000 plus 0x58.
        put32(rsrc, kSectionRva + 0x58);  // data entry: RVA, size, code page, reserved
        put32(rsrc, static_cast<std::uint32_t>(version_resource->size()));
        put32(rsrc, 0);
        put32(rsrc, 0);
        rsrc += *version_resource;
    }

    std::string out;
    out += "MZ";
    // The header before the PE signature is zero-padded to 0x40 bytes, and its field at 0x3C
    // points at the signature placed right after it.
    out.resize(kLfanew, '\0');
    set32(out, 0x3C, kLfanew);
    out += std::string("PE\0\0", 4);
    put16(out, pe32_plus ? 0x8664 : 0x014C);  // machine
    put16(out, rsrc.empty() ? 0 : 1);         // sections
    put32(out, 0);                            // time stamp
    put32(out, 0);                            // symbol table
    put32(out, 0);                            // symbols
    put16(out, optional_size);
    put16(out, pe32_plus ? 0x0022 : 0x0102);  // characteristics
    const std::size_t optional_header = out.size();
    // The optional header is zero-filled; only the magic, the two alignments, the directory count
    // and the resource directory are then set.
    out.resize(optional_header + optional_size, '\0');
    set16(out, optional_header, pe32_plus ? 0x20B : 0x10B);
    set32(out, optional_header + 32, kSectionRva);  // section alignment
    set32(out, optional_header + 36, kFileAlign);   // file alignment
    // The data directories start 96 bytes into the optional header, or 112 for PE32+; the
    // directory count is the four bytes just before them.
    const std::size_t dirs = optional_header + (pe32_plus ? 112 : 96);
    set32(out, dirs - 4, 16);  // number of data directories
    if (!rsrc.empty()) {
        // Entry 2 of the 8-byte data directories, at byte 16, locates the resource table at the
        // section's RVA with rsrc's size.
        set32(out, dirs + 16, kSectionRva);
        set32(out, dirs + 20, static_cast<std::uint32_t>(rsrc.size()));
    }
    // Rounds the section up to the file alignment, e.g. 300 bytes of rsrc give 0x200 and none
    // gives 0.
    const std::uint32_t raw_size = static_cast<std::uint32_t>((rsrc.size() + kFileAlign - 1) / kFileAlign * kFileAlign);
    if (!rsrc.empty()) {
        std::string header(".rsrc\0\0\0", 8);
        put32(header, static_cast<std::uint32_t>(rsrc.size()));  // virtual size
        put32(header, kSectionRva);
        put32(header, raw_size);
        put32(header, kFileAlign);  // raw data offset
        header.append(12, '\0');
        put32(header, 0x40000040u);  // initialised, readable data
        out += header;
    }
    // Headers end at 0x200, the section's raw data offset; they take at most 368 bytes (0x40 + 4 +
    // 20 + 240 + 40), so this only pads.
    out.resize(kFileAlign, '\0');
    PeImage image;
    image.resource_section = out.size();
    // 0x58 into the section, matching the data entry's RVA offset.
    image.version_data = out.size() + 0x58;
    out += rsrc;
    out.resize(kFileAlign + raw_size, '\0');
    image.bytes = std::move(out);
    return image;
}

}  // namespace qro::test
