#include "zemt-bake/assemble/textures_encode.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/ir/stage_thread.hpp"

namespace zemt::bake {

namespace {

// The deduplication key: maps, colour texture and the draw kind.
struct MaterialKey {
    MaterialMaps maps;
    std::uint32_t texture = 0;
    MaterialKind kind;
    bool operator==(const MaterialKey& o) const {
        return maps_eq(maps, o.maps) && texture == o.texture && kind == o.kind;
    }
};

std::size_t mix(std::size_t h, std::uint64_t v) {
    // 64-bit multiplicative mixing; only the distribution matters.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t slot(const std::optional<std::uint32_t>& s) { return s ? (std::uint64_t{1} << 32) | *s : 0; }

struct MaterialKeyHash {
    std::size_t operator()(const MaterialKey& k) const {
        const MaterialMaps& m = k.maps;
        std::size_t h = 0;
        for (const auto* s : {&m.normal, &m.orm, &m.emissive, &m.albedo_b, &m.specular, &m.detail, &m.paint,
                              &m.normal_b, &m.orm_b})
            h = mix(h, slot(*s));
        h = mix(h, k.texture);
        const MaterialKind& d = k.kind;
        const std::uint64_t bytes =
            std::uint64_t{d.sort} | std::uint64_t{static_cast<std::uint8_t>(d.blend)} << 8 |
            std::uint64_t{d.depth_write} << 16 |
            std::uint64_t{d.alpha_test ? static_cast<std::uint8_t>(*d.alpha_test) + 1u : 0u} << 24 |
            std::uint64_t{d.two_sided} << 32 | std::uint64_t{d.polygon_offset} << 40 | std::uint64_t{d.env_map} << 48 |
            std::uint64_t{d.no_mips} << 56;
        h = mix(h, bytes);
        return mix(h, d.sky);
    }
};

template <typename T, typename Eq>
bool both_absent_or_equal(const std::optional<T>& a, const std::optional<T>& b, Eq eq) {
    if (a.has_value() != b.has_value()) return false;
    return !a || eq(*a, *b);
}

// The parts compared inside one key's list. The records' own == compares
// their floats as floats (a NaN equals nothing, 0.0 equals -0.0).
bool same_within_key(const Material& a, const Material& b) {
    return both_absent_or_equal(a.shading, b.shading, [](const Shading& x, const Shading& y) { return shading_eq(x, y); }) &&
           both_absent_or_equal(a.water, b.water, [](const Water& x, const Water& y) { return x == y; }) &&
           both_absent_or_equal(a.mask, b.mask, [](const MaterialMask& x, const MaterialMask& y) {
               return x.invert_height == y.invert_height && x.vertex == y.vertex && x.gain == y.gain &&
                      x.power == y.power && x.height == y.height;
           });
}

bool is_block_encoding(ImageEncoding e) {
    switch (e) {
        case ImageEncoding::Bc1:
        case ImageEncoding::Bc3:
        case ImageEncoding::Bc4:
        case ImageEncoding::Bc5:
        case ImageEncoding::Bc6h:
        case ImageEncoding::Bc7:
            return true;
        default:
            return false;
    }
}

// Whether an encoded slot still serves the final use and flags.
bool still_fits(const EncodedTexture& e, std::uint8_t use, std::uint8_t alpha, std::uint8_t alpha_mask,
                std::uint8_t no_mips) {
    if (static_cast<std::uint8_t>(e.use) != use) return false;
    if (alpha && !e.alpha) return false;
    if (alpha_mask && !e.alpha_mask) return false;
    if (!no_mips && !e.has_mips) return false;
    return true;
}

constexpr auto kPollPeriod = std::chrono::milliseconds(50);

}  // namespace

std::optional<IrTexture> no_texture_reload(std::uint32_t) { return std::nullopt; }

std::string material_kind_text(const MaterialKind& kind) {
    static constexpr const char* blends[] = {"opaque  ", "alpha   ", "additive", "multiply"};
    const auto blend = static_cast<std::uint8_t>(kind.blend);
    std::string out = fmt::format("sort {:<3} ", kind.sort);
    if (blend <= kBlendModeMax)
        out += blends[blend];
    else
        out += fmt::format("{:<8}", blend);
    if (kind.depth_write) out += " depthwrite";
    if (kind.alpha_test) {
        switch (*kind.alpha_test) {
            case AlphaTest::Gt0: out += " gt0"; break;
            case AlphaTest::Lt128: out += " lt128"; break;
            case AlphaTest::Ge128: out += " ge128"; break;
        }
    }
    if (kind.two_sided) out += " twosided";
    if (kind.polygon_offset) out += " offset";
    if (kind.env_map) out += " envmap";
    if (kind.no_mips) out += " nomips";
    return out;
}

MergedMaterials merge_materials(std::span<const Material> materials, std::span<const std::uint8_t> flags,
                                std::span<const std::uint8_t> no_mips) {
    if (flags.size() < materials.size())
        platform::fault(fmt::format("{} material flags for {} materials", flags.size(), materials.size()));
    MergedMaterials out;
    out.remap.reserve(materials.size());
    std::unordered_map<MaterialKey, std::vector<std::uint32_t>, MaterialKeyHash> table;
    table.reserve(materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i) {
        Material copy = materials[i];
        copy.kind.no_mips = copy.texture < no_mips.size() && no_mips[copy.texture] != 0;
        std::vector<std::uint32_t>& list = table[MaterialKey{copy.maps, copy.texture, copy.kind}];
        std::optional<std::uint32_t> match;
        for (std::uint32_t j : list)
            if (same_within_key(copy, out.materials[j])) {
                match = j;
                break;
            }
        if (match) {
            out.remap.push_back(*match);
            continue;
        }
        const auto index = static_cast<std::uint32_t>(out.materials.size());
        out.materials.push_back(std::move(copy));
        out.flags.push_back(flags[i]);
        list.push_back(index);
        out.remap.push_back(index);
    }
    return out;
}

platform::Result<EncodedTextures> encode_textures(std::vector<PendingTexture> textures,
                                                  std::span<const Material> materials,
                                                  std::vector<std::uint8_t> material_flags, const Options& options,
                                                  BakeStats& stats, StageProgress& progress,
                                                  const TextureReload& reload, const TextureFit& fit) {
    // 1. Uses from the final materials; a texture no material names is albedo.
    const TextureUses uses = texture_uses(materials, textures.size());
    const auto use_of = [&](std::size_t i) -> std::uint8_t {
        return uses.uses[i] == kNoTextureUse ? static_cast<std::uint8_t>(TextureUse::Albedo) : uses.uses[i];
    };

    // 2. Material deduplication.
    MergedMaterials merged = merge_materials(materials, material_flags, uses.no_mips);
    material_flags = {};

    // 3. Slot pass: queued textures and encoded ones that no longer fit become jobs.
    struct Job {
        std::uint32_t index = 0;
        IrTexture texture;
    };
    std::vector<Job> jobs;
    std::vector<bool> waiting(textures.size(), false);
    std::uint64_t reencoded = 0;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        if (auto* queued = std::get_if<IrTexture>(&textures[i])) {
            jobs.push_back({index, std::move(*queued)});
            waiting[i] = true;
            continue;
        }
        const auto& encoded = std::get<EncodedTexture>(textures[i]);
        if (still_fits(encoded, use_of(i), uses.alpha[i], uses.alpha_mask[i], uses.no_mips[i])) continue;
        std::optional<IrTexture> again = reload ? reload(index) : std::nullopt;
        if (!again)
            return platform::failf("texture {} changed its use after it was encoded and cannot be decoded again", index);
        jobs.push_back({index, std::move(*again)});
        textures[i] = PendingTexture(std::in_place_index<0>, IrTexture{});  // the encoded data is dropped
        waiting[i] = true;
        ++reencoded;
    }
    if (reencoded > 0)
        stats.notes.push_back(fmt::format(
            "{} texture(s) re-encoded from source after a later material changed their use", reencoded));

    // 4. Encoding: the jobs mapped over the pool on the encoder thread, the
    // calling thread polling the count of finished jobs.
    const std::size_t total = std::max<std::size_t>(jobs.size(), 1);
    std::atomic<std::uint64_t> finished{0};
    const TextureFit encode_one = fit ? fit : TextureFit(fit_texture_to_budget);
    auto results = run_stage_thread<std::vector<platform::Result<EncodedTexture>>>(
        "texture encoder", kPollPeriod,
        [&] {
            return platform::pool::map<platform::Result<EncodedTexture>>(jobs.size(), [&](std::size_t j) {
                const std::uint32_t i = jobs[j].index;
                auto r = encode_one(std::move(jobs[j].texture), static_cast<TextureUse>(use_of(i)),
                                               uses.alpha[i] != 0, uses.alpha_mask[i] != 0, uses.no_mips[i] != 0,
                                               options);
                finished.fetch_add(1, std::memory_order_relaxed);
                return r;
            });
        },
        [&] {
            progress("textures", static_cast<float>(finished.load(std::memory_order_relaxed)) /
                                     static_cast<float>(total));
        });

    // 5. Results in job order; the first failure (lowest index) ends the call.
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        if (!results[j]) return std::unexpected(std::move(results[j]).error());
        const std::uint32_t i = jobs[j].index;
        textures[i] = PendingTexture(std::in_place_index<1>, std::move(*results[j]));
        waiting[i] = false;
    }
    results = {};
    jobs = {};

    // 6. Lists and texture counters.
    EncodedTextures out;
    out.images.reserve(textures.size());
    out.texture_previews.reserve(textures.size());
    std::uint64_t edge_filled = 0, as_found = 0, block = 0, jpeg = 0, png = 0, bytes = 0;
    std::map<std::string, std::uint64_t> by_use;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        auto* e = std::get_if<EncodedTexture>(&textures[i]);
        if (waiting[i] || !e) return platform::fail("texture not encoded");
        if (e->edge_filled) ++edge_filled;
        if (e->kept_stored)
            ++as_found;
        else if (is_block_encoding(e->image.encoding))
            ++block;
        else if (e->image.encoding == ImageEncoding::Jpeg)
            ++jpeg;
        else
            ++png;
        ++by_use[std::string(texture_use_name(e->use))];
        bytes += e->image.bytes.size();
        out.images.push_back(std::move(e->image));
        out.texture_previews.push_back(std::move(e->preview));
    }
    textures = {};
    stats.textures_edge_filled += edge_filled;
    stats.textures_as_found += as_found;
    stats.textures_block_compressed += block;
    stats.textures_jpeg += jpeg;
    stats.textures_png += png;
    for (const auto& [name, count] : by_use) stats.slots[name] += count;
    stats.texture_bytes += bytes;
    stats.textures = out.images.size();

    // 7. Done.
    progress("textures", 1.0f);

    // 8. Material counters.
    std::uint64_t emissive = 0, glow = 0, blended = 0, blended_no_depth = 0;
    for (const Material& m : merged.materials) {
        if (m.pbr.surface_light > 0.0f || m.maps.emissive) ++emissive;
        if (m.pbr.glow) ++glow;
        if (m.kind.blend != BlendMode::Opaque) {
            ++blended;
            if (!m.kind.depth_write) ++blended_no_depth;
        }
        ++stats.materials_by_kind[material_kind_text(m.kind)];
    }
    stats.materials = merged.materials.size();
    stats.emissive_materials = emissive;
    stats.glow_maps = glow;
    stats.blended = blended;
    stats.materials_blended_no_depth = blended_no_depth;

    out.materials = std::move(merged.materials);
    out.material_flags = std::move(merged.flags);
    out.material_remap = std::move(merged.remap);
    return out;
}

}  // namespace zemt::bake
