#include "zemt-bake/iw/textures.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/iw/iwi.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake::iw {

namespace {

std::string lower_key(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

RgbaImage solid_image(std::uint32_t side, std::array<std::uint8_t, 4> texel) {
    RgbaImage img{side, side, {}};
    img.pixels.reserve(std::size_t{side} * side * 4);
    for (std::uint32_t i = 0; i < side * side; ++i) img.pixels.insert(img.pixels.end(), texel.begin(), texel.end());
    return img;
}

IrTexture plain(RgbaImage img) { return IrTexture{std::move(img), StoredNone{}}; }

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

std::uint8_t enc_unit(float v) {
    const float scaled = std::round((v * 0.5f + 0.5f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// The converted normal of every pair of stored bytes (alpha holds x, green
// y) as the texel's red, green and blue bytes in memory order, with whether
// it tilts away from straight up (z below 0.98) in the fourth byte, which
// the texel itself holds as 255. Built once, 256 KiB; a texel's conversion
// is then one look-up.
struct NormalTable {
    static constexpr std::uint32_t kTilted = 1u << 24, kOpaque = 0xFFu << 24;
    std::vector<std::uint32_t> texels;
    NormalTable() : texels(65536) {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned g = 0; g < 256; ++g) {
                const float x = static_cast<float>(a) / 255.0f * 4.08f - 2.08f;
                const float y = static_cast<float>(g) / 255.0f * 4.0645199f - 2.0645199f;
                const float z = 1.0f / std::sqrt(x * x + y * y + 1.0f);
                std::uint8_t t[4] = {128, 128, 255, 0};
                if (std::isfinite(z) && z > 0.0f) {
                    t[0] = enc_unit(x * z), t[1] = enc_unit(y * z), t[2] = enc_unit(z);
                    t[3] = z < 0.98f ? 1 : 0;
                }
                std::memcpy(&texels[a << 8 | g], t, 4);
            }
    }
};

const NormalTable& normal_table() {
    static const NormalTable table;
    return table;
}

}  // namespace

namespace {

// The image made ahead for this ref, taken out of the list; none when there
// is none or it was made for another ref of the name.
std::optional<IwImageAhead> take_ahead(std::unordered_map<std::string, IwImageAhead>& made, const std::string& key,
                                       const ImageRef& ref) {
    if (made.empty()) return std::nullopt;
    const auto it = made.find(key);
    if (it == made.end() || it->second.record != image_ref_record(ref)) return std::nullopt;
    IwImageAhead out = std::move(it->second);
    made.erase(it);
    return out;
}

}  // namespace

void make_images_ahead(IwTextureContext& ctx, std::span<const ImageRef> textures, std::span<const ImageRef> rgba) {
    struct Job {
        const ImageRef* ref;
        bool rgba;
        std::string key;
    };
    std::vector<Job> jobs;
    for (const bool as_rgba : {false, true}) {
        std::unordered_map<std::string, bool> seen;
        for (const ImageRef& ref : as_rgba ? rgba : textures) {
            const std::string_view name = image_ref_name(ref);
            if (!name.empty() && name.front() == '$') continue;
            std::string key = lower_key(name);
            if (seen.emplace(key, true).second) jobs.push_back({&ref, as_rgba, std::move(key)});
        }
    }
    // Loads that may not run at once run first, one after another.
    const bool together = ctx.images->concurrent_loads();
    std::vector<std::optional<std::vector<std::byte>>> files(together ? 0 : jobs.size());
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = ctx.images->load_iw_image(image_ref_name(*jobs[i].ref));
    std::vector<IwImageAhead> made = platform::pool::map<IwImageAhead>(jobs.size(), [&](std::size_t i) {
        const Job& job = jobs[i];
        const std::string_view name = image_ref_name(*job.ref);
        IwImageAhead a;
        a.record = image_ref_record(*job.ref);
        std::optional<std::vector<std::byte>> bytes = together ? ctx.images->load_iw_image(name) : std::move(files[i]);
        if (bytes) {
            a.fetched = true;
            if (job.rgba) {
                auto img = read_iwi_rgba(*bytes);
                if (img) a.made = std::move(*img);
                else a.made = std::move(img).error();
            } else {
                auto tex = iwi_material_texture(name, *bytes);
                if (tex) a.made = std::move(*tex);
                else a.made = std::move(tex).error();
            }
        } else if (a.record) {
            if (auto img = decode_zone_image_pixels(*a.record)) {
                a.fetched = true;
                if (job.rgba) a.made = std::move(*img);
                else a.made = plain(std::move(*img));
            }
        }
        return a;
    });
    for (std::size_t i = 0; i < jobs.size(); ++i)
        (jobs[i].rgba ? ctx.ahead.rgba : ctx.ahead.textures).insert_or_assign(jobs[i].key, std::move(made[i]));
}

FetchedImage fetch_material_image(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report) {
    const std::string_view name = image_ref_name(ref);
    if (auto bytes = ctx.images->load_iw_image(name)) return std::move(*bytes);
    if (const IwImageRecord* rec = image_ref_record(ref))
        if (auto img = decode_zone_image_pixels(*rec)) return std::move(*img);
    report.unresolved.push_back(fmt::format("images/{}.iwi: missing", name));
    return std::monostate{};
}

std::optional<RgbaImage> load_material_image_rgba(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report) {
    if (auto a = take_ahead(ctx.ahead.rgba, lower_key(image_ref_name(ref)), ref)) {
        if (!a->fetched) report.unresolved.push_back(fmt::format("images/{}.iwi: missing", image_ref_name(ref)));
        if (auto* img = std::get_if<RgbaImage>(&a->made)) return std::move(*img);
        if (const auto* error = std::get_if<platform::Error>(&a->made))
            report.unresolved.push_back(fmt::format("images/{}.iwi: {}", image_ref_name(ref), *error));
        return std::nullopt;
    }
    FetchedImage got = fetch_material_image(ctx, ref, report);
    if (auto* bytes = std::get_if<std::vector<std::byte>>(&got)) {
        auto img = read_iwi_rgba(*bytes);
        if (!img) {
            report.unresolved.push_back(fmt::format("images/{}.iwi: {}", image_ref_name(ref), img.error()));
            return std::nullopt;
        }
        return std::move(*img);
    }
    if (auto* img = std::get_if<RgbaImage>(&got)) return std::move(*img);
    return std::nullopt;
}

IwTextureHit load_material_texture(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report) {
    const std::string_view name = image_ref_name(ref);
    if (!name.empty() && name.front() == '$') return builtin_texture(ctx, name);
    IwTextureKey key{lower_key(name), false};
    if (auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    IwTextureHit hit;
    if (auto a = take_ahead(ctx.ahead.textures, key.name, ref)) {
        if (!a->fetched) report.unresolved.push_back(fmt::format("images/{}.iwi: missing", name));
        if (auto* tex = std::get_if<IrTexture>(&a->made)) hit = {true, push_named_texture(ctx, std::move(*tex), name)};
        if (const auto* error = std::get_if<platform::Error>(&a->made))
            report.unresolved.push_back(fmt::format("images/{}.iwi: {}", name, *error));
        ctx.cache.emplace(std::move(key), hit);
        return hit;
    }
    FetchedImage got = fetch_material_image(ctx, ref, report);
    if (auto* bytes = std::get_if<std::vector<std::byte>>(&got)) {
        auto tex = iwi_material_texture(name, *bytes);
        if (tex)
            hit = {true, push_named_texture(ctx, std::move(*tex), name)};
        else
            report.unresolved.push_back(fmt::format("images/{}.iwi: {}", name, tex.error()));
    } else if (auto* img = std::get_if<RgbaImage>(&got)) {
        hit = {true, push_named_texture(ctx, plain(std::move(*img)), name)};
    }
    ctx.cache.emplace(std::move(key), hit);
    return hit;
}

IwTextureHit builtin_texture(IwTextureContext& ctx, std::string_view name) {
    IwTextureKey key{lower_key(name), false};
    if (auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    std::string_view rest = key.name;
    while (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
    std::optional<std::array<std::uint8_t, 4>> colour;
    if (rest == "white" || rest == "identitynormalmap")
        colour = std::array<std::uint8_t, 4>{255, 255, 255, 255};
    else if (rest == "black")
        colour = std::array<std::uint8_t, 4>{0, 0, 0, 255};
    IwTextureHit hit;
    if (colour) hit = {true, push_named_texture(ctx, plain(solid_image(4, *colour)), name)};
    ctx.cache.emplace(std::move(key), hit);
    return hit;
}

std::uint32_t flat_colour_texture(IwTextureContext& ctx, std::string_view material, std::uint32_t colour) {
    const std::array<std::uint8_t, 4> texel = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                               static_cast<std::uint8_t>(colour >> 16), 255};
    return push_named_texture(ctx, plain(solid_image(4, texel)), fmt::format("$flat/{}", material));
}

std::optional<std::pair<float, float>> image_mean_luma_alpha(IwTextureContext& ctx, const ImageRef& ref,
                                                             BakeStats& report) {
    const std::string_view name = image_ref_name(ref);
    if (!name.empty() && name.front() == '$') return std::nullopt;
    const std::optional<RgbaImage> img = load_material_image_rgba(ctx, ref, report);
    if (!img) return std::nullopt;
    double luma = 0.0, alpha = 0.0;
    const std::uint64_t texels = static_cast<std::uint64_t>(img->width) * img->height;
    for (std::uint64_t i = 0; i < texels && i * 4 + 3 < img->pixels.size(); ++i) {
        const std::uint8_t* t = &img->pixels[i * 4];
        luma += (0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2]) / 255.0;
        alpha += t[3] / 255.0;
    }
    const double n = static_cast<double>(std::max<std::uint64_t>(texels, 1));
    return std::pair{static_cast<float>(luma / n), static_cast<float>(alpha / n)};
}

IwTextureHit convert_normal_map(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report) {
    const std::string_view name = image_ref_name(ref);
    IwTextureKey key{lower_key(name), true};
    if (auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    IwTextureHit hit;
    if (!name.empty() && name.front() != '$') {
        if (std::optional<RgbaImage> img = load_material_image_rgba(ctx, ref, report)) {
            const std::uint32_t* texels = normal_table().texels.data();
            std::uint8_t* const px = img->pixels.data();
            const std::size_t count = img->pixels.size() / 4;
            // Texels convert apart: runs of them go on the pool.
            constexpr std::size_t kRun = 16384;
            std::atomic<std::uint8_t> relief{0};
            platform::pool::for_each((count + kRun - 1) / kRun, [&](std::size_t run) {
                std::uint32_t tilt = 0;
                for (std::size_t i = run * kRun; i < std::min(count, (run + 1) * kRun); ++i) {
                    std::uint8_t* t = px + 4 * i;
                    const std::uint32_t entry = texels[static_cast<std::size_t>(t[3]) << 8 | t[1]];
                    const std::uint32_t texel = entry | NormalTable::kOpaque;
                    std::memcpy(t, &texel, 4);
                    tilt |= entry;
                }
                if (tilt & NormalTable::kTilted) relief.store(1, std::memory_order_relaxed);
            });
            if (relief.load()) ++ctx.relief;
            hit = {true, push_named_texture(ctx, plain(std::move(*img)), name)};
        }
    }
    ctx.cache.emplace(std::move(key), hit);
    return hit;
}

IwTextureHit multiply_texture(IwTextureContext& ctx, const ImageRef& ref, BakeStats& report) {
    const std::string_view name = image_ref_name(ref);
    IwTextureKey key{lower_key(name), false};
    key.name.push_back('\0');
    key.name += "multiply";
    if (auto it = ctx.cache.find(key); it != ctx.cache.end()) return it->second;
    IwTextureHit hit;
    if (std::optional<RgbaImage> img = load_material_image_rgba(ctx, ref, report)) {
        for (std::size_t i = 0; i + 3 < img->pixels.size(); i += 4) {
            std::uint8_t* t = &img->pixels[i];
            const std::uint8_t top = std::max({t[0], t[1], t[2]});
            t[0] = t[1] = t[2] = 0;
            t[3] = static_cast<std::uint8_t>(255 - top);
        }
        hit = {true, push_named_texture(ctx, plain(std::move(*img)), fmt::format("{}&multiply", name))};
    }
    ctx.cache.emplace(std::move(key), hit);
    return hit;
}

void expand_l8(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint64_t texels) {
    for (std::uint64_t i = 0; i < texels && i < in.size(); ++i, out += 4) out[0] = out[1] = out[2] = in[i], out[3] = 255;
}

void expand_a8l8(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint64_t texels) {
    for (std::uint64_t i = 0; i < texels && i * 2 + 1 < in.size(); ++i, out += 4)
        out[0] = out[1] = out[2] = in[i * 2], out[3] = in[i * 2 + 1];
}

std::optional<RgbaImage> decode_zone_image_pixels(const IwImageRecord& image) {
    if (image.data.empty() || image.width == 0 || image.height == 0 || image.kind_byte != kIwImageKind2d)
        return std::nullopt;
    const std::uint32_t w = image.width, h = image.height;
    const std::uint64_t n = std::uint64_t{w} * h;
    const std::span<const std::uint8_t> data = image.data;
    RgbaImage img{w, h, {}};
    const auto bgra = [&](bool keep_alpha) -> std::optional<RgbaImage> {
        if (data.size() / 4 < n) return std::nullopt;
        img.pixels.resize(n * 4);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* s = &data[i * 4];
            std::uint8_t* d = &img.pixels[i * 4];
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = keep_alpha ? s[3] : 255;
        }
        return std::move(img);
    };
    const auto blocks = [&](bc::BcFormat f, std::uint64_t block_bytes) -> std::optional<RgbaImage> {
        // Whole blocks: a side that is no multiple of 4 still takes a block.
        const std::uint64_t need = ((std::uint64_t{w} + 3) / 4) * ((std::uint64_t{h} + 3) / 4) * block_bytes;
        auto texels = bc::decode_bc_mip_rgba8(f, w, h, data.first(std::min<std::uint64_t>(data.size(), need)));
        if (!texels || texels->size() < n * 4) return std::nullopt;
        texels->resize(n * 4);
        img.pixels = std::move(*texels);
        return std::move(img);
    };
    switch (image.format) {
        case 21: return bgra(true);
        case 22: return bgra(false);
        case 50:
            if (data.size() < n) return std::nullopt;
            img.pixels.resize(n * 4);
            expand_l8(data, img.pixels.data(), n);
            return img;
        case 51:
            if (data.size() / 2 < n) return std::nullopt;
            img.pixels.resize(n * 4);
            expand_a8l8(data, img.pixels.data(), n);
            return img;
        case fourcc('D', 'X', 'T', '1'): return blocks(bc::BcFormat::Bc1, 8);
        case fourcc('D', 'X', 'T', '3'): return blocks(bc::BcFormat::Bc2, 16);
        case fourcc('D', 'X', 'T', '5'): return blocks(bc::BcFormat::Bc3, 16);
        default: return std::nullopt;
    }
}

}  // namespace zemt::bake::iw
