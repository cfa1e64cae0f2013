/*
 * Wraps the platform's SHA-256 digest behind a pointer to a hidden state, and hashes whole files
 * through it with one reusable buffer. finish_hex ends a digest and leaves it ready for new input,
 * which FileHasher::hash relies on to use the same Sha256 for each file.
 */
#include "util/sha256.h"

#include <fmt/format.h>
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "shared/result.h"

namespace qro::util {

struct Sha256::State {
    platform::Sha256Digest digest;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

bool Sha256::ok() const { return state_->digest.ok(); }

void Sha256::update(std::string_view bytes) { state_->digest.update(bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() {
    const auto digest = state_->digest.finish();
    if (!digest) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte gives two digits, high nibble first: 0x3f becomes "3f".
    std::string hex(2 * digest->size(), '0');
    for (std::size_t i = 0; i < digest->size(); ++i) {
        hex[2 * i] = kHex[(*digest)[i] >> 4];
        hex[2 * i + 1] = kHex[(*digest)[i] & 15];
    }
    return hex;
}

FileHasher::FileHasher() : buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

Result<std::string> FileHasher::hash(const std::filesystem::path& file) {
    // Checked first, so a digest that was never set up gives the fixed error instead of an empty
    // hash.
    if (!digest_.ok()) return std::unexpected(std::string(kSha256Unavailable));
    auto in = platform::ReadOnlyFile::open(file);
    QRO_TRY(in, platform::path_text(file));
    while (true) {
        auto n = in->read(buffer_.get(), kBufferSize);
        if (!n) {
            digest_.finish_hex();  // starts over for the next file
            return std::unexpected(n.error());
        }
        if (*n == 0) break;
        digest_.update(std::string_view(buffer_.get(), *n));
    }
    auto hex = digest_.finish_hex();
    // An empty result means the platform digest failed to finish.
    if (hex.empty()) return std::unexpected(std::string(kSha256Unavailable));
    return hex;
}

}  // namespace qro::util
