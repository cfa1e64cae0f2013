/*
 * Reads an archive whole, finds its end-of-central-directory record, and walks the central
 * directory from its recorded offset, following each central header to its local header. Every
 * field is read little-endian through le, which throws when a read would pass the end, so a
 * truncated archive throws instead of reading past the buffer.
 */
#include "support/zip_headers.h"

#include <stdexcept>

#include "support/scratch.h"

namespace qro::test {
namespace {

// Assembles `bytes` bytes from `at`, the last one highest: bytes 0x34 0x12 with 2 give 0x1234.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    if (at + static_cast<std::size_t>(bytes) > b.size()) throw std::runtime_error("zip header out of range");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

std::vector<ZipHeaders> read_zip_headers(const std::filesystem::path& archive) {
    const std::string b = read_file(archive);
    // rfind takes the last signature, so the record at the archive's end wins over the same bytes
    // found earlier inside entry data.
    std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
    // Offset 10 holds the total entry count, offset 16 the central directory's start.
    const std::uint32_t count = le(b, eocd + 10, 2);
    std::size_t at = le(b, eocd + 16, 4);
    std::vector<ZipHeaders> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (le(b, at, 4) != 0x02014b50) throw std::runtime_error("bad central header");
        ZipHeaders h;
        h.made_by = static_cast<std::uint16_t>(le(b, at + 4, 2));
        h.flags = static_cast<std::uint16_t>(le(b, at + 8, 2));
        h.method = static_cast<std::uint16_t>(le(b, at + 10, 2));
        h.dos_time = static_cast<std::uint16_t>(le(b, at + 12, 2));
        h.dos_date = static_cast<std::uint16_t>(le(b, at + 14, 2));
        const std::uint32_t name_len = le(b, at + 28, 2), extra_len = le(b, at + 30, 2),
                            comment_len = le(b, at + 32, 2);
        h.external_attributes = le(b, at + 38, 4);
        const std::size_t local = le(b, at + 42, 4);
        h.name = b.substr(at + 46, name_len);
        // The next central header follows this one's variable name, extra and comment fields.
        at += 46 + name_len + extra_len + comment_len;

        if (le(b, local, 4) != 0x04034b50) throw std::runtime_error("bad local header");
        h.local_version_needed = static_cast<std::uint16_t>(le(b, local + 4, 2));
        h.local_method = static_cast<std::uint16_t>(le(b, local + 8, 2));
        h.local_dos_time = static_cast<std::uint16_t>(le(b, local + 10, 2));
        h.local_dos_date = static_cast<std::uint16_t>(le(b, local + 12, 2));
        const std::size_t local_name = le(b, local + 26, 2), local_extra = le(b, local + 28, 2);
        // Walks the local extra fields as id and size pairs, each followed by its data; id 1 with
        // at least 16 bytes holds both 8-byte sizes.
        for (std::size_t x = local + 30 + local_name; x + 4 <= local + 30 + local_name + local_extra;) {
            const std::uint32_t id = le(b, x, 2), size = le(b, x + 2, 2);
            if (id == 0x0001 && size >= 16) h.local_zip64_sizes = true;
            x += 4 + size;
        }
        entries.push_back(std::move(h));
    }
    return entries;
}

}  // namespace qro::test
