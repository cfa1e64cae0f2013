/*
 * Computes SHA-256 and random bytes through Windows CNG (bcrypt). `Sha256Digest` keeps a provider
 * and a hash object in `State`. Any failed call clears `ok`, after which updates do nothing and
 * `finish` gives nothing. A failure of the random generator becomes text through its NT status.
 */
#include "platform/crypto.h"

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <bcrypt.h>

#include "platform/win32/text.h"

namespace qro::platform {
namespace {

std::string status_text(NTSTATUS status) {
    // The NT status as the Win32 error the system maps it to.
    using ToError = ULONG(WINAPI*)(NTSTATUS);
    // Looked up once, at first use, from ntdll. When it is absent, every status reads as
    // ERROR_GEN_FAILURE.
    static const auto to_error = reinterpret_cast<ToError>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return win32::error_text(to_error ? to_error(status) : ERROR_GEN_FAILURE);
}

}  // namespace

struct Sha256Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = false;

    // Through the short-circuit of &&, `restart` runs only when the provider opened.
    State() {
        ok =
            BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) && restart();
    }
    ~State() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    bool restart() {
        if (hash) ::BCryptDestroyHash(hash);
        hash = nullptr;
        return BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {}
Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

bool Sha256Digest::ok() const { return state_->ok; }

void Sha256Digest::update(const void* bytes, std::size_t size) {
    auto* p = static_cast<const unsigned char*>(bytes);
    // BCryptHashData takes a ULONG length, so larger input goes in pieces of at most 2^30 bytes: a
    // 3 GiB buffer takes three calls.
    while (state_->ok && size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        state_->ok = BCRYPT_SUCCESS(::BCryptHashData(state_->hash, const_cast<PUCHAR>(p), chunk, 0));
        p += chunk;
        size -= chunk;
    }
}

std::optional<std::array<std::uint8_t, 32>> Sha256Digest::finish() {
    if (!state_->ok) return std::nullopt;
    std::array<std::uint8_t, 32> digest{};
    const bool done = BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0));
    // A hash object takes no more data after BCryptFinishHash, so a fresh one is made and the
    // digest can hash again.
    state_->ok = state_->restart();
    if (!done) return std::nullopt;
    return digest;
}

Result<void> random_bytes(void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // These are the same 2^30-byte pieces. A failure returns at once, leaving the earlier
        // pieces filled.
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        const NTSTATUS status = ::BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) return std::unexpected(status_text(status));
        p += chunk;
        size -= chunk;
    }
    return {};
}

}  // namespace qro::platform
