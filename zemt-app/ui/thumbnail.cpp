#include "zemt-app/ui/thumbnail.hpp"

#include <algorithm>
#include <stdexcept>

namespace zemt::app::ui {

std::uint32_t thumbnail_height(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t h = std::uint64_t{height} * kThumbnailWidth / std::max<std::uint32_t>(width, 1);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(h, 1));
}

namespace {

// One output cell's footprint along an axis: the source cells it touches and
// their overlaps. In units where a source cell is `out` long and an output
// cell `in` long, both edges fall on integers, so every overlap is exact.
struct Tap {
    std::uint32_t first = 0;
    std::vector<std::uint64_t> weights;  // overlap with source cells first, first + 1, ...
};

std::vector<Tap> taps(std::uint32_t in, std::uint32_t out) {
    std::vector<Tap> result(out);
    for (std::uint32_t o = 0; o < out; ++o) {
        const std::uint64_t lo = std::uint64_t{o} * in, hi = lo + in;  // the footprint
        const std::uint64_t first = lo / out, last = (hi - 1) / out;     // source cells touched
        Tap& t = result[o];
        t.first = static_cast<std::uint32_t>(first);
        for (std::uint64_t s = first; s <= last; ++s) {
            const std::uint64_t a = std::max(lo, s * out), b = std::min(hi, (s + 1) * out);
            t.weights.push_back(b - a);
        }
    }
    return result;
}

}  // namespace

std::vector<std::uint8_t> area_average_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t out_width,
                                            std::uint32_t out_height) {
    if (out_width == 0 || out_height == 0 || out_width > width || out_height > height ||
        pixels.size() / 4 / width < height) {
        throw std::invalid_argument("area_average_rgba: the output must fit inside a whole source");
    }
    const std::vector<Tap> across = taps(width, out_width), down = taps(height, out_height);
    // Across first: each source row becomes out_width sums weighted in units
    // of 1 / out_width of a source pixel (at most width × 255 each).
    std::vector<std::uint64_t> rows(std::size_t{height} * out_width * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels.data() + std::size_t{y} * width * 4;
        std::uint64_t* dst = rows.data() + std::size_t{y} * out_width * 4;
        for (std::uint32_t o = 0; o < out_width; ++o) {
            const Tap& t = across[o];
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = src + (std::size_t{t.first} + k) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) dst[std::size_t{o} * 4 + c] = sum[c];
        }
    }
    // Then down; the whole footprint weighs width × height units.
    const std::uint64_t whole = std::uint64_t{width} * height;
    std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
    for (std::uint32_t o = 0; o < out_height; ++o) {
        const Tap& t = down[o];
        for (std::uint32_t x = 0; x < out_width; ++x) {
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint64_t* r = rows.data() + ((std::size_t{t.first} + k) * out_width + x) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += t.weights[k] * r[c];
            }
            std::uint8_t* d = out.data() + (std::size_t{o} * out_width + x) * 4;
            for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>((2 * sum[c] + whole) / (2 * whole));
        }
    }
    return out;
}

}  // namespace zemt::app::ui
