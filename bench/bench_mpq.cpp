// Times build_mpq_from_folder on a folder of game-like files (interface text,
// data tables, models, textures, sounds, one large file) against `zip -r -6` of
// the same folder.
//
//   bench_mpq [mebibytes=500] [largest_mebibytes=54] [runs=3]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "bench_common.h"
#include "mpq/mpq_build.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

// Picks the byte pattern that content generates.
enum class Kind { Text, Table, Model, Texture, Sound };

// Appends v's four bytes in host byte order.
void put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// Bytes that compress about as the client's own files of that kind do.
std::string content(Kind kind, std::size_t size, std::mt19937_64& random) {
    std::string out;
    // Leaves room for the overshoot: each case may pass size by up to one record before the final
    // resize.
    out.reserve(size + 64);
    static const char* words[] = {"local",    "function", "end",     "then",       "if",  "frame",
                                  "SetPoint", "GetText",  "self",    "return",     "nil", "true",
                                  "<Frame",   "name=",    "parent=", "</Anchors>", "\n",  "\t"};
    switch (kind) {
    case Kind::Text:
        while (out.size() < size) {
            // One of the 18 words, followed 3 times in 4 by a space and otherwise by a number
            // below 1000 and a space.
            out += words[random() % 18];
            out += random() % 4 ? " " : fmt::format("{} ", random() % 1000);
        }
        break;
    case Kind::Table:  // fixed-size records, mostly small numbers and zeros
        // Size is checked only after each whole record of 24 fields (96 bytes); the first 3 fields
        // are below 40000, the others zero 4 times in 5 and below 100 otherwise.
        while (out.size() < size)
            for (int f = 0; f < 24; ++f)
                put32(out, f < 3 ? static_cast<std::uint32_t>(random() % 40000) : random() % 5 ? 0 : random() % 100);
        break;
    case Kind::Model: {  // smooth float vertices and small indices
        float x = 0;
        while (out.size() < size) {
            // A random walk with steps from -0.100 to +0.099, so neighbouring vertices stay close;
            // each vertex takes 16 bytes with its index below 2000.
            x += static_cast<float>(static_cast<int>(random() % 200) - 100) / 1000.0f;
            const float v[3] = {x, std::sin(x), std::cos(x)};
            out.append(reinterpret_cast<const char*>(v), sizeof v);
            put32(out, static_cast<std::uint32_t>(random() % 2000));
        }
        break;
    }
    case Kind::Texture:  // DXT-like 8-byte blocks, one in three repeated
        while (out.size() < size) {
            // Past the first 64 bytes, one time in three copies an earlier 8-byte block from 8 to
            // 64 bytes back, so the source always lies within the string.
            if (out.size() >= 64 && random() % 3 == 0) out.append(out, out.size() - 8 * (1 + random() % 8), 8);
            else
                for (int i = 0; i < 2; ++i) put32(out, static_cast<std::uint32_t>(random()));
        }
        break;
    case Kind::Sound:  // compressed audio: no redundancy left
        while (out.size() < size) put32(out, static_cast<std::uint32_t>(random()));
        break;
    }
    // Trims the last record's overshoot to the exact size.
    out.resize(size);
    return out;
}

void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) bench::die("cannot write " + file.string());
}

void run(double mebibytes, double largest_mebibytes, int runs) {
    test::ScratchDir scratch;
    const fs::path source = scratch / "Patch";
    std::mt19937_64 random(7);
    const auto total = static_cast<std::uint64_t>(mebibytes * 1048576);
    const auto largest = static_cast<std::size_t>(largest_mebibytes * 1048576);
    // The large file comes first and counts in written, so the other files fill total minus
    // largest; when largest is at or above total, no other files follow.
    write(source / "World" / "Maps" / "Azeroth" / "Azeroth.wdt.big", content(Kind::Texture, largest, random));
    std::uint64_t written = largest;
    std::size_t files = 1;
    const struct {
        Kind kind;
        const char* folder;
        const char* extension;
        double median_kib;
    } kinds[] = {{Kind::Text, "Interface/AddOns/Bench", "lua", 12},
                 {Kind::Table, "DBFilesClient", "dbc", 60},
                 {Kind::Model, "Creature/Models", "m2", 150},
                 {Kind::Texture, "Textures/Creature", "blp", 180},
                 {Kind::Sound, "Sound/Creature", "wav", 250}};
    std::lognormal_distribution<double> spread(0, 1.0);
    while (written < total) {
        const auto& k = kinds[random() % 5];
        // Lognormal(0, 1) has median 1, so sizes centre on median_kib: a draw of 2.0 on a sound
        // gives 500 KiB.
        auto size = static_cast<std::uint64_t>(k.median_kib * 1024 * spread(random));
        // At least 200 bytes but never beyond total, so the last file may be smaller than 200.
        size = std::min(std::max<std::uint64_t>(size, 200), total - written);
        // files % 37 spreads each kind over 37 subfolders.
        write(source / k.folder / fmt::format("{:02}", files % 37) / fmt::format("f{:05}.{}", files, k.extension),
              content(k.kind, size, random));
        written += size;
        ++files;
    }
    std::printf("folder: %zu files, %.0f MiB, largest %.0f MiB\n", files, static_cast<double>(written) / 1048576,
                largest_mebibytes);

    const fs::path archive = scratch / "patch-Z.mpq";
    const std::string reference =
        fmt::format("cd {} && rm -f ../ref.zip && zip -q -r -6 ../ref.zip .", bench::shell_quote(source.string()));
    std::uint64_t archive_bytes = 0;
    const auto series = bench::alternate(
        runs,
        [&] {
            auto built = mpq::build_mpq_from_folder(source, archive, [](std::uint64_t, std::uint64_t) {});
            if (!built) bench::die(built.error());
            // Overwritten on each run, so it holds the size of the archive left by the last run.
            archive_bytes = fs::file_size(archive);
        },
        [&] { bench::run_shell(reference); });
    // Reads back the archive left by the last run to report its name count.
    auto summary = mpq::check_mpq_archive(archive);
    if (!summary) bench::die(summary.error());
    std::printf("archive: %llu names listed, %.1f MiB; zip: %.1f MiB\n",
                static_cast<unsigned long long>(summary->files), static_cast<double>(archive_bytes) / 1048576,
                static_cast<double>(fs::file_size(scratch / "ref.zip")) / 1048576);
    bench::report(fmt::format("build_mpq_from_folder vs zip -r -6, {:.0f} MiB", static_cast<double>(written) / 1048576),
                  series, 0.3);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_main("bench_mpq", [&] {
        run(argc > 1 ? std::atof(argv[1]) : 500.0, argc > 2 ? std::atof(argv[2]) : 54.0,
            argc > 3 ? std::atoi(argv[3]) : 3);
    });
}
