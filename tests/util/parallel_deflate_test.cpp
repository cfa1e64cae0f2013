// Deflate on several workers: one stream that zlib, minizip and unzip read back,
// the same bytes whatever the number of workers; and the reusable SHA-256.

#include <gtest/gtest.h>

#include <random>

#include <zlib.h>

#include "support/scratch.h"
#include "util/files.h"
#include "util/parallel_deflate.h"
#include "util/sha256.h"
#ifndef _WIN32
#include "util/zip_reader.h"
#include "util/zip_writer.h"
#endif

namespace fs = std::filesystem;
using namespace qro;
using util::ParallelDeflate;

namespace {

// Output of one deflate run: the raw deflate bytes gathered from the sink, and the CRC-32 that the
// deflater reports for the uncompressed input.
struct Deflated {
    std::string bytes;
    std::uint32_t crc = 0;
};

// Writes the input in uneven pieces, as a file read would.
Deflated deflate_on(unsigned workers, std::string_view input, int level = Z_DEFAULT_COMPRESSION) {
    // The pool lives only for this call, so every run starts with fresh workers and no leftover
    // state; the worker count is the only thing that changes between runs.
    util::WorkerPool pool(workers);
    Deflated out;
    // The sink appends each compressed piece in the order the deflater hands it over, so
    // `out.bytes` ends up as one continuous stream; returning an empty expected tells the deflater
    // the write worked.
    ParallelDeflate deflate(pool, level, [&](std::string_view d) -> std::expected<void, std::string> {
        out.bytes.append(d);
        return {};
    });
    // Piece sizes follow step = step*7 % 300001 + 1: 1, 8, 57, 400, 2801, 19608, …, so they stay
    // between 1 and 300001 bytes and seldom line up with a block boundary.
    std::size_t step = 1;
    while (!input.empty()) {
        const auto n = std::min(input.size(), step);
        EXPECT_TRUE(deflate.write(input.substr(0, n)));
        input.remove_prefix(n);
        step = step * 7 % 300001 + 1;
    }
    // `finish` must come after the last `write`; the inflate check below requires the final block,
    // so the stream is complete only after this call.
    EXPECT_TRUE(deflate.finish());
    // The CRC is read after `finish`, once all input has been taken in.
    out.crc = deflate.crc32();
    return out;
}

// Inflates a raw deflate stream; the negative window bits tell zlib to expect no zlib header or
// trailer, matching what a zip entry stores.
std::string inflate_raw(const std::string& deflated) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    // The loop runs while inflate returns Z_OK, refilling the 64 KiB buffer each time; any other
    // code, Z_STREAM_END included, ends it, and the code is checked just below.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "the stream must end with its final block";
    // Leftover input would mean bytes after the final block, which a zip reader taking the entry
    // at its compressed size would not expect.
    EXPECT_EQ(z.avail_in, 0u) << "nothing may follow the final block";
    inflateEnd(&z);
    return out;
}

// Text with long-distance repeats (which the window carried across blocks
// finds) and a stretch of noise.
std::string sample(std::size_t size) {
    // A fixed seed makes the sample the same on every run, so the compressed bytes can be compared
    // across worker counts.
    std::mt19937 random(3);
    std::string s;
    while (s.size() < size) {
        // About one iteration in 50 appends 2000 random bytes, which compress poorly; the other
        // iterations append repetitive SQL text.
        if (random() % 50 == 0) {
            for (int i = 0; i < 2000; ++i) s.push_back(static_cast<char>(random()));
        } else {
            s += "INSERT INTO `item_instance` VALUES (" + std::to_string(random() % 100000) + ",'1073741824 3 0'),";
        }
    }
    // The loop can overshoot by up to one chunk, so the text is cut to the exact size asked for.
    s.resize(size);
    return s;
}

// One-shot zlib CRC-32 starting from 0, used as the reference for the CRC that the deflater
// computes as the input streams in.
std::uint32_t crc_of(std::string_view s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

}  // namespace

// Covers the empty input, a single byte, and sizes just under, at and just over one and two
// blocks, plus a long uneven tail, on 3 workers.
TEST(ParallelDeflate, InflatesBackAtEveryBlockBoundary) {
    constexpr std::size_t B = ParallelDeflate::kBlockSize;
    const std::string input = sample(5 * B + 12345);
    // Every size takes a prefix of one sample, so a failure names its size through SCOPED_TRACE.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, B - 1, B, B + 1, 2 * B, 5 * B + 12345}) {
        SCOPED_TRACE(size);
        const std::string_view part = std::string_view(input).substr(0, size);
        const auto d = deflate_on(3, part);
        EXPECT_EQ(inflate_raw(d.bytes), part);
        EXPECT_EQ(d.crc, crc_of(part));
    }
}

// Output must be byte-for-byte identical on 1, 2 and 7 workers, so the block split and its
// compression cannot depend on which worker ran a block.
TEST(ParallelDeflate, SameBytesWhateverTheWorkersAndAsSmallAsOneStream) {
    const std::string input = sample(3'000'000);
    const auto one = deflate_on(1, input);
    EXPECT_EQ(deflate_on(2, input).bytes, one.bytes);
    EXPECT_EQ(deflate_on(7, input).bytes, one.bytes);
    // The window carried across blocks keeps it within a percent of one zlib stream.
    uLongf single = compressBound(static_cast<uLong>(input.size()));
    // compressBound gives a buffer large enough for any result; compress2 then lowers `single` to
    // the real size of the zlib stream.
    std::string whole(single, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(whole.data()), &single, reinterpret_cast<const Bytef*>(input.data()),
                        static_cast<uLong>(input.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    // The comparison is against a zlib-wrapped stream, so its header and trailer count slightly in
    // the multi-worker output's favour; the margin is 1%.
    EXPECT_LT(static_cast<double>(one.bytes.size()), 1.01 * static_cast<double>(single));
}

#ifndef _WIN32  // minizip and unzip are the build machine's
// A pre-compressed entry is placed between two ordinary entries to check that the archive stays
// consistent on both sides of it.
TEST(ParallelDeflate, ZipEntryWrittenFromItReadsBackWithMinizipAndUnzip) {
    test::ScratchDir dir;
    const std::string input = sample(1'000'000);
    const auto d = deflate_on(4, input);
    {
        auto zip = util::ZipWriter::create(dir / "a.zip");
        ASSERT_TRUE(zip);
        ASSERT_TRUE(zip->start_entry("petit.txt", {.large_file = true}));
        ASSERT_TRUE(zip->write("avant"));
        // The deflated entry takes the compressed bytes as they are; its uncompressed size and CRC
        // come only later, at `end_deflated_entry`.
        ASSERT_TRUE(zip->start_deflated_entry("tbccharacters.sql", {.large_file = true}));
        ASSERT_TRUE(zip->write(d.bytes));
        // Another entry may not start before this one has its size and CRC.
        EXPECT_FALSE(zip->start_entry("x", {}));
        // Size and CRC must be given here because they depend on the whole input, which the writer
        // never saw.
        ASSERT_TRUE(zip->end_deflated_entry(input.size(), d.crc));
        ASSERT_TRUE(zip->start_entry("backup.json", {.large_file = true}));
        ASSERT_TRUE(zip->write("{}"));
        ASSERT_TRUE(zip->finish());
    }
    auto reader = util::ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->entries().size(), 3u);
    EXPECT_EQ(reader->entries()[1].name, "tbccharacters.sql");
    EXPECT_EQ(reader->entries()[1].size, input.size());
    EXPECT_EQ(reader->read(1).value_or(""), input);
    EXPECT_EQ(reader->read(2).value_or(""), "{}");
    // Checks the archive with the system `unzip` in test mode and looks for its success text in
    // the combined output.
    EXPECT_NE(test::shell_output("unzip -tq " + (dir / "a.zip").string() + " 2>&1").find("No errors"),
              std::string::npos);
}
#endif

// One hasher is reused for every file, so leftover buffer or digest state from one file would show
// up as a wrong digest for the next.
TEST(Sha256, HasherKeepsItsBufferAcrossFilesAndMatchesTheFileDigest) {
    test::ScratchDir dir;
    test::write_file(dir / "vide", "");
    // Two buffers plus 5 bytes forces two full reads and one short one.
    test::write_file(dir / "grand", sample(2 * util::FileHasher::kBufferSize + 5));
    util::FileHasher hasher;
    // Large, then empty, then large again, so a short file read after a long one, and the reverse,
    // are both checked against the one-shot function.
    for (const char* name : {"grand", "vide", "grand"}) {
        SCOPED_TRACE(name);
        auto digest = hasher.hash(dir / name);
        ASSERT_TRUE(digest) << digest.error();
        EXPECT_EQ(*digest, util::hash_file_sha256(dir / name).value_or(""));
    }
    // The empty file's digest is also checked against a fixed value, not only against the one-shot
    // function.
    EXPECT_EQ(hasher.hash(dir / "vide").value_or(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto missing = hasher.hash(dir / "absent");
    ASSERT_FALSE(missing);
    // The error text is the path, " : ", then the system's text for a missing file.
    EXPECT_EQ(missing.error(), (dir / "absent").string() + " : " + test::missing_file_text());
    // A failed file leaves the state clean for the next.
    ASSERT_FALSE(hasher.hash(dir.path()));
    // The directory failed to hash just above; the empty file must still give the same digest as
    // before.
    EXPECT_EQ(hasher.hash(dir / "vide").value_or(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Input given in two updates must give the same digest as fixed here, so the incremental path
    // is checked on its own.
    util::Sha256 pieces;
    pieces.update("ab");
    pieces.update("c");
    EXPECT_EQ(pieces.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
