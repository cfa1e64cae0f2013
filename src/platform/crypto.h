#pragma once
// The system's SHA-256 and random source (OpenSSL here, CNG on Windows).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shared/result.h"

namespace qro::platform {

// SHA-256 fed piece by piece.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(Sha256Digest&&) noexcept;
    Sha256Digest& operator=(Sha256Digest&&) noexcept;

    // False when the digest could not be set up: nothing is hashed.
    bool ok() const;
    void update(const void* bytes, std::size_t size);
    // The digest of everything fed since the last finish, then starts over;
    // nothing when the digest is not ok (and then it stays so).
    std::optional<std::array<std::uint8_t, 32>> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fills the buffer from the system's cryptographic random source; the error is
// the system's text.
Result<void> random_bytes(void* buffer, std::size_t size);

}  // namespace qro::platform
