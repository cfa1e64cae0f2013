/*
 * Compresses a byte stream into one raw deflate stream on a worker pool. write cuts the input into
 * fixed blocks, submit queues each one with the previous block's last 32 KiB as its dictionary,
 * and hand_over takes the pieces back in submission order on the caller's thread, merging their
 * CRC-32s and passing the bytes to the sink. Each job reuses the zlib stream that belongs to the
 * worker index it receives. hash_and_deflate_file feeds this from a file that may still be growing
 * and hashes the same bytes with SHA-256; finish must be the last call.
 */
#include "util/parallel_deflate.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/sha256.h"

namespace qro::util {

// A worker's raw deflate state, set up on first use and reset for each block.
struct ParallelDeflate::Stream {
    z_stream z{};
    // Set once deflateInit2 has succeeded, so later jobs reset the stream rather than set it up
    // again, and the destructor ends only a stream that exists.
    bool ready = false;
    ~Stream() {
        if (ready) deflateEnd(&z);
    }
};

namespace {

// The 32 KiB window of raw deflate at MAX_WBITS, so the dictionary covers as far back as a block
// could refer.
constexpr std::size_t kWindow = 32768;

std::string zlib_error(int rc) { return fmt::format("zlib : erreur {}", rc); }

}  // namespace

ParallelDeflate::ParallelDeflate(WorkerPool& pool, int level, Sink sink)
    : pool_(pool), level_(level), sink_(std::move(sink)), jobs_(pool) {
    for (unsigned i = 0; i < pool.size(); ++i) streams_.push_back(std::make_unique<Stream>());
    block_.reserve(kBlockSize);
}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::submit(bool last) {
    std::string input = std::move(block_);
    block_.clear();
    block_.reserve(kBlockSize);
    // Only the last block is short, so the window is always the end of the block before.
    std::string dictionary = std::move(dictionary_);
    // The next block's dictionary: this block's last 32 KiB, or all of it if shorter; the first
    // block gets none, since dictionary_ starts empty.
    dictionary_.assign(std::string_view(input).substr(input.size() - std::min(input.size(), kWindow)));
    ++submitted_;
    jobs_.submit([this, last, input = std::move(input), dictionary = std::move(dictionary)](unsigned worker) {
        Piece piece;
        piece.length = input.size();
        piece.crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        Stream& s = *streams_[worker];
        // A negative -MAX_WBITS gives raw deflate, with no zlib header and no Adler-32 trailer.
        int rc =
            s.ready ? deflateReset(&s.z) : deflateInit2(&s.z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        s.ready = s.ready || rc == Z_OK;
        if (rc == Z_OK && !dictionary.empty())
            rc = deflateSetDictionary(&s.z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                      static_cast<uInt>(dictionary.size()));
        if (rc != Z_OK) {
            piece.error = zlib_error(rc);
            return piece;
        }
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        s.z.avail_in = static_cast<uInt>(input.size());
        // Ends a middle block with an empty stored block, on a byte boundary.
        piece.deflated.resize(deflateBound(&s.z, static_cast<uLong>(input.size())) + 16);
        std::size_t used = 0;
        while (true) {
            s.z.next_out = reinterpret_cast<Bytef*>(piece.deflated.data() + used);
            s.z.avail_out = static_cast<uInt>(piece.deflated.size() - used);
            rc = deflate(&s.z, last ? Z_FINISH : Z_SYNC_FLUSH);
            used = piece.deflated.size() - s.z.avail_out;
            if (rc == Z_STREAM_ERROR) break;
            // The output buffer is full, so deflate may have more to give: the buffer doubles and
            // the call repeats, with zlib keeping its place in the input.
            if (s.z.avail_out == 0) {
                piece.deflated.resize(piece.deflated.size() * 2);
                continue;
            }
            // With room left, a middle block's flush is complete whatever the code; the last block
            // is complete only at Z_STREAM_END.
            if (!last || rc == Z_STREAM_END) rc = Z_OK;
            break;
        }
        if (rc != Z_OK) {
            piece.error = zlib_error(rc);
            return piece;
        }
        piece.deflated.resize(used);
        return piece;
    });
}

Result<void> ParallelDeflate::hand_over(std::size_t keep_pending) {
    while (submitted_ - taken_ > keep_pending) {
        Piece piece = jobs_.take(taken_++);
        if (!piece.error.empty()) return std::unexpected(std::move(piece.error));
        // crc_ starts at 0, the CRC of no bytes, so the first combine yields the first piece's
        // CRC, and each later one extends it over piece.length more bytes.
        crc_ = static_cast<std::uint32_t>(::crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.length)));
        if (auto r = sink_(piece.deflated); !r) return r;
    }
    return {};
}

Result<void> ParallelDeflate::write(std::string_view bytes) {
    size_ += bytes.size();
    while (!bytes.empty()) {
        // A 300 KiB write fills and submits two 128 KiB blocks and leaves 44 KiB in block_ for the
        // next write or for finish.
        const std::size_t n = std::min(bytes.size(), kBlockSize - block_.size());
        block_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (block_.size() == kBlockSize) {
            submit(false);
            // With a pool of 4 workers, this leaves at most 8 blocks (1 MiB of input) waiting
            // after each full block.
            if (auto r = hand_over(2 * pool_.size()); !r) return r;
        }
    }
    return {};
}

Result<void> ParallelDeflate::finish() {
    // An empty block is submitted too, since its Z_FINISH writes the final block that ends the
    // stream.
    submit(true);
    return hand_over(0);
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<DeflatedFile> hash_and_deflate_file(const std::filesystem::path& file, const std::filesystem::path& deflated,
                                           WorkerPool& pool, const std::function<bool()>& writer_running,
                                           std::chrono::milliseconds follow_pause) {
    // False when no writer check was given, so the file is then read once to its end with no
    // waiting.
    auto running = [&] { return writer_running && writer_running(); };
    std::unique_ptr<std::FILE, FileCloser> out(platform::create_file_stream(deflated));
    if (!out) return std::unexpected(platform::errno_text(errno));
    // Declared after out so that it is destroyed first; its sink writes into out.
    ParallelDeflate deflate(pool, Z_DEFAULT_COMPRESSION, [&](std::string_view bytes) -> Result<void> {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size())
            return std::unexpected(platform::errno_text(errno));
        return {};
    });

    auto in = platform::ReadOnlyFile::open(file);
    // The writer may not have created it yet.
    while (!in && running()) {
        std::this_thread::sleep_for(follow_pause);
        in = platform::ReadOnlyFile::open(file);
    }
    QRO_TRY(in, platform::path_text(file));

    Sha256 digest;
    if (!digest.ok()) return std::unexpected(std::string(kSha256Unavailable));
    auto buffer = std::make_unique_for_overwrite<char[]>(FileHasher::kBufferSize);
    while (true) {
        // Asked before the read: what the writer wrote before it ended is then read too.
        const bool writer_ended = !running();
        auto n = in->read(buffer.get(), FileHasher::kBufferSize);
        QRO_TRY(n);
        if (*n > 0) {
            const std::string_view bytes(buffer.get(), *n);
            digest.update(bytes);
            QRO_TRY(deflate.write(bytes));
            continue;
        }
        // A read of nothing after the writer had already ended is the true end; otherwise wait and
        // look again.
        if (writer_ended) break;
        std::this_thread::sleep_for(follow_pause);
    }
    QRO_TRY(deflate.finish());
    if (std::fflush(out.get()) != 0) return std::unexpected(platform::errno_text(errno));
    // Released before closing so that a close error is reported and the deleter does not close the
    // stream a second time.
    if (std::fclose(out.release()) != 0) return std::unexpected(platform::errno_text(errno));
    return DeflatedFile{digest.finish_hex(), deflate.size(), deflate.crc32()};
}

}  // namespace qro::util
