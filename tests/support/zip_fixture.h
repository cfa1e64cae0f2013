#pragma once
// Writes small zip archives for the tests (minizip).

#include <filesystem>
#include <string>
#include <vector>

namespace qro::test {

struct TestZipEntry {
    std::string name;  // stored as given: "a/b.txt", "a/" for a folder, hostile names too
    std::string content;
    bool deflate = true;  // false: stored uncompressed
};

// Throws when the archive cannot be written.
void write_test_zip(const std::filesystem::path& archive, const std::vector<TestZipEntry>& entries);

}  // namespace qro::test
