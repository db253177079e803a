#include "zemt-render/scene.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/pool.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level_read.hpp"

namespace zemt::render {

namespace {

using bc::BcFormat;

std::uint32_t round_up4(std::uint32_t v) { return v % 4 == 0 ? v : v + (4 - v % 4); }

// Levels of a full mip chain of a w x h base.
std::uint32_t full_chain(std::uint32_t w, std::uint32_t h) {
    std::uint32_t side = std::max(w, h);
    std::uint32_t n = 1;
    while (side > 1) {
        side >>= 1;
        ++n;
    }
    return n;
}

std::optional<GLenum> native_format(BcFormat f, bool srgb) {
    switch (f) {
        case BcFormat::Bc1: return srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case BcFormat::Bc3: return srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        case BcFormat::Bc4: return GL_COMPRESSED_RED_RGTC1;
        case BcFormat::Bc5: return GL_COMPRESSED_RG_RGTC2;
        case BcFormat::Bc6h: return GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
        case BcFormat::Bc7: return srgb ? GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM : GL_COMPRESSED_RGBA_BPTC_UNORM;
        default: return std::nullopt;
    }
}

bool is_bptc(BcFormat f) { return f == BcFormat::Bc6h || f == BcFormat::Bc7; }

// Bytes of one layer of level l as the budget sizes it: BC blocks, else
// w x h x 4.
std::uint64_t budget_level_bytes(const Image& img, std::uint32_t l) {
    if (auto n = bc::mip_byte_size(img, l)) return *n;
    return std::uint64_t{bc::mip_extent(img.width, l)} * bc::mip_extent(img.height, l) * 4;
}

// Offset and size of (level l, layer k) of a raw RGBA8 image.
std::pair<std::uint64_t, std::uint64_t> rgba8_part(const Image& img, std::uint32_t l, std::uint32_t k,
                                                   std::uint32_t layers) {
    std::uint64_t offset = 0;
    for (std::uint32_t j = 0; j < l; ++j)
        offset += std::uint64_t{bc::mip_extent(img.width, j)} * bc::mip_extent(img.height, j) * 4 * layers;
    const std::uint64_t size = std::uint64_t{bc::mip_extent(img.width, l)} * bc::mip_extent(img.height, l) * 4;
    return {offset + std::uint64_t{k} * size, size};
}

TextureWrite zero_write(const PreparedTexture& t, std::uint32_t level, std::uint32_t layer) {
    TextureWrite w;
    w.level = level;
    w.layer = layer;
    w.width = std::max<std::uint32_t>(t.width >> level, 1);
    w.height = std::max<std::uint32_t>(t.height >> level, 1);
    w.zero = true;
    switch (t.pixels) {
        case PixelKind::Compressed: {
            const std::uint64_t block = (t.format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
                                         t.format == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT ||
                                         t.format == GL_COMPRESSED_RED_RGTC1)
                                            ? 8
                                            : 16;
            w.size = static_cast<std::size_t>(((w.width + 3) / 4) * std::uint64_t{(w.height + 3) / 4} * block);
            break;
        }
        case PixelKind::Rgba8: w.size = std::size_t{w.width} * w.height * 4; break;
        case PixelKind::RgbFloat: w.size = std::size_t{w.width} * w.height * 12; break;
    }
    return w;
}

std::array<float, 16> prop_matrix(const Prop& p) {
    double x = p.rot.x, y = p.rot.y, z = p.rot.z, w = p.rot.w;
    double len = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(len > 0.0)) len = 1.0;
    x /= len;
    y /= len;
    z /= len;
    w /= len;
    std::array<float, 16> m{};
    // Column by column: m[col * 4 + row].
    m[0] = static_cast<float>(1 - 2 * (y * y + z * z));
    m[1] = static_cast<float>(2 * (x * y + z * w));
    m[2] = static_cast<float>(2 * (x * z - y * w));
    m[4] = static_cast<float>(2 * (x * y - z * w));
    m[5] = static_cast<float>(1 - 2 * (x * x + z * z));
    m[6] = static_cast<float>(2 * (y * z + x * w));
    m[8] = static_cast<float>(2 * (x * z + y * w));
    m[9] = static_cast<float>(2 * (y * z - x * w));
    m[10] = static_cast<float>(1 - 2 * (x * x + y * y));
    m[12] = p.pos.x;
    m[13] = p.pos.y;
    m[14] = p.pos.z;
    m[15] = 1.0f;
    return m;
}

// Whether [first, first + count) lies in the index list and names only
// vertices below `vertex_count`.
bool range_ok(const std::vector<std::uint32_t>& indices, std::uint32_t first, std::uint32_t count,
              std::size_t vertex_count) {
    const std::uint64_t end = std::uint64_t{first} + count;
    if (end > indices.size()) return false;
    const std::uint32_t* p = indices.data() + first;
    std::uint32_t hi = 0;
    for (std::uint32_t i = 0; i < count; ++i) hi = std::max(hi, p[i]);
    return count == 0 || hi < vertex_count;
}

bool is_translucent(const Material& m) {
    return m.water.has_value() || (m.kind.blend != BlendMode::Opaque && !m.kind.depth_write);
}

MaterialInfo material_info(const Material& m) {
    MaterialInfo info;
    info.water = m.water.has_value();
    info.tint = info.water ? Vec3f{m.water->fog_color.x, m.water->fog_color.y, m.water->fog_color.z} : Vec3f{1, 1, 1};
    const std::uint8_t alpha = m.kind.alpha_test ? static_cast<std::uint8_t>(*m.kind.alpha_test) : std::uint8_t{255};
    info.state.alpha_func = static_cast<std::uint8_t>(alpha + 1);
    info.state.blend = info.water ? 1u : static_cast<std::uint32_t>(m.kind.blend);
    info.state.depth_write = m.kind.depth_write && !info.water;
    info.state.two_sided = m.kind.two_sided || info.water;
    info.state.offset = m.kind.polygon_offset;
    info.state.water = info.water;
    info.lightmapped = is_lightmapped(m);
    info.nomips = m.kind.no_mips;
    info.texture = m.texture;
    info.albedo_b = m.maps.albedo_b;
    const float second = m.maps.albedo_b ? 1.0f : 0.0f;
    if (m.mask) {
        const unsigned bits = (m.maps.albedo_b ? 1u : 0u) | 2u | (m.mask->vertex ? 4u : 0u) |
                              (m.mask->invert_height ? 8u : 0u);
        info.mask = {m.mask->gain, m.mask->power, static_cast<float>(bits), static_cast<float>(m.mask->height)};
    } else {
        info.mask = {1.0f, 1.0f, second, 0.0f};
    }
    return info;
}

SceneDraw draw_of(const MaterialInfo& info, const Material& m, std::uint64_t material, std::uint32_t first,
                  std::uint32_t count, bool prop) {
    SceneDraw d;
    d.material = material;
    d.first_index = first;
    d.index_count = count;
    d.state = info.state;
    d.water = info.water;
    d.translucent = is_translucent(m);
    d.prop = prop;
    return d;
}

// One image to prepare, and where its texture goes.
struct ImageJob {
    const Image* image = nullptr;
    bool srgb = true;
    bool all_mips = true;
    std::uint32_t skip = 0;
    const char* label = "texture";
};

}  // namespace

std::optional<PreparedTexture> prepare_image(const GpuCaps& caps, const Image& img, bool srgb, bool all_mips,
                                             std::uint32_t skip, std::string_view label) {
    if (img.bytes.empty() || img.encoding == ImageEncoding::Png || img.encoding == ImageEncoding::Jpeg)
        return std::nullopt;
    if (img.width == 0 || img.height == 0) return std::nullopt;
    const bool use_srgb = srgb && img.color == ColorSpace::Srgb;
    const std::uint32_t layers = std::max<std::uint32_t>(img.layers, 1);
    const std::uint32_t m = std::max<std::uint32_t>(img.mips, 1);
    PreparedTexture t;
    t.label = std::string(label);

    if (img.encoding == ImageEncoding::Rgba8 && layers <= 1) {
        const std::uint64_t need = std::uint64_t{img.width} * img.height * 4;
        if (img.bytes.size() < need) return std::nullopt;
        if (std::max(img.width, img.height) > caps.max_texture_dim) return std::nullopt;
        t.format = use_srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        t.pixels = PixelKind::Rgba8;
        t.width = img.width;
        t.height = img.height;
        t.bytes = need;
        TextureWrite w;
        w.width = img.width;
        w.height = img.height;
        w.data = img.bytes.data();
        w.size = static_cast<std::size_t>(need);
        t.writes.push_back(std::move(w));
        return t;
    }

    if (layers > caps.max_array_layers) return std::nullopt;
    const std::optional<BcFormat> bcf = bc::bc_format_of_encoding(static_cast<std::uint8_t>(img.encoding));
    if (!bcf && img.encoding != ImageEncoding::Rgba8) return std::nullopt;
    const std::uint32_t s = std::min(skip, m - 1);
    const std::uint32_t bw = bc::mip_extent(img.width, s);
    const std::uint32_t bh = bc::mip_extent(img.height, s);
    const bool native = bcf && caps.native_bc && (!is_bptc(*bcf) || caps.native_bptc);
    if (native) {
        t.format = *native_format(*bcf, use_srgb);
        t.pixels = PixelKind::Compressed;
        t.width = round_up4(bw);
        t.height = round_up4(bh);
        t.uv_scale = {static_cast<float>(bw) / static_cast<float>(t.width),
                      static_cast<float>(bh) / static_cast<float>(t.height), 0, 0};
    } else if (bcf == BcFormat::Bc6h) {
        // Without BPTC: decoded to floats on a device that has the other BC
        // formats (the software rule); nothing on a device without any.
        if (!caps.native_bc) return std::nullopt;
        t.format = GL_RGBA16F;
        t.pixels = PixelKind::RgbFloat;
        t.width = bw;
        t.height = bh;
    } else {
        t.format = use_srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        t.pixels = PixelKind::Rgba8;
        t.width = bw;
        t.height = bh;
    }
    if (std::max(t.width, t.height) > caps.max_texture_dim) return std::nullopt;
    const std::uint32_t n = std::min(all_mips ? m - s : 1u, full_chain(t.width, t.height));
    t.layers = layers;
    t.levels = n;

    // Where each level's layers lie, in upload order; the first part whose
    // bytes cannot be found stops the chain: it and every later part are
    // written as zeroes.
    struct Part {
        std::uint32_t tl = 0, k = 0, iw = 0, ih = 0, lw = 0, lh = 0;
        const std::byte* src = nullptr;  // null once the chain has stopped
        std::uint64_t size = 0;
    };
    std::vector<Part> parts;
    parts.reserve(std::size_t{n} * layers);
    {
        bool stopped = false;
        for (std::uint32_t tl = 0; tl < n; ++tl) {
            const std::uint32_t l = s + tl;
            Part p;
            p.tl = tl;
            p.iw = bc::mip_extent(img.width, l);
            p.ih = bc::mip_extent(img.height, l);
            p.lw = std::max<std::uint32_t>(t.width >> tl, 1);
            p.lh = std::max<std::uint32_t>(t.height >> tl, 1);
            for (std::uint32_t k = 0; k < layers; ++k) {
                p.k = k;
                p.src = nullptr;
                p.size = 0;
                if (!stopped) {
                    std::uint64_t offset = 0, size = 0;
                    if (bcf) {
                        const auto o = bc::mip_layer_offset(img, l, k);
                        const auto z = bc::mip_byte_size(img, l);
                        if (!o || !z) {
                            stopped = true;
                        } else {
                            offset = *o;
                            size = *z;
                        }
                    } else {
                        std::tie(offset, size) = rgba8_part(img, l, k, layers);
                    }
                    if (stopped || offset + size > img.bytes.size()) {
                        stopped = true;
                    } else {
                        p.src = img.bytes.data() + offset;
                        p.size = size;
                    }
                }
                parts.push_back(p);
            }
        }
    }

    // Blocks a device cannot sample are decoded, each part on its own (a sky
    // cube's six faces and their levels at once); a part that does not decode
    // stops the chain there too.
    const bool decodes = t.pixels == PixelKind::RgbFloat || (t.pixels == PixelKind::Rgba8 && bcf);
    std::vector<TextureWrite> decoded;
    std::vector<char> undecoded;
    if (decodes) {
        decoded.resize(parts.size());
        undecoded.assign(parts.size(), 0);
        platform::pool::for_each(parts.size(), [&](std::size_t i) {
            const Part& p = parts[i];
            if (!p.src) return;
            const std::span<const std::byte> src(p.src, static_cast<std::size_t>(p.size));
            TextureWrite& w = decoded[i];
            if (t.pixels == PixelKind::RgbFloat) {
                auto rgb = bc::decode_bc6h_mip_f32(p.iw, p.ih, src);
                if (!rgb) {
                    undecoded[i] = 1;
                    return;
                }
                w.decoded_rgb = std::move(*rgb);
            } else {
                auto rgba = bc::decode_bc_mip_rgba8(*bcf, p.iw, p.ih, src);
                if (!rgba) {
                    undecoded[i] = 1;
                    return;
                }
                w.decoded = std::move(*rgba);
            }
        });
    }

    bool stopped = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const std::uint32_t tl = p.tl, k = p.k, iw = p.iw, ih = p.ih;
        if (stopped || !p.src || (decodes && undecoded[i])) {
            stopped = true;
            t.writes.push_back(zero_write(t, tl, k));
            continue;
        }
        TextureWrite w;
        w.level = tl;
        w.layer = k;
        if (t.pixels == PixelKind::Compressed) {
            const std::uint32_t cw = std::min<std::uint32_t>(((iw + 3) / 4) * 4, p.lw);
            const std::uint32_t ch = std::min<std::uint32_t>(((ih + 3) / 4) * 4, p.lh);
            // A level the blocks do not cover whole starts from zeroes.
            if (cw < p.lw || ch < p.lh) t.writes.push_back(zero_write(t, tl, k));
            w.width = cw;
            w.height = ch;
            w.data = p.src;
            w.size = static_cast<std::size_t>(p.size);
            t.bytes += p.size;
        } else if (t.pixels == PixelKind::RgbFloat) {
            w.width = iw;
            w.height = ih;
            w.decoded_rgb = std::move(decoded[i].decoded_rgb);
            w.data = reinterpret_cast<const std::byte*>(w.decoded_rgb.data());
            w.size = w.decoded_rgb.size() * sizeof(float);
            t.bytes += std::uint64_t{iw} * ih * 8;
        } else if (bcf) {
            w.width = iw;
            w.height = ih;
            w.decoded = std::move(decoded[i].decoded);
            t.bytes += w.decoded.size();
            w.data = reinterpret_cast<const std::byte*>(w.decoded.data());
            w.size = w.decoded.size();
        } else {
            w.width = iw;
            w.height = ih;
            w.data = p.src;
            w.size = static_cast<std::size_t>(p.size);
            t.bytes += p.size;
        }
        t.writes.push_back(std::move(w));
    }
    return t;
}

PreparedScene prepare_level(const GpuCaps& caps, Level level, Lighting lighting) {
    PreparedScene ps;
    ps.caps = caps;
    SceneFacts& f = ps.facts;
    Geometry& geo = level.geometry;

    // Lighting choice and style.
    const LightingProfile* profile = lighting.profiles.empty() ? nullptr : &lighting.profiles.front();
    const std::uint32_t lm_index = profile && profile->lightmap ? *profile->lightmap : 0;
    const Lightmap* lightmap = lm_index < level.lightmaps.size() ? &level.lightmaps[lm_index] : nullptr;
    f.map_kind = static_cast<std::uint8_t>(level.meta().kind);
    f.style = lighting_style(f.map_kind, profile, lightmap);

    // Materials.
    ps.materials.reserve(geo.materials.size());
    for (const Material& m : geo.materials) ps.materials.push_back(material_info(m));
    f.material_count = geo.materials.size();

    // World draws.
    for (const Batch& b : geo.batches) {
        if (b.material >= geo.materials.size()) continue;
        const Material& m = geo.materials[b.material];
        if (m.kind.sky) continue;
        if (b.gametypes && (*b.gametypes & 0x7FFu) == 0) continue;
        if (!range_ok(geo.indices, b.first_index, b.index_count, geo.vertices.size())) continue;
        f.world_triangles += b.index_count / 3;
        f.batches_drawn += 1;
        if (!f.world_draws.empty()) {
            SceneDraw& prev = f.world_draws.back();
            if (prev.material == b.material && std::uint64_t{prev.first_index} + prev.index_count == b.first_index) {
                prev.index_count += b.index_count;
                continue;
            }
        }
        f.world_draws.push_back(draw_of(ps.materials[b.material], m, b.material, b.first_index, b.index_count, false));
    }
    std::stable_sort(f.world_draws.begin(), f.world_draws.end(),
                     [](const SceneDraw& a, const SceneDraw& b) { return draw_sort_key(a) < draw_sort_key(b); });
    if (f.world_draws.size() > kMaxDrawSlots) f.world_draws.resize(static_cast<std::size_t>(kMaxDrawSlots));

    // Props.
    std::vector<std::array<float, 16>> prop_models;
    Props& props = level.props;
    if (!props.props.empty() && !props.vertices.empty() && !props.indices.empty()) {
        const std::size_t walk = std::min(props.props.size(), kMaxPropsDrawn);
        for (std::size_t i = 0; i < walk; ++i) {
            const Prop& p = props.props[i];
            if (p.model >= props.models.size()) continue;
            f.props_drawn += 1;
            const auto model = prop_matrix(p);
            for (const PropMesh& mesh : props.models[p.model].meshes) {
                if (mesh.material >= geo.materials.size()) continue;
                if (!range_ok(props.indices, mesh.first_index, mesh.index_count, props.vertices.size())) continue;
                if (f.world_draws.size() + f.prop_draws.size() >= kMaxDrawSlots) break;
                f.prop_draws.push_back(draw_of(ps.materials[mesh.material], geo.materials[mesh.material],
                                               mesh.material, mesh.first_index, mesh.index_count, true));
                prop_models.push_back(model);
                f.prop_triangles += mesh.index_count / 3;
            }
        }
        ps.prop_vertices = std::move(props.vertices);
        ps.prop_indices = std::move(props.indices);
    }

    // Draw slots.
    const std::size_t draws = f.world_draws.size() + f.prop_draws.size();
    f.draw_slots = draws;
    ps.slots.assign(std::max<std::size_t>(draws, 1), Draw{});
    if (draws == 0) ps.slots[0] = Draw{.model = {}, .flags = {}, .tint = {}, .uv_scale = {}, .mask = {}};
    for (std::size_t slot = 0; slot < draws; ++slot) {
        const bool prop = slot >= f.world_draws.size();
        SceneDraw& d = prop ? f.prop_draws[slot - f.world_draws.size()] : f.world_draws[slot];
        d.slot_offset = static_cast<std::uint32_t>(slot * kDrawSlotBytes);
        MaterialInfo& mi = ps.materials[static_cast<std::size_t>(d.material)];
        mi.draws.push_back(slot);
        Draw& u = ps.slots[slot];
        u.model = prop ? prop_models[slot - f.world_draws.size()] : kIdentity;
        u.flags = {(mi.lightmapped && !prop ? 1u : 0u) | (mi.water ? 2u : 0u), mi.state.blend, mi.state.alpha_func,
                   static_cast<std::uint32_t>(d.material)};
        u.tint = mi.water ? Vec4f{mi.tint[0], mi.tint[1], mi.tint[2], 1.0f} : Vec4f{1, 1, 1, 1};
        u.uv_scale = {1, 1, 0, 0};
        u.mask = mi.mask;
    }

    // Texture choice. The images move into the prepared scene first: the
    // texture writes point into their bytes.
    ps.images = std::move(level.textures);
    f.texture_count = ps.images.size();
    std::vector<std::uint32_t> used;
    for (const MaterialInfo& mi : ps.materials) {
        if (mi.texture < ps.images.size()) used.push_back(mi.texture);
        if (mi.albedo_b && *mi.albedo_b < ps.images.size()) used.push_back(*mi.albedo_b);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());

    std::vector<std::uint32_t> first_fit(used.size(), 0);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Image& img = ps.images[used[i]];
        const std::uint32_t m = std::max<std::uint32_t>(img.mips, 1);
        std::uint32_t fit = m - 1;
        for (std::uint32_t l = 0; l + 1 < m; ++l) {
            if (std::max(bc::mip_extent(img.width, l), bc::mip_extent(img.height, l)) <= caps.max_texture_dim) {
                fit = l;
                break;
            }
        }
        first_fit[i] = fit;
    }
    const auto total_at = [&](std::uint32_t g) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < used.size(); ++i) {
            const Image& img = ps.images[used[i]];
            const std::uint32_t m = std::max<std::uint32_t>(img.mips, 1);
            const std::uint32_t layers = std::max<std::uint32_t>(img.layers, 1);
            for (std::uint32_t l = first_fit[i] + g; l < m; ++l) total += budget_level_bytes(img, l) * layers;
        }
        return total;
    };
    std::uint32_t g = 0;
    while (total_at(g) > kTextureBudget && g < kMaxMipsDropped) ++g;
    f.mips_dropped = g;

    std::vector<ImageJob> jobs;
    std::vector<std::uint32_t> job_image;  // the material image of each job
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Image& img = ps.images[used[i]];
        if (img.bytes.empty()) {
            f.textures_missing += 1;
            continue;
        }
        jobs.push_back({&img, true, true, first_fit[i] + g, "texture"});
        job_image.push_back(used[i]);
    }
    const std::size_t material_jobs = jobs.size();

    // Lightmap, grid and sky images: kept beside the material images.
    ps.extra_images.reserve(12);
    const auto keep = [&](Image&& img) -> const Image* {
        ps.extra_images.push_back(std::move(img));
        return &ps.extra_images.back();
    };
    std::optional<std::size_t> lm_job, sun_job, sky_job;
    std::array<std::optional<std::size_t>, 3> l1_jobs, grid_jobs;
    std::vector<const Image*> extra;
    if (lightmap) {
        Lightmap& lm = level.lightmaps[lm_index];
        lm_job = jobs.size();
        extra.push_back(keep(std::move(lm.color)));
        jobs.push_back({nullptr, true, false, 0, "lightmap"});
        if (lm.l1) {
            for (std::size_t c = 0; c < 3; ++c) {
                l1_jobs[c] = jobs.size();
                extra.push_back(keep(std::move((*lm.l1)[c])));
                jobs.push_back({nullptr, false, false, 0, "lightmap l1"});
            }
        }
        if (lm.sun_visibility) {
            sun_job = jobs.size();
            extra.push_back(keep(std::move(*lm.sun_visibility)));
            jobs.push_back({nullptr, false, false, 0, "lightmap sun"});
        }
    }
    if (lighting.light_grid) {
        LightGrid& grid = *lighting.light_grid;
        Image* parts[3] = {&grid.ambient, &grid.directional, &grid.direction};
        static constexpr const char* labels[3] = {"grid ambient", "grid directional", "grid direction"};
        for (std::size_t c = 0; c < 3; ++c) {
            grid_jobs[c] = jobs.size();
            extra.push_back(keep(std::move(*parts[c])));
            jobs.push_back({nullptr, c != 2, false, 0, labels[c]});
        }
    }
    const std::uint32_t sky_index = profile && profile->sky ? *profile->sky : 0;
    if (sky_index < level.skies.size()) {
        Image& cube = level.skies[sky_index].cube;
        // A cube needs six square faces.
        if (cube.layers == 6 && cube.width == cube.height) {
            sky_job = jobs.size();
            extra.push_back(keep(std::move(cube)));
            jobs.push_back({nullptr, true, true, 0, "sky"});
        }
    }
    for (std::size_t j = material_jobs, e = 0; j < jobs.size(); ++j, ++e) jobs[j].image = extra[e];

    auto prepared = platform::pool::map<std::optional<PreparedTexture>>(jobs.size(), [&](std::size_t j) {
        const ImageJob& job = jobs[j];
        return prepare_image(caps, *job.image, job.srgb, job.all_mips, job.skip, job.label);
    });

    PreparedTextures& tx = ps.textures;
    tx.materials.resize(ps.images.size());
    for (std::size_t j = 0; j < material_jobs; ++j) {
        if (!prepared[j]) continue;
        f.texture_bytes += prepared[j]->bytes;
        f.textures_uploaded += 1;
        tx.materials[job_image[j]] = std::move(prepared[j]);
    }
    if (lm_job && prepared[*lm_job]) {
        tx.lightmap = std::move(prepared[*lm_job]);
        for (std::size_t c = 0; c < 3; ++c)
            if (l1_jobs[c]) tx.lightmap_l1[c] = std::move(prepared[*l1_jobs[c]]);
        if (sun_job) tx.lightmap_sun = std::move(prepared[*sun_job]);
    }
    f.has_lightmap = tx.lightmap.has_value();
    if (grid_jobs[0] && prepared[*grid_jobs[0]] && prepared[*grid_jobs[1]] && prepared[*grid_jobs[2]]) {
        const LightGrid& grid = *lighting.light_grid;
        for (std::size_t c = 0; c < 3; ++c) tx.grid[c] = std::move(prepared[*grid_jobs[c]]);
        f.has_grid = true;
        f.grid.origin = {grid.origin.x, grid.origin.y, grid.origin.z};
        f.grid.step = {grid.step.x, grid.step.y, grid.step.z};
        f.grid.dims = {static_cast<float>(grid.dims.x), static_cast<float>(grid.dims.y),
                       static_cast<float>(grid.dims.z)};
        f.grid.width = static_cast<float>(ps.extra_images[*grid_jobs[0] - material_jobs].width);
        f.grid.gain = grid.gain > 0.0f ? grid.gain : 1.0f;
    }
    if (sky_job && prepared[*sky_job]) tx.sky = std::move(prepared[*sky_job]);
    f.has_sky = tx.sky.has_value();

    // uv_scale of padded albedo textures, into the slots of their materials.
    for (const MaterialInfo& mi : ps.materials) {
        if (mi.texture >= tx.materials.size() || !tx.materials[mi.texture]) continue;
        const Vec4f& uv = tx.materials[mi.texture]->uv_scale;
        if (uv[0] == 1.0f && uv[1] == 1.0f) continue;
        for (std::uint64_t slot : mi.draws) ps.slots[static_cast<std::size_t>(slot)].uv_scale = {uv[0], uv[1], 0, 0};
    }

    // Cameras: overview, thumbnail, menu, other; level order within each.
    static constexpr CameraPurpose order[4] = {CameraPurpose::Overview, CameraPurpose::Thumbnail,
                                               CameraPurpose::Menu, CameraPurpose::Other};
    for (CameraPurpose want : order) {
        for (const BakedCamera& c : level.cameras) {
            if (c.purpose != want) continue;
            f.camera_poses.push_back({{c.pos.x, c.pos.y, c.pos.z}, c.yaw, c.pitch, c.roll, c.fov_x > 0.0f ? c.fov_x : 100.0f});
        }
    }
    for (const Spawn& s : level.sim.spawns) f.spawn_points.push_back({{s.pos.x, s.pos.y, s.pos.z}, s.yaw});
    f.name = level.name();
    f.bounds = {Vec3f{level.sim.bounds.lo.x, level.sim.bounds.lo.y, level.sim.bounds.lo.z},
                Vec3f{level.sim.bounds.hi.x, level.sim.bounds.hi.y, level.sim.bounds.hi.z}};
    ps.world_vertices = std::move(geo.vertices);
    ps.world_indices = std::move(geo.indices);
    return ps;
}

std::uint64_t drop_redrawn_triangles(PreparedScene& scene) {
    std::vector<SceneDraw>& draws = scene.facts.world_draws;
    std::vector<std::uint32_t>& indices = scene.world_indices;
    const std::vector<Vertex>& vertices = scene.world_vertices;
    // Ranges that share indices would see one another's compaction.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(draws.size());
    for (const SceneDraw& d : draws) {
        if (std::uint64_t{d.first_index} + d.index_count > indices.size()) return 0;
        if (d.index_count > 0) ranges.emplace_back(d.first_index, std::uint64_t{d.first_index} + d.index_count);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return 0;

    using Corners = std::array<std::uint32_t, 9>;
    const auto corners = [&](const std::uint32_t* t, Corners& out) {
        for (int k = 0; k < 3; ++k) {
            if (t[k] >= vertices.size()) return false;
            const Vec3& p = vertices[t[k]].pos;
            out[3 * k] = std::bit_cast<std::uint32_t>(p.x);
            out[3 * k + 1] = std::bit_cast<std::uint32_t>(p.y);
            out[3 * k + 2] = std::bit_cast<std::uint32_t>(p.z);
        }
        return true;
    };
    std::uint64_t dropped = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    std::vector<std::uint8_t> drop;
    for (SceneDraw& d : draws) {
        const DrawState& s = d.state;
        if (d.translucent || s.blend != 0 || s.alpha_func != 0 || !s.depth_write || s.water) continue;
        const std::uint32_t triangles = d.index_count / 3;
        if (triangles < 2) continue;
        const std::uint32_t* first = indices.data() + d.first_index;
        // Triangles by a hash of their corners; equal corners meet in a run.
        keyed.clear();
        keyed.reserve(triangles);
        for (std::uint32_t t = 0; t < triangles; ++t) {
            Corners c;
            if (!corners(first + 3 * std::size_t{t}, c)) continue;
            std::uint64_t h = 14695981039346656037ull;
            for (const std::uint32_t w : c) h = (h ^ w) * 1099511628211ull;
            keyed.emplace_back(h, t);
        }
        std::sort(keyed.begin(), keyed.end());
        drop.assign(triangles, 0);
        std::uint64_t dropped_here = 0;
        for (std::size_t a = 0; a < keyed.size();) {
            std::size_t b = a + 1;
            while (b < keyed.size() && keyed[b].first == keyed[a].first) ++b;
            // From the last of the run back: a triangle whose corners a later
            // one of the run repeats goes. Hashes that collide keep a few
            // distinct corner sets apart; past that the rest stay.
            std::array<Corners, 4> later{};
            std::size_t seen = 0;
            for (std::size_t i = b; i-- > a;) {
                Corners c;
                corners(first + 3 * std::size_t{keyed[i].second}, c);
                bool repeated = false;
                for (std::size_t k = 0; k < seen && !repeated; ++k) repeated = later[k] == c;
                if (repeated) {
                    drop[keyed[i].second] = 1;
                    ++dropped_here;
                } else if (seen < later.size()) {
                    later[seen++] = c;
                } else {
                    break;
                }
            }
            a = b;
        }
        if (dropped_here == 0) continue;
        std::uint32_t* out = indices.data() + d.first_index;
        for (std::uint32_t t = 0; t < triangles; ++t) {
            if (drop[t]) continue;
            const std::uint32_t* from = first + 3 * std::size_t{t};
            if (out != from) std::copy(from, from + 3, out);
            out += 3;
        }
        d.index_count = static_cast<std::uint32_t>(out - (indices.data() + d.first_index));
        dropped += dropped_here;
    }
    return dropped;
}

platform::Result<PreparedScene> prepare_scene(const GpuCaps& caps, const LevelFile& file) {
    auto level = load_level(file);
    if (!level) return platform::fail(std::move(level).error().context("read the level"));
    auto lighting = read_lighting_section(file);
    if (!lighting) return platform::fail(std::move(lighting).error().context("read its lighting"));
    return prepare_level(caps, std::move(*level), std::move(*lighting));
}

TextureRef commit_texture(const Gpu& gpu, const PreparedTexture& t) {
    TextureRef tex = make_texture(gpu, t.label, t.format, t.width, t.height, t.layers, t.levels);
    std::vector<std::byte> zeros;
    for (const TextureWrite& w : t.writes) {
        const std::byte* data = w.data;
        if (w.zero) {
            if (zeros.size() < w.size) zeros.assign(w.size, std::byte{0});
            data = zeros.data();
        }
        const auto level = static_cast<GLint>(w.level);
        const auto width = static_cast<GLsizei>(w.width);
        const auto height = static_cast<GLsizei>(w.height);
        const auto size = static_cast<GLsizei>(w.size);
        const bool array = tex->target == GL_TEXTURE_2D_ARRAY;
        if (t.pixels == PixelKind::Compressed) {
            if (array)
                glCompressedTextureSubImage3D(tex->name(), level, 0, 0, static_cast<GLint>(w.layer), width, height, 1,
                                              t.format, size, data);
            else
                glCompressedTextureSubImage2D(tex->name(), level, 0, 0, width, height, t.format, size, data);
        } else {
            const GLenum fmt = t.pixels == PixelKind::RgbFloat ? GL_RGB : GL_RGBA;
            const GLenum type = t.pixels == PixelKind::RgbFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
            if (array)
                glTextureSubImage3D(tex->name(), level, 0, 0, static_cast<GLint>(w.layer), width, height, 1, fmt, type,
                                    data);
            else
                glTextureSubImage2D(tex->name(), level, 0, 0, width, height, fmt, type, data);
        }
    }
    return tex;
}

GpuScene commit_scene(Renderer& r, PreparedScene ps) {
    const Gpu& gpu = r.gpu;
    auto scope = gpu.use();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    GpuScene scene;
    static_cast<SceneFacts&>(scene) = std::move(ps.facts);
    scene.gpu = gpu;
    scene.exposure_settled = scene.style.gamma_space;

    const auto as_bytes = [](const auto& v) {
        return std::span<const std::byte>(reinterpret_cast<const std::byte*>(v.data()), v.size() * sizeof(v[0]));
    };
    scene.world_vertices = make_buffer(gpu, "world vertices", as_bytes(ps.world_vertices));
    scene.world_indices = make_buffer(gpu, "world indices", as_bytes(ps.world_indices));
    if (ps.prop_vertices && ps.prop_indices) {
        scene.prop_vertices = make_buffer(gpu, "prop vertices", as_bytes(*ps.prop_vertices));
        scene.prop_indices = make_buffer(gpu, "prop indices", as_bytes(*ps.prop_indices));
    }
    for (const SceneDraw& d : scene.world_draws) r.world_pipeline(pipeline_key(d.state));
    for (const SceneDraw& d : scene.prop_draws) r.world_pipeline(pipeline_key(d.state));

    // Every draw slot is 256 bytes: the Draw record, then zeroes.
    std::vector<std::byte> slots(ps.slots.size() * kDrawSlotBytes, std::byte{0});
    for (std::size_t i = 0; i < ps.slots.size(); ++i)
        std::memcpy(slots.data() + i * kDrawSlotBytes, &ps.slots[i], sizeof(Draw));
    scene.draws_buffer = make_buffer(gpu, "draws", slots, true);
    scene.draw_records = std::move(ps.slots);
    scene.draws_bind_group.label = "draws";
    scene.draws_bind_group.buffers.push_back(
        {GL_UNIFORM_BUFFER, gl_binding::kDrawUniform, scene.draws_buffer, 0, kDrawSlotBytes, true});

    const PreparedTextures& tx = ps.textures;
    const auto made = [&](const std::optional<PreparedTexture>& t) -> TextureRef {
        return t ? commit_texture(gpu, *t) : nullptr;
    };
    const TextureRef lightmap = made(tx.lightmap);
    const std::array<TextureRef, 3> l1 = {made(tx.lightmap_l1[0]), made(tx.lightmap_l1[1]), made(tx.lightmap_l1[2])};
    const TextureRef sun = made(tx.lightmap_sun);
    const std::array<TextureRef, 3> grid = {made(tx.grid[0]), made(tx.grid[1]), made(tx.grid[2])};
    const TextureRef sky = made(tx.sky);
    const auto or_else = [&](const TextureRef& t, const TextureRef& fallback) {
        return t ? view_2d(gpu, t) : fallback;
    };
    scene.scene_bind_group = frame_bind_group(
        r.frame_buffer, r.samplers,
        {or_else(lightmap, r.white), or_else(l1[0], r.flat), or_else(l1[1], r.flat), or_else(l1[2], r.flat),
         or_else(sun, r.white), or_else(grid[0], r.black), or_else(grid[1], r.black), or_else(grid[2], r.flat)},
        sky ? make_texture_view(gpu, sky, GL_TEXTURE_CUBE_MAP, 0, 6) : r.sky_fallback_cube);

    scene.textures.resize(tx.materials.size());
    for (std::size_t i = 0; i < tx.materials.size(); ++i)
        if (tx.materials[i]) scene.textures[i] = view_2d(gpu, commit_texture(gpu, *tx.materials[i]));
    const auto texture_of = [&](std::optional<std::uint32_t> image) -> TextureRef {
        if (image && *image < scene.textures.size() && scene.textures[*image]) return scene.textures[*image];
        return r.grey;
    };
    scene.materials.reserve(ps.materials.size());
    for (MaterialInfo& mi : ps.materials) {
        SceneMaterial sm;
        static_cast<MaterialInfo&>(sm) = std::move(mi);
        const SamplerRef& sampler = r.samplers[sm.nomips ? kMaterialNoMipSampler : kMaterialSampler];
        sm.bind_group.label = "material";
        sm.bind_group.textures.push_back({gl_binding::kAlbedo, texture_of(sm.texture), sampler});
        sm.bind_group.textures.push_back({gl_binding::kAlbedoB, texture_of(sm.albedo_b), sampler});
        scene.materials.push_back(std::move(sm));
    }
    return scene;
}

GpuScene::~GpuScene() {
    if (!gpu.device) return;
    auto scope = gpu.use();
    materials.clear();
    textures.clear();
    scene_bind_group = {};
    draws_bind_group = {};
    world_vertices = world_indices = prop_vertices = prop_indices = draws_buffer = nullptr;
}

void draw_scene_lines(GLuint vertex_array, const std::vector<SceneDraw>& draws, const BufferRef& vertices,
                      const BufferRef& indices, const BindGroup& draws_group, bool with_translucent) {
    if (!vertices || !indices) return;
    glVertexArrayVertexBuffer(vertex_array, 0, vertices->name(), 0, static_cast<GLsizei>(sizeof(Vertex)));
    glVertexArrayElementBuffer(vertex_array, indices->name());
    glBindVertexArray(vertex_array);
    for (const SceneDraw& d : draws) {
        if (d.translucent && !with_translucent) continue;
        draws_group.bind(d.slot_offset);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.index_count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t{d.first_index} * 4));
    }
}

platform::Result<GpuScene> upload_scene(Renderer& renderer, const LevelFile& file) {
    ZEMT_TRY(PreparedScene ps, prepare_scene(renderer.gpu.caps, file));
    return commit_scene(renderer, std::move(ps));
}

}  // namespace zemt::render
