#pragma once
// Pictures given as encoded bytes (PNG, JPEG), decoded on first use and handed
// to the renderer as textures, kept under a name for the life of the window.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "shared/result.h"

namespace qro::ui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4 bytes, rows top first
};

// PNG or JPEG to 8-bit RGBA. Pictures larger than 8192 pixels a side are refused.
Result<RgbaImage> decode_image(std::span<const unsigned char> bytes);

struct Texture {
    ImTextureID id = nullptr;
    ImVec2 size;
};

class ImageCache {
public:
    // `upload` turns decoded pixels into a texture of the renderer (none when it
    // cannot); `release` frees one when the cache goes.
    using Upload = std::function<std::optional<ImTextureID>(const RgbaImage&)>;
    using Release = std::function<void(ImTextureID)>;
    // Turns the encoded bytes into pixels: decode_image, or one that keeps its
    // results (tests, whose windows share the program's pictures).
    using Decode = std::function<Result<RgbaImage>(std::span<const unsigned char>)>;
    ImageCache(Upload upload, Release release, Decode decode = decode_image);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Registers the encoded bytes under a name; they must outlive the cache.
    void add_bytes(std::string uri, std::span<const unsigned char> bytes);
    // The picture's texture, decoded and uploaded on the first call; none for
    // an unknown name or a picture that could not be decoded (not tried again).
    std::optional<Texture> texture(std::string_view uri);

private:
    struct Entry {
        std::span<const unsigned char> bytes;
        bool tried = false;
        std::optional<Texture> texture;
    };
    Upload upload_;
    Release release_;
    Decode decode_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace qro::ui
