#pragma once
// SHA-256 fed piece by piece, and a file hasher that keeps its read buffer and
// digest state from one file to the next.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace qro::util {

inline constexpr std::string_view kSha256Unavailable = "SHA-256 indisponible";

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    // False when the digest could not be set up (no memory): nothing is hashed.
    bool ok() const;
    void update(std::string_view bytes);
    // 64 lowercase hexadecimal digits, empty when not ok(); the state then
    // starts over for new bytes.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

class FileHasher {
public:
    static constexpr std::size_t kBufferSize = 1048576;

    FileHasher();
    // 64 lowercase hexadecimal digits. An open failure gives "{path} : {system
    // text}", a read failure the system's text alone.
    Result<std::string> hash(const std::filesystem::path& file);

private:
    Sha256 digest_;
    std::unique_ptr<char[]> buffer_;  // never cleared: every read overwrites what it uses
};

}  // namespace qro::util
