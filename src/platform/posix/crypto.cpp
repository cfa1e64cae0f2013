/*
 * Computes SHA-256 digests in pieces and draws random bytes, both through OpenSSL. A Sha256Digest
 * owns one context through State: update feeds it, and finish yields the 32-byte digest and then
 * re-arms the context, so one object can hash again and again.
 */
#include "platform/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qro::platform {

struct Sha256Digest::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // False when allocation or initialisation failed; after that, update does nothing and finish
    // returns nullopt.
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>()) {}
Sha256Digest::~Sha256Digest() = default;
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;

bool Sha256Digest::ok() const { return state_->ok; }

void Sha256Digest::update(const void* bytes, std::size_t size) {
    if (state_->ok) EVP_DigestUpdate(state_->ctx, bytes, size);
}

std::optional<std::array<std::uint8_t, 32>> Sha256Digest::finish() {
    if (!state_->ok) return std::nullopt;
    std::array<std::uint8_t, 32> digest{};
    unsigned int len = 0;
    const bool done = EVP_DigestFinal_ex(state_->ctx, digest.data(), &len) == 1 && len == digest.size();
    // Re-initialised even when finalising failed, so the next update starts a fresh digest; a
    // failed re-init turns the object off.
    state_->ok = EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
    if (!done) return std::nullopt;
    return digest;
}

Result<void> random_bytes(void* buffer, std::size_t size) {
    if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) == 1) return {};
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::unexpected(std::string("source aléatoire du système indisponible"));
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::unexpected(std::string(text));
}

}  // namespace qro::platform
