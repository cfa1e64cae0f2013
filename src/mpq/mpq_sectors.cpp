/*
 * Packs a list of sources into consecutive MPQ file blocks, compressing sectors on a worker pool
 * while writing strictly in source order. SourceReader cuts each source into runs of up to 16
 * sectors. Each run becomes a job that pack_sectors runs with its worker's own SectorStream, and a
 * RunPlace queued in the same order says which file the run belongs to and whether it opens or
 * closes that file. write_one takes finished batches back in submission order and hands them to
 * OrderedWriter, which reserves each file's offset table, appends its sectors, then seeks back to
 * fill the table. At most four jobs per worker are pending at once, which bounds memory.
 */
#include "mpq/mpq_sectors.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/workers.h"

namespace qro::mpq {
namespace {

constexpr std::uint8_t kZlib = 0x02;
// Sectors per job: enough work to outweigh handing it over.
constexpr std::size_t kSectorsPerJob = 16;
// Block positions and sizes are stored as 32-bit values, so nothing may be written past this
// offset.
constexpr std::uint64_t kMaxArchive = std::numeric_limits<std::uint32_t>::max();

// A worker's zlib state, set up on first use and reset for each sector.
struct SectorStream {
    z_stream z{};
    bool ready = false;
    SectorStream() = default;
    // Copies are deleted because two copies would both call deflateEnd on the same zlib state.
    SectorStream(const SectorStream&) = delete;
    SectorStream& operator=(const SectorStream&) = delete;
    // ready becomes true only after deflateInit succeeded, so a stream that was never initialised
    // is never ended.
    ~SectorStream() {
        if (ready) deflateEnd(&z);
    }
};

// Consecutive sectors of one file, packed.
struct Batch {
    std::string data;                  // the sectors as stored, one after the other
    std::vector<std::uint32_t> sizes;  // stored size of each
    // Set by pack_sectors on a zlib failure; write_one then discards the whole batch, including
    // any sectors packed before the failure.
    std::string error;
};

// Writes v little-endian into four bytes already in place, as the offset table is rewritten in a
// fixed buffer.
void put32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The zlib method byte and the stream, or the raw bytes when compression does
// not make the sector smaller (the reader tells them apart by size).
Batch pack_sectors(SectorStream& s, std::string_view raw) {
    Batch batch;
    batch.data.reserve(raw.size() + raw.size() / 64 + 64);
    // One method byte plus zlib's worst-case output for a full sector, so deflate with Z_FINISH
    // can always finish in a single call.
    std::string out(1 + compressBound(kMpqSectorSize), '\0');
    while (!raw.empty()) {
        const std::string_view sector = raw.substr(0, kMpqSectorSize);
        raw.remove_prefix(sector.size());
        // The stream is initialised on this worker's first sector and only reset afterwards; a
        // failed init leaves ready false, so the next batch tries deflateInit again.
        int rc = s.ready ? deflateReset(&s.z) : deflateInit(&s.z, kMpqSectorLevel);
        s.ready = s.ready || rc == Z_OK;
        if (rc == Z_OK) {
            s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sector.data()));
            s.z.avail_in = static_cast<uInt>(sector.size());
            s.z.next_out = reinterpret_cast<Bytef*>(out.data() + 1);
            s.z.avail_out = static_cast<uInt>(out.size() - 1);
            // Anything but Z_STREAM_END means the stream did not finish in the buffer, and it is
            // reported as an error.
            rc = deflate(&s.z, Z_FINISH) == Z_STREAM_END ? Z_OK : Z_BUF_ERROR;
        }
        if (rc != Z_OK) {
            batch.error = fmt::format("zlib : erreur {}", rc);
            return batch;
        }
        // The stored size counts the method byte: 4096 input bytes deflated to 1500 give 1501.
        const std::size_t packed = 1 + (out.size() - 1 - s.z.avail_out);
        // Strictly smaller, because a reader takes a sector whose stored size equals its real size
        // as raw: a 4096-byte sector deflating to 4095 bytes gives 4096 here and is stored raw
        // instead.
        if (packed < sector.size()) {
            out[0] = static_cast<char>(kZlib);
            batch.data.append(out, 0, packed);
            batch.sizes.push_back(static_cast<std::uint32_t>(packed));
        } else {
            batch.data.append(sector);
            batch.sizes.push_back(static_cast<std::uint32_t>(sector.size()));
        }
    }
    return batch;
}

// Reads one source sector by sector, in runs of a job's size.
class SourceReader {
public:
    // Resets all state for a new source and returns its size; it must be called before next and
    // done.
    Result<std::uint64_t> open(const PackSource& source) {
        source_ = &source;
        offset_ = 0;
        file_.reset();
        if (source.path.empty()) return size_ = source.bytes.size();
        auto file = platform::ReadOnlyFile::open(source.path);
        QRO_TRY(file, platform::path_text(source.path));
        size_ = file->size();
        // PackedBlock and the block table hold sizes in 32 bits, so a larger file is refused here.
        if (size_ > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(std::string("fichier de plus de 4 Gio"));
        file_.emplace(std::move(*file));
        return size_;
    }

    bool done() const { return offset_ == size_; }

    // The next run of sectors; empty at the end.
    Result<std::string> next() {
        // Each run is at most 16 sectors (65536 bytes): a 100000-byte file gives runs of 65536 and
        // 34464 bytes, and an empty source gives one empty run.
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size_ - offset_, kSectorsPerJob * kMpqSectorSize));
        std::string run;
        if (!file_) {
            run.assign(source_->bytes, offset_, n);
        } else {
            run.resize(n);
            // read may return fewer bytes than asked, so it loops until the run is full.
            for (std::size_t filled = 0; filled < n;) {
                auto got = file_->read(run.data() + filled, n - filled);
                QRO_TRY(got, platform::path_text(source_->path));
                // The size was taken at the open: a file cut short since cannot fill its sectors.
                if (*got == 0)
                    return std::unexpected(
                        fmt::format("{} : fichier modifié pendant la lecture", platform::path_text(source_->path)));
                filled += *got;
            }
        }
        // The offset advances only after the whole run is in hand, so done turns true exactly
        // after the last run.
        offset_ += n;
        return run;
    }

private:
    const PackSource* source_ = nullptr;
    std::optional<platform::ReadOnlyFile> file_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
};

// Takes packed runs back in order and writes them: a file's offset table gets
// room first and its values once the file's last sector is written.
class OrderedWriter {
public:
    OrderedWriter(std::ostream& out, std::uint64_t position, std::size_t files)
        : out_(out), position_(position), blocks_(files) {}

    // Must precede the file's first add. A 10000-byte file has 3 sectors and a 4-entry table,
    // written as 16 zero bytes, with table_[0] = 16, where the first sector begins; offsets count
    // from the file's start. An empty file gets no table and writes nothing.
    Result<void> begin_file(std::uint64_t size) {
        start_ = position_;
        size_ = size;
        const std::uint64_t sectors = (size + kMpqSectorSize - 1) / kMpqSectorSize;
        table_.assign(sectors == 0 ? 0 : sectors + 1, 0);
        if (table_.empty()) return {};
        table_[0] = static_cast<std::uint32_t>(4 * table_.size());
        filled_ = 0;
        return write(std::string(4 * table_.size(), '\0'));
    }

    // Each stored size extends the running offsets: with table_[0] = 16 and sectors stored at
    // 1000, 1200 and 1808 bytes, the table becomes 16, 1016, 2216, 4024.
    Result<void> add(const Batch& batch) {
        for (auto size : batch.sizes) {
            table_[filled_ + 1] = table_[filled_] + size;
            ++filled_;
        }
        return write(batch.data);
    }

    // Called after the file's last batch. start_ is used as a stream position, so the stream's
    // offsets must equal archive offsets. After the table is written, the stream returns to
    // position_ for the next file. packed_size is position_ - start_, 4024 in the example above,
    // which equals the table's last entry.
    Result<void> end_file(std::size_t index) {
        if (!table_.empty()) {
            std::string table(4 * table_.size(), '\0');
            for (std::size_t i = 0; i < table_.size(); ++i) put32(table.data() + 4 * i, table_[i]);
            out_.seekp(static_cast<std::streamoff>(start_));
            out_.write(table.data(), static_cast<std::streamsize>(table.size()));
            out_.seekp(static_cast<std::streamoff>(position_));
            if (!out_) return std::unexpected(platform::errno_text(errno));
        }
        // The position casts keep their values because write refused any position past
        // kMaxArchive.
        blocks_[index] = PackedBlock{static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(position_ - start_),
                                     static_cast<std::uint32_t>(size_)};
        return {};
    }

    // Moves the blocks out, indexed as the sources were given.
    std::vector<PackedBlock> take_blocks() { return std::move(blocks_); }

private:
    Result<void> write(std::string_view bytes) {
        // Checked before writing, so the archive never passes the 32-bit limit that block
        // positions need.
        if (position_ + bytes.size() > kMaxArchive) return std::unexpected(std::string("archive de plus de 4 Gio"));
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_) return std::unexpected(platform::errno_text(errno));
        position_ += bytes.size();
        return {};
    }

    std::ostream& out_;
    std::uint64_t position_;
    std::uint64_t start_ = 0, size_ = 0;
    std::vector<std::uint32_t> table_;
    std::size_t filled_ = 0;
    std::vector<PackedBlock> blocks_;
};

// What the writer must do with a run once it is packed.
struct RunPlace {
    // first makes write_one call begin_file and last makes it call end_file; a source read in one
    // run, including an empty one, has both set.
    std::size_t file;
    std::uint64_t file_size;
    bool first, last;
};

}  // namespace

Result<std::vector<PackedBlock>> write_packed_files(std::ostream& out, std::uint64_t position,
                                                    const std::vector<PackSource>& sources, unsigned workers) {
    util::WorkerPool pool(workers);
    std::vector<std::unique_ptr<SectorStream>> streams;
    // One stream per worker, chosen by the worker index the job receives, so no zlib state is
    // shared between threads.
    for (unsigned i = 0; i < pool.size(); ++i) streams.push_back(std::make_unique<SectorStream>());
    OrderedWriter writer(out, position, sources.size());
    std::deque<RunPlace> places;
    util::Jobs<Batch> jobs(pool);  // after the streams, so that its end waits for the jobs using them
    std::size_t taken = 0;
    // Bounds the jobs waiting or running to four per worker, each holding at most 64 KiB of input.
    const std::size_t in_flight = 4 * static_cast<std::size_t>(pool.size());

    // Takes the next batch by the running index taken, in submission order; places was pushed in
    // that same order, so its front describes this batch.
    auto write_one = [&]() -> Result<void> {
        Batch batch = jobs.take(taken++);
        const RunPlace place = places.front();
        places.pop_front();
        if (!batch.error.empty()) return std::unexpected(std::move(batch.error));
        if (place.first)
            if (auto r = writer.begin_file(place.file_size); !r) return r;
        if (auto r = writer.add(batch); !r) return r;
        if (place.last) return writer.end_file(place.file);
        return {};
    };

    SourceReader reader;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto size = reader.open(sources[i]);
        QRO_TRY(size);
        // first is true only for a source's first run, and last is set after that run is read, so
        // an empty source still yields one run marked both.
        for (bool first = true, last = false; !last; first = false) {
            auto run = reader.next();
            QRO_TRY(run);
            last = reader.done();
            places.push_back(RunPlace{i, *size, first, last});
            // The run is moved into the job, which uses its worker index to pick that worker's
            // stream.
            jobs.submit(
                [&streams, run = std::move(*run)](unsigned worker) { return pack_sectors(*streams[worker], run); });
            while (jobs.pending() >= in_flight) QRO_TRY(write_one());
        }
    }
    while (!places.empty()) QRO_TRY(write_one());
    // Every queued run has been written by now, so each source's block has been recorded.
    return writer.take_blocks();
}

}  // namespace qro::mpq
