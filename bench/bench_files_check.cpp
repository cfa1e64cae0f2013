// Times verify_files_manifest over an installation of 2 GiB in 17 866 files
// (a few large programs and dumps, many small data files) against
// `openssl dgst -sha256` over the same files, both reading from the page cache.
//
//   bench_files_check [mebibytes=2048] [files=17866] [runs=3]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "bench_common.h"
#include "repair/files_manifest.h"
#include "support/scratch.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

// Sizes of an installation: a dozen large files (server programs, SQL dumps,
// big data tables) take half the bytes; the rest are maps, collision and
// movement tiles between a few KiB and a few hundred KiB.
std::vector<std::uint64_t> file_sizes(std::uint64_t total, std::size_t count, std::mt19937_64& random) {
    std::vector<std::uint64_t> sizes;
    // At most 12 large files; with count below 2 there are none and the loop below never runs.
    const std::size_t large = std::min<std::size_t>(12, count / 2);
    std::uint64_t large_bytes = 0;
    for (std::size_t i = 0; i < large; ++i) {
        // Uniform in [q/2, 3q/2) with q = total/2/large, so the large files average half the
        // total: 2048 MiB over 12 gives q ≈ 85 MiB, each file between about 43 and 128 MiB.
        sizes.push_back(total / 2 / large / 2 + random() % (total / 2 / large));
        large_bytes += sizes.back();
    }
    std::lognormal_distribution<double> small(0, 1.2);
    std::vector<double> weights;
    double sum = 0;
    for (std::size_t i = large; i < count; ++i) sum += weights.emplace_back(small(random));
    // What the large files left; the min keeps it at zero if they overshot the total.
    const double rest = static_cast<double>(total - std::min(total, large_bytes));
    // Small files share the rest in proportion to their lognormal weights; truncation leaves the
    // sum a few bytes short of total.
    for (double w : weights) sizes.push_back(static_cast<std::uint64_t>(w / sum * rest));
    // Shuffled so the large files land in random folders instead of the first indices.
    std::shuffle(sizes.begin(), sizes.end(), random);
    return sizes;
}

void fill(const fs::path& file, std::uint64_t size, std::mt19937_64& random) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::vector<std::uint64_t> block(8192);
    // Writes 64 KiB blocks of fresh random words, the last block cut to what is left.
    while (size > 0) {
        for (auto& w : block) w = random();
        const std::uint64_t n = std::min<std::uint64_t>(size, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
    if (!out) bench::die("cannot write " + file.string());
}

void run(double mebibytes, std::size_t count, int runs) {
    test::ScratchDir root;
    // Fixed seed: the same sizes and bytes on every run.
    std::mt19937_64 random(20);
    const auto sizes = file_sizes(static_cast<std::uint64_t>(mebibytes * 1048576), count, random);
    repair::FilesManifest manifest{"bench", {}};
    const char* folders[] = {"Server/Data/mmaps",   "Server/Data/vmaps", "Server/Data/maps", "Server/Data/dbc",
                             "Server/Database/sql", "Server/mangos-tbc", "Tools/HeidiSQL"};
    std::string list;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // i = 15 gives Server/Data/vmaps/002/f00015.bin: folder i % 7, subfolder i / 7 % 100.
        const std::string relative = fmt::format("{}/{:03}/f{:05}.bin", folders[i % 7], i / 7 % 100, i);
        fill(root / relative, sizes[i], random);
        // Hashed here so the manifest matches the files as written; writing and reading them also
        // leaves them in the page cache for both timed sides.
        auto digest = util::hash_file_sha256(root / relative);
        if (!digest) bench::die(digest.error());
        manifest.files.push_back({relative, sizes[i], *digest});
        // NUL-separated for xargs -0, which feeds the reference command.
        list += relative + '\0';
        total += sizes[i];
    }
    std::ofstream(root / "list", std::ios::binary) << list;
    std::printf("installation: %zu files, %.0f MiB\n", sizes.size(), static_cast<double>(total) / 1048576);

    const std::string reference = fmt::format("cd {} && xargs -0 openssl dgst -sha256 < list > /dev/null",
                                              bench::shell_quote(root.path().string()));
    const auto series = bench::alternate(
        runs,
        [&] {
            auto result = repair::verify_files_manifest(root.path(), manifest, [](std::uint64_t, std::uint64_t) {});
            // Any missing or altered file ends the bench, since the manifest was built from these
            // very files.
            if (!result.missing.empty() || !result.altered.empty()) bench::die("the check found differences");
        },
        [&] { bench::run_shell(reference); });
    bench::report(fmt::format("verify_files_manifest vs openssl dgst -sha256, {} files", sizes.size()), series, 0.35);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_main("bench_files_check", [&] {
        // The file count is parsed with strtoul to fit size_t.
        run(argc > 1 ? std::atof(argv[1]) : 2048.0, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 17866,
            argc > 3 ? std::atoi(argv[3]) : 3);
    });
}
