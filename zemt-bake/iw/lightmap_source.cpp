// A lightmap entry's images decoded into the page the conversion reads.

#include <array>
#include <iterator>

#include "zemt-bake/iw/lightmaps.hpp"

namespace zemt::bake::iw {

namespace {

// B, G, R, A bytes read as texels (R, G, B, A) / 255, four bytes a step:
// a plane is made in one pass, each texel written once. Each byte's b / 255
// comes from a table: the same floats, without a division each.
class BgraTexels {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Rgba4f;
    using difference_type = std::ptrdiff_t;
    using pointer = const Rgba4f*;
    using reference = Rgba4f;

    explicit BgraTexels(const std::uint8_t* at) : at_(at) {}
    Rgba4f operator*() const {
        const float* f = fractions();
        return {f[at_[2]], f[at_[1]], f[at_[0]], f[at_[3]]};
    }
    Rgba4f operator[](difference_type n) const { return *(*this + n); }
    BgraTexels& operator++() { return at_ += 4, *this; }
    BgraTexels operator++(int) { BgraTexels t = *this; ++*this; return t; }
    BgraTexels& operator--() { return at_ -= 4, *this; }
    BgraTexels operator--(int) { BgraTexels t = *this; --*this; return t; }
    BgraTexels& operator+=(difference_type n) { return at_ += 4 * n, *this; }
    BgraTexels& operator-=(difference_type n) { return at_ -= 4 * n, *this; }
    friend BgraTexels operator+(BgraTexels a, difference_type n) { return a += n; }
    friend BgraTexels operator+(difference_type n, BgraTexels a) { return a += n; }
    friend BgraTexels operator-(BgraTexels a, difference_type n) { return a -= n; }
    friend difference_type operator-(const BgraTexels& a, const BgraTexels& b) { return (a.at_ - b.at_) / 4; }
    friend auto operator<=>(const BgraTexels& a, const BgraTexels& b) = default;

private:
    static const float* fractions() {
        static const std::array<float, 256> table = [] {
            std::array<float, 256> out{};
            for (std::size_t b = 0; b < 256; ++b) out[b] = static_cast<float>(b) / 255.0f;
            return out;
        }();
        return table.data();
    }
    const std::uint8_t* at_;
};

}  // namespace

std::optional<LightmapSource> lightmap_source_of_images(const LightmapImage* colour, const LightmapImage* mask,
                                                        bool empty_pages) {
    if (!colour || colour->data.empty() || colour->format != 21 || colour->height % 2 != 0) return std::nullopt;
    if (!empty_pages && (colour->width == 0 || colour->height == 0)) return std::nullopt;
    // The sizes are 16-bit: the byte counts do not wrap.
    const std::uint64_t w = colour->width, h = colour->height / 2;
    if (colour->data.size() < w * 2 * h * 4) return std::nullopt;
    LightmapSource src;
    src.width = w;
    src.height = h;
    const std::uint8_t* bgra = colour->data.data();
    src.ambient.assign(BgraTexels(bgra), BgraTexels(bgra + 4 * w * h));
    src.directional.assign(BgraTexels(bgra + 4 * w * h), BgraTexels(bgra + 8 * w * h));
    const std::uint64_t mask_bytes = mask ? std::uint64_t{mask->width} * mask->height : 0;
    if (mask && !mask->data.empty() && mask->format == 50 && mask_bytes && mask->data.size() >= mask_bytes) {
        src.sun_mask.assign(mask->data.begin(), mask->data.begin() + static_cast<std::ptrdiff_t>(mask_bytes));
        src.mask_width = mask->width;
        src.mask_height = mask->height;
    } else {
        src.sun_mask.assign(w * h, 255);
        src.mask_width = w;
        src.mask_height = h;
    }
    return src;
}

}  // namespace zemt::bake::iw
