/*
 * Decodes PNG or JPEG bytes into RGBA with stb_image and caches renderer textures by name.
 * add_bytes stores the encoded span without decoding it. texture() decodes and uploads on its
 * first call for a name, through the injected functions. Registering a name again frees its old
 * texture and resets the entry, and the destructor frees every texture still held through release.
 */
#include "ui/images.h"

#include <climits>
#include <cstring>
#include <memory>

#include <stb_image.h>

#include "shared/result.h"

namespace qro::ui {

namespace {
constexpr int kMaxSide = 8192;
}

Result<RgbaImage> decode_image(std::span<const unsigned char> bytes) {
    // stb_image takes the length as an int, so spans above INT_MAX are refused before the cast
    // below.
    if (bytes.empty() || bytes.size() > std::size_t(INT_MAX))
        return std::unexpected(std::string("image vide ou trop grande"));
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, channels = 0;
    // Reading the header alone first lets oversized images be refused before any pixel memory is
    // allocated.
    if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels))
        return std::unexpected(std::string(stbi_failure_reason()));
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return std::unexpected(std::string("dimensions d'image refusées"));
    // Asking for 4 channels makes stb convert any source to RGBA; `channels` still holds the
    // file's own count, so the copy uses 4 bytes a pixel, a 2 by 3 image giving 24.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4), stbi_image_free);
    if (!pixels) return std::unexpected(std::string(stbi_failure_reason()));
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * 4);
    return image;
}

ImageCache::ImageCache(Upload upload, Release release, Decode decode)
    : upload_(std::move(upload)), release_(std::move(release)), decode_(std::move(decode)) {}

ImageCache::~ImageCache() {
    if (!release_) return;
    for (auto& [uri, entry] : entries_)
        if (entry.texture) release_(entry.texture->id);
}

void ImageCache::add_bytes(std::string uri, std::span<const unsigned char> bytes) {
    Entry& entry = entries_[std::move(uri)];
    if (entry.texture && release_) release_(entry.texture->id);
    entry = Entry{bytes, false, std::nullopt};
}

std::optional<Texture> ImageCache::texture(std::string_view uri) {
    auto it = entries_.find(uri);
    if (it == entries_.end()) return std::nullopt;
    Entry& entry = it->second;
    // `tried` is set before decoding, so a failed decode or upload is not attempted again; with no
    // upload function the entry stays without a texture.
    if (!entry.tried) {
        entry.tried = true;
        if (auto image = decode_(entry.bytes)) {
            if (auto id = upload_ ? upload_(*image) : std::nullopt)
                entry.texture = Texture{*id, ImVec2(float(image->width), float(image->height))};
        }
    }
    return entry.texture;
}

}  // namespace qro::ui
