#pragma once
// One raw deflate stream (what a ZIP entry holds) compressed on several workers,
// as parallel gzip tools do: the input is cut into blocks, each compressed apart
// with the 32 KiB before it as dictionary and ended on a byte boundary, and the
// pieces are joined in order. The CRC-32 of the input comes with it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"
#include "util/workers.h"

namespace qro::util {

class ParallelDeflate {
public:
    // Takes the deflated bytes in order, on the caller's thread.
    using Sink = std::function<Result<void>(std::string_view deflated)>;
    static constexpr std::size_t kBlockSize = 128 * 1024;

    // `level`: zlib's 0 to 9, or -1 for its default.
    ParallelDeflate(WorkerPool& pool, int level, Sink sink);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Blocks in flight are bounded by twice the workers: a write may wait for
    // the oldest to be compressed and handed to the sink.
    Result<void> write(std::string_view bytes);
    // Compresses the rest and ends the stream; nothing may be written after.
    Result<void> finish();

    std::uint64_t size() const { return size_; }  // input bytes so far
    std::uint32_t crc32() const { return crc_; }  // of the input taken back so far (all of it after finish)

private:
    struct Stream;
    struct Piece {
        std::string deflated;
        std::uint32_t crc = 0;
        std::size_t length = 0;
        std::string error;
    };

    void submit(bool last);
    Result<void> hand_over(std::size_t keep_pending);

    WorkerPool& pool_;
    int level_;
    Sink sink_;
    std::vector<std::unique_ptr<Stream>> streams_;  // one per worker
    std::string block_;
    std::string dictionary_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    std::size_t submitted_ = 0, taken_ = 0;
    Jobs<Piece> jobs_;  // last, so that it waits for the jobs before the streams go
};

struct DeflatedFile {
    std::string sha256;  // 64 lowercase hexadecimal digits
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};

// Reads `file` once, hashing it and deflating it on the pool into `deflated` (a
// raw deflate stream, as a ZIP entry holds it). While `writer_running` says that
// the file's writer (another process) still runs, reaching the end of the file
// means waiting for more, pausing `follow_pause` between looks, and a file not
// there yet is waited for. Errors:
// "{file} : {system text}" when the file cannot be opened, the system's text
// when a read or the write fails.
Result<DeflatedFile> hash_and_deflate_file(const std::filesystem::path& file, const std::filesystem::path& deflated,
                                           WorkerPool& pool, const std::function<bool()>& writer_running = {},
                                           std::chrono::milliseconds follow_pause = {});

}  // namespace qro::util
