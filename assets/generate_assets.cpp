// Draws the window's three pictures: the background (fond.jpg, 1660x948), the
// logo (logo-512.png) and the window icon (icon-256.png). Deterministic: the
// same program writes the same bytes, so the committed files can be remade.
//
//   cmake --build build --target qro_generate_assets
//   build/qro_generate_assets assets

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Integer hash to [0, 1): the only source of "randomness".
double hash01(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return (x & 0xffffff) / double(0x1000000);
}

// Smooth 1-D value noise with octaves, for ridge lines.
double noise1(double x, std::uint32_t seed) {
    double i = std::floor(x);
    double f = x - i;
    double a = hash01(std::uint32_t(std::int64_t(i)) * 2654435761U + seed);
    double b = hash01(std::uint32_t(std::int64_t(i) + 1) * 2654435761U + seed);
    double u = f * f * (3 - 2 * f);
    return a + (b - a) * u;
}

double fractal1(double x, std::uint32_t seed) {
    double sum = 0, amp = 0.5, freq = 1;
    for (int o = 0; o < 6; ++o) {
        sum += amp * noise1(x * freq, seed + o * 101);
        amp *= 0.5;
        freq *= 2.07;
    }
    return sum;
}

std::uint8_t to_byte(double v) { return std::uint8_t(std::clamp(std::lround(v * 255.0), 0L, 255L)); }

bool write_background(const std::string& file) {
    const int w = 1660, h = 948;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    const Rgb zenith{0.05, 0.06, 0.16}, mid{0.22, 0.14, 0.30}, horizon{0.86, 0.52, 0.24};
    const double moon_x = 0.72 * w, moon_y = 0.24 * h, moon_r = 38;
    // Three ridges, far to near: height of the ridge at each column.
    struct Ridge {
        double base, amplitude, scale;
        std::uint32_t seed;
        Rgb colour;
    };
    const Ridge ridges[] = {
        {0.58, 0.20, 1.0 / 260, 11, {0.20, 0.15, 0.24}},
        {0.70, 0.16, 1.0 / 170, 23, {0.11, 0.09, 0.14}},
        {0.84, 0.12, 1.0 / 110, 37, {0.04, 0.035, 0.05}},
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = double(y) / h;
            Rgb c = v < 0.45 ? mix(zenith, mid, v / 0.45) : mix(mid, horizon, (v - 0.45) / 0.25);
            // Stars in the upper sky, fading towards the horizon.
            std::uint32_t cell = std::uint32_t(y) * 7919U + std::uint32_t(x) * 104729U;
            double star = hash01(cell);
            if (star > 0.9985 && v < 0.5) {
                double s = (star - 0.9985) / 0.0015 * (1 - v / 0.5);
                c = mix(c, {1, 0.97, 0.9}, s);
            }
            // The moon and its glow.
            double d = std::hypot(x - moon_x, y - moon_y);
            c = mix(c, {0.98, 0.86, 0.60}, 0.35 * std::exp(-d / 140.0));
            c = mix(c, {1.0, 0.95, 0.82}, smoothstep(moon_r + 1.5, moon_r - 1.5, d));
            // Ridges with a band of mist above each.
            for (const Ridge& r : ridges) {
                double top = (r.base - r.amplitude * fractal1(x * r.scale, r.seed)) * h;
                double mist = smoothstep(top - 60, top, y) * 0.25;
                c = mix(c, {0.55, 0.42, 0.45}, mist * (1 - v));
                c = mix(c, r.colour, smoothstep(top - 1.0, top + 1.0, y));
            }
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = to_byte(c.r);
            p[1] = to_byte(c.g);
            p[2] = to_byte(c.b);
        }
    }
    return stbi_write_jpg(file.c_str(), w, h, 3, px.data(), 90) != 0;
}

// The emblem: a gold ring with twelve ticks around a dark disc holding a green
// four-pointed crystal. Coordinates are in units of the radius, centred.
struct Rgba {
    double r, g, b, a;
};

Rgba over(Rgba top, Rgba under) {
    double a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto ch = [&](double t, double u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {ch(top.r, under.r), ch(top.g, under.g), ch(top.b, under.b), a};
}

Rgba emblem(double x, double y) {
    const double r = std::hypot(x, y);
    const double angle = std::atan2(y, x);
    Rgba c{0, 0, 0, 0};
    // Dark disc with a warm centre.
    if (r < 0.80) {
        Rgb disc = mix({0.20, 0.14, 0.08}, {0.05, 0.04, 0.03}, r / 0.80);
        c = {disc.r, disc.g, disc.b, 1};
    }
    // Gold ring, lit from the upper left.
    if (r >= 0.78 && r <= 0.96) {
        double light = 0.75 + 0.25 * std::cos(angle + 2.3);
        double edge = 1 - std::abs((r - 0.87) / 0.09);
        Rgb gold = mix({0.55, 0.38, 0.10}, {0.91, 0.77, 0.28}, light * (0.6 + 0.4 * edge));
        c = {gold.r, gold.g, gold.b, 1};
    }
    // Twelve ticks on the ring.
    double sector = std::fmod(angle + 2 * kPi, kPi / 6);
    if (r > 0.82 && r < 0.92 && std::abs(sector - kPi / 12) < 0.035) c = over({0.30, 0.20, 0.05, 1}, c);
    // The crystal: |x|/a + |y|/b < 1, shaded by facet.
    const double a = 0.30, b = 0.60;
    double k = std::abs(x) / a + std::abs(y) / b;
    if (k < 1) {
        bool left = x < 0, upper = y < 0;
        double shade = upper ? (left ? 1.0 : 0.80) : (left ? 0.62 : 0.45);
        Rgb green = mix({0.10, 0.35, 0.12}, {0.47, 0.86, 0.35}, shade);
        green = mix(green, {0.85, 1.0, 0.75}, smoothstep(0.35, 0.0, k) * 0.5);
        c = over({green.r, green.g, green.b, 1}, c);
    }
    // Small gold crystals on the horizontal axis.
    double k2 = std::abs(std::abs(x) - 0.52) / 0.10 + std::abs(y) / 0.20;
    if (k2 < 1) c = over({0.91, 0.77, 0.28, 1}, c);
    return c;
}

bool write_emblem(const std::string& file, int size) {
    std::vector<std::uint8_t> px(std::size_t(size) * size * 4);
    const int ss = 4;  // supersampling per axis
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    double u = ((x + (sx + 0.5) / ss) / size) * 2 - 1;
                    double v = ((y + (sy + 0.5) / ss) / size) * 2 - 1;
                    Rgba c = emblem(u, v);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            std::uint8_t* p = &px[(std::size_t(y) * size + x) * 4];
            if (a > 0) {
                p[0] = to_byte(r / a);
                p[1] = to_byte(g / a);
                p[2] = to_byte(b / a);
            }
            p[3] = to_byte(a / (ss * ss));
        }
    }
    return stbi_write_png(file.c_str(), size, size, 4, px.data(), size * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    bool ok = write_background(dir + "/fond.jpg") && write_emblem(dir + "/logo-512.png", 512) &&
              write_emblem(dir + "/icon-256.png", 256);
    if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
