#include "zemt-bake/assemble/sky_cache_entry.hpp"

#include <bit>
#include <cstring>
#include <string_view>

#include "zemt/bc/image.hpp"
#include "zemt/digest.hpp"

namespace zemt::bake {

namespace {

constexpr std::string_view kSkyEntryMagic = "ZSKYCUBE";
constexpr std::uint32_t kSkyEntryVersion = 1;
constexpr std::size_t kSkyDigestBytes = 32;
constexpr std::size_t kSkyEntryFloats = 3 + 27 + 1;
// Everything but the image bytes.
constexpr std::size_t kSkyHeadBytes = 8 + 4 + 32 + 4 + 4 + 4 + 8;
constexpr std::size_t kSkyFixedBytes = kSkyHeadBytes + kSkyEntryFloats * 4 + kSkyDigestBytes;

static_assert(std::endian::native == std::endian::little, "the entry is written as the host holds it");

void put_sky_bytes(std::vector<std::byte>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    out.insert(out.end(), b, b + n);
}

template <typename T>
void put_sky_value(std::vector<std::byte>& out, T v) {
    put_sky_bytes(out, &v, sizeof v);
}

// Reads forward through bytes whose length was checked before.
class SkyEntryCursor {
public:
    explicit SkyEntryCursor(const std::byte* at) : at_(at) {}
    template <typename T>
    T take() {
        T v;
        std::memcpy(&v, at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    const std::byte* at() const { return at_; }
    void skip(std::size_t n) { at_ += n; }

private:
    const std::byte* at_;
};

std::array<std::uint8_t, kSkyDigestBytes> sky_entry_digest(std::span<const std::byte> bytes) {
    Hasher h;
    h.update(bytes);
    std::array<std::uint8_t, kSkyDigestBytes> d{};
    h.finalize(d);
    return d;
}

std::uint8_t sky_mip_count(std::uint32_t size) {
    return static_cast<std::uint8_t>(std::bit_width(size));  // floor(log2(size)) + 1
}

// The image shape of an entry for a cube of `size` texels a side.
Image sky_entry_shape(std::uint32_t size) {
    Image i;
    i.width = i.height = size;
    i.encoding = ImageEncoding::Bc6h;
    i.color = ColorSpace::Linear;
    i.mips = sky_mip_count(size);
    i.layers = 6;
    return i;
}

}  // namespace

std::optional<std::uint64_t> sky_cache_entry_size(std::uint32_t size) {
    if (size == 0 || size > kImageSideCap) return std::nullopt;
    const auto image = bc::image_byte_size(sky_entry_shape(size));
    if (!image) return std::nullopt;
    return *image + kSkyFixedBytes;
}

std::vector<std::byte> encode_sky_cache_entry(const SkyCacheKey& key, const SkyProducts& p) {
    std::vector<std::byte> out;
    out.reserve(kSkyFixedBytes + p.cube.bytes.size());
    put_sky_bytes(out, kSkyEntryMagic.data(), kSkyEntryMagic.size());
    put_sky_value(out, kSkyEntryVersion);
    put_sky_bytes(out, key.data(), key.size());
    put_sky_value(out, p.cube.width);
    put_sky_value(out, p.cube.height);
    put_sky_value(out, static_cast<std::uint8_t>(p.cube.encoding));
    put_sky_value(out, static_cast<std::uint8_t>(p.cube.color));
    put_sky_value(out, p.cube.mips);
    put_sky_value(out, p.cube.layers);
    put_sky_value(out, static_cast<std::uint64_t>(p.cube.bytes.size()));
    put_sky_bytes(out, p.cube.bytes.data(), p.cube.bytes.size());
    for (const float v : {p.ambient_color.x, p.ambient_color.y, p.ambient_color.z}) put_sky_value(out, v);
    for (const Vec3& c : p.ambient_light)
        for (const float v : {c.x, c.y, c.z}) put_sky_value(out, v);
    put_sky_value(out, p.mean_luminance);
    const auto d = sky_entry_digest(out);
    put_sky_bytes(out, d.data(), d.size());
    return out;
}

std::optional<SkyProducts> read_sky_cache_entry(std::span<const std::byte> bytes, const SkyCacheKey& key,
                                                std::uint32_t size) {
    if (bytes.size() < kSkyFixedBytes) return std::nullopt;
    const std::size_t body = bytes.size() - kSkyDigestBytes;
    const auto want = sky_entry_digest(bytes.first(body));
    if (std::memcmp(want.data(), bytes.data() + body, kSkyDigestBytes) != 0) return std::nullopt;

    SkyEntryCursor c(bytes.data());
    if (std::memcmp(c.at(), kSkyEntryMagic.data(), kSkyEntryMagic.size()) != 0) return std::nullopt;
    c.skip(kSkyEntryMagic.size());
    if (c.take<std::uint32_t>() != kSkyEntryVersion) return std::nullopt;
    if (std::memcmp(c.at(), key.data(), key.size()) != 0) return std::nullopt;
    c.skip(key.size());

    SkyProducts p;
    p.cube = sky_entry_shape(size);
    const auto width = c.take<std::uint32_t>();
    const auto height = c.take<std::uint32_t>();
    const auto encoding = c.take<std::uint8_t>();
    const auto color = c.take<std::uint8_t>();
    const auto mips = c.take<std::uint8_t>();
    const auto layers = c.take<std::uint8_t>();
    const auto count = c.take<std::uint64_t>();
    const auto expected = sky_cache_entry_size(size);
    if (!expected || width != size || height != size || encoding != static_cast<std::uint8_t>(p.cube.encoding) ||
        color != static_cast<std::uint8_t>(p.cube.color) || mips != p.cube.mips || layers != p.cube.layers ||
        bytes.size() != *expected || count != *expected - kSkyFixedBytes)
        return std::nullopt;
    p.cube.bytes.assign(c.at(), c.at() + count);
    c.skip(count);

    p.ambient_color = {c.take<float>(), c.take<float>(), c.take<float>()};
    for (Vec3& v : p.ambient_light) v = {c.take<float>(), c.take<float>(), c.take<float>()};
    p.mean_luminance = c.take<float>();
    return p;
}

}  // namespace zemt::bake
