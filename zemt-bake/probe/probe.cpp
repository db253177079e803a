#include "zemt-bake/probe/probe.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <stb/stb_image_write.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt-diag/text.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level_read.hpp"
#include "zemt/model.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Result;
using platform::Status;

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The IEEE 754 total order of two floats as a signed key.
std::int32_t total_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

std::string bytes_list(const std::array<std::uint8_t, 4>& v) {
    return fmt::format("[{}, {}, {}, {}]", v[0], v[1], v[2], v[3]);
}

std::string kind_debug(const MaterialKind& k) {
    static constexpr std::string_view kAlpha[] = {"Gt0", "Lt128", "Ge128"};
    std::string alpha = "None";
    if (k.alpha_test) {
        const auto i = static_cast<std::size_t>(*k.alpha_test);
        alpha = fmt::format("Some({})", i < 3 ? kAlpha[i] : std::string_view("?"));
    }
    const std::string_view blend = diag::blend_mode_text(k.blend);
    return fmt::format(
        "MaterialKind {{ sort: {}, blend: {}, depth_write: {}, alpha_test: {}, two_sided: {}, polygon_offset: {}, "
        "env_map: {}, no_mips: {}, sky: {} }}",
        k.sort, blend.empty() ? std::string_view("?") : blend, k.depth_write, alpha, k.two_sided, k.polygon_offset,
        k.env_map, k.no_mips, k.sky);
}

const Image* texture_at(const Level& level, std::uint32_t index) {
    return index < level.textures.size() ? &level.textures[index] : nullptr;
}

bool is_flat(const Image* texture) { return texture && texture->width <= 64 && texture->height <= 64; }

const Image* albedo_of(const Level& level, std::uint32_t material) {
    if (material >= level.geometry.materials.size()) return nullptr;
    return texture_at(level, level.geometry.materials[material].texture);
}

void emit(const ProbeText& out, std::string line) {
    line += '\n';
    out(line);
}

// The slice of an image's data the exports decode: mip 0 of layer 0, from
// its offset (0 when that cannot be worked out) for its size (the rest of the
// data when that cannot), cut at the end of the data.
std::span<const std::uint8_t> top_mip_bytes(const Image& image) {
    const std::uint64_t len = image.bytes.size();
    std::uint64_t offset = bc::mip_layer_offset(image, 0, 0).value_or(0);
    offset = std::min(offset, len);
    std::uint64_t size = bc::mip_byte_size(image, 0).value_or(len - offset);
    size = std::min(size, len - offset);
    return {reinterpret_cast<const std::uint8_t*>(image.bytes.data()) + offset, static_cast<std::size_t>(size)};
}

std::optional<std::uint64_t> rgba_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &n) ||
        __builtin_mul_overflow(n, std::uint64_t{4}, &n))
        return std::nullopt;
    return n;
}

constexpr std::array<std::string_view, 9> kSlots = {"albedo",   "normal",   "orm",      "emissive", "albedo_b",
                                                    "normal_b", "orm_b",    "specular", "detail"};

std::optional<std::uint32_t> slot_index(const Material& m, std::string_view slot) {
    if (slot == "albedo") return m.texture;
    if (slot == "normal") return m.maps.normal;
    if (slot == "orm") return m.maps.orm;
    if (slot == "emissive") return m.maps.emissive;
    if (slot == "albedo_b") return m.maps.albedo_b;
    if (slot == "normal_b") return m.maps.normal_b;
    if (slot == "orm_b") return m.maps.orm_b;
    if (slot == "specular") return m.maps.specular;
    return m.maps.detail;
}

std::string encoding_name(ImageEncoding e) {
    const std::string_view n = diag::image_encoding_text(e);
    return n.empty() ? fmt::format("encoding {}", static_cast<unsigned>(e)) : std::string(n);
}

std::string extension_of(const std::string& path) {
    const fs::path p(path);
    std::string ext = p.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ext;
}

void append_to_vector(void* context, void* data, int size) {
    auto* v = static_cast<std::vector<std::byte>*>(context);
    if (size <= 0) return;
    const auto* b = static_cast<const std::byte*>(data);
    v->insert(v->end(), b, b + size);
}

}  // namespace

ProbeOptions default_probe_settings() {
    ProbeOptions o;
    const Options bake = options_default();
    o.player_half = {bake.player_half[0], bake.player_half[1], bake.player_half[2]};
    o.skin = bake.skin;
    return o;
}

std::vector<diag::ElementRef> parse_selection_words(const std::vector<std::string>& words) {
    std::vector<diag::ElementRef> out;
    for (const std::string& w : words)
        if (auto r = diag::parse_element_ref(w)) out.push_back(*r);
    return out;
}

// ---------------------------------------------------------------------------
// Drawn materials

std::vector<DrawnMaterial> drawn_materials(const Level& level) {
    std::map<std::uint32_t, DrawnMaterial> by_material;
    for (const Batch& b : level.geometry.batches) {
        auto [it, fresh] = by_material.try_emplace(b.material);
        DrawnMaterial& d = it->second;
        d.material = b.material;
        d.triangles += b.index_count / 3;
        d.lo = {std::min(d.lo.x, b.bounds.lo.x), std::min(d.lo.y, b.bounds.lo.y), std::min(d.lo.z, b.bounds.lo.z)};
        d.hi = {std::max(d.hi.x, b.bounds.hi.x), std::max(d.hi.y, b.bounds.hi.y), std::max(d.hi.z, b.bounds.hi.z)};
    }
    std::vector<DrawnMaterial> out;
    out.reserve(by_material.size());
    for (auto& [m, d] : by_material) out.push_back(d);
    return out;
}

std::string drawn_material_row(const Level& level, const DrawnMaterial& d) {
    const Material* m = d.material < level.geometry.materials.size() ? &level.geometry.materials[d.material] : nullptr;
    const Image* albedo = m ? texture_at(level, m->texture) : nullptr;
    const std::string w = albedo ? std::to_string(albedo->width) : "?";
    const std::string h = albedo ? std::to_string(albedo->height) : "?";
    std::string rgb;
    if (m)
        rgb = fmt::format("{:3.0f},{:3.0f},{:3.0f}", m->pbr.light_color.x * 255.0f, m->pbr.light_color.y * 255.0f,
                          m->pbr.light_color.z * 255.0f);
    else
        rgb = "  ?,  ?,  ?";
    const float span_x = d.hi.x - d.lo.x;
    const float span_z = d.hi.z - d.lo.z;
    return fmt::format("    {:8} tris  y {:8.0f}..{:<8.0f} span {:6.0f}x{:<6.0f}  {}x{:<5} rgb {} {} {}{}", d.triangles,
                       d.lo.y, d.hi.y, span_x, span_z, w, h, rgb, m ? kind_debug(m->kind) : std::string("?"),
                       m ? m->name : std::string("?"), is_flat(albedo) ? "   <- FLAT/PLACEHOLDER" : "");
}

void print_drawn_materials(const Level& level, const diag::DiagLevel& diag, const std::optional<std::string>& filter,
                           const ProbeText& out) {
    const std::uint64_t referenced = diag.stats.referenced;
    const std::uint64_t duplicates = diag.stats.duplicates;
    const double share = 100.0 * static_cast<double>(duplicates) / static_cast<double>(std::max<std::uint64_t>(referenced, 1));
    emit(out, fmt::format("  vertices   {} in the buffer, {} referenced, {} exact duplicates within a batch ({:.1f}%)",
                          level.geometry.vertices.size(), referenced, duplicates, share));

    std::vector<DrawnMaterial> list = drawn_materials(level);
    auto by_triangles = [](const DrawnMaterial& a, const DrawnMaterial& b) { return a.triangles > b.triangles; };
    std::stable_sort(list.begin(), list.end(), by_triangles);
    auto row = [&](const DrawnMaterial& d) { print_drawn_material_row(level, d, out); };

    if (filter) {
        const std::string f = lower_ascii(*filter);
        emit(out, fmt::format("  drawn materials matching `{}`:", f));
        bool any = false;
        for (const DrawnMaterial& d : list) {
            const std::string name =
                d.material < level.geometry.materials.size() ? lower_ascii(level.geometry.materials[d.material].name) : "";
            if (name.find(f) == std::string::npos) continue;
            row(d);
            any = true;
        }
        if (!any) emit(out, "    none drawn");
        return;
    }

    emit(out, "  drawn materials by triangle count:");
    for (std::size_t i = 0; i < list.size() && i < 20; ++i) row(list[i]);

    auto area = [](const DrawnMaterial& d) { return (d.hi.x - d.lo.x) * (d.hi.z - d.lo.z); };
    std::stable_sort(list.begin(), list.end(), [&](const DrawnMaterial& a, const DrawnMaterial& b) {
        return total_key(area(a)) > total_key(area(b));
    });
    emit(out, "  drawn materials by ground area covered:");
    for (std::size_t i = 0; i < list.size() && i < 12; ++i) row(list[i]);

    std::stable_sort(list.begin(), list.end(), [](const DrawnMaterial& a, const DrawnMaterial& b) {
        return total_key(a.lo.y) < total_key(b.lo.y);
    });
    emit(out, "  drawn materials reaching furthest below:");
    for (std::size_t i = 0; i < list.size() && i < 12; ++i) row(list[i]);

    std::stable_sort(list.begin(), list.end(), by_triangles);
    emit(out, "  drawn materials with a flat or placeholder texture:");
    for (const DrawnMaterial& d : list)
        if (is_flat(albedo_of(level, d.material))) row(d);
}

// ---------------------------------------------------------------------------
// Pictures

std::array<std::uint8_t, 4> tone_map_bc6h_texel(float r, float g, float b) {
    auto one = [](float x) -> std::uint8_t {
        const float v = x > 0.0f ? x : 0.0f;  // NaN fails the test too
        float t = v / (1.0f + v);
        t = std::min(t, 1.0f);
        const float s = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(t, 0.41666666f) - 0.055f;
        const float scaled = std::round(s * 255.0f);
        return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
    };
    return {one(r), one(g), one(b), 255};
}

Status write_picture(const std::string& path, const RgbaImage& picture) {
    const std::string ext = extension_of(path);
    const std::string lower = lower_ascii(ext);
    std::vector<std::byte> bytes;
    if (lower == "png") {
        ZEMT_TRY(Image png, encode_image_payload(picture));
        bytes = std::move(png.bytes);
    } else if (lower == "jpg" || lower == "jpeg") {
        ZEMT_TRY(Image jpeg, encode_jpeg(picture));
        bytes = std::move(jpeg.bytes);
    } else if (lower == "tga" || lower == "bmp") {
        if (picture.width > 16384 || picture.height > 16384 || picture.width == 0 || picture.height == 0)
            return platform::failf("{}: a {}x{} picture cannot be written", path, picture.width, picture.height);
        const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
        const int ok = lower == "tga"
                           ? stbi_write_tga_to_func(append_to_vector, &bytes, w, h, 4, picture.pixels.data())
                           : stbi_write_bmp_to_func(append_to_vector, &bytes, w, h, 4, picture.pixels.data());
        if (!ok) return platform::failf("{}: the .{} writer failed", path, ext);
    } else {
        return platform::failf("{}: no image writer for .{}; use .png, .jpg, .tga or .bmp", path, ext);
    }
    if (auto s = platform::write_file_atomic(path, bytes); !s) return s;
    return {};
}

namespace {

Status write_and_say(const std::string& path, const RgbaImage& picture, const ProbeText& out) {
    if (auto s = write_picture(path, picture); !s) return s;
    emit(out, fmt::format("  wrote {}", path));
    return {};
}

}  // namespace

Status export_probe_texture(const Level& level, const ProbeOptions& options, const ProbeText& out) {
    if (!options.material || !options.texture_out) return {};
    const std::string want = lower_ascii(*options.material);
    const Material* material = nullptr;
    for (const Material& m : level.geometry.materials)
        if (lower_ascii(m.name).find(want) != std::string::npos) {
            material = &m;
            break;
        }
    if (!material) {
        emit(out, fmt::format("  no material matches `{}`", want));
        return {};
    }
    const std::string slot = options.texture_slot.value_or("albedo");
    if (std::find(kSlots.begin(), kSlots.end(), slot) == kSlots.end()) {
        emit(out, fmt::format("  no texture slot called `{}`; try albedo, normal, orm, emissive, albedo_b, normal_b, "
                              "orm_b, specular or detail",
                              slot));
        return {};
    }
    const std::optional<std::uint32_t> index = slot_index(*material, slot);
    if (!index) {
        emit(out, fmt::format("  {} has no {} map", material->name, slot));
        return {};
    }
    const Image* image = texture_at(level, *index);
    if (!image) {
        emit(out, fmt::format("  {} {} names texture {} of {}", material->name, slot, *index, level.textures.size()));
        return {};
    }

    RgbaImage picture;
    switch (image->encoding) {
        case ImageEncoding::Png:
        case ImageEncoding::Jpeg: {
            ZEMT_TRY(picture, image_to_rgba8(*image));
            break;
        }
        case ImageEncoding::Rgba8: {
            const auto need = rgba_bytes(image->width, image->height);
            if (!need || image->bytes.size() < *need) return platform::fail("raw texture is the wrong size");
            picture.width = image->width;
            picture.height = image->height;
            const auto* b = reinterpret_cast<const std::uint8_t*>(image->bytes.data());
            picture.pixels.assign(b, b + *need);
            break;
        }
        default: {
            const auto format = bc::bc_format_of_encoding(static_cast<std::uint8_t>(image->encoding));
            if (!format) return platform::failf("{} is not an image encoding", static_cast<unsigned>(image->encoding));
            ZEMT_TRY(picture, block_image_to_rgba_texture(*format, image->width, image->height, top_mip_bytes(*image)));
            break;
        }
    }

    const std::uint64_t texels = std::uint64_t{picture.width} * picture.height;
    if (texels == 0) {
        emit(out, fmt::format("  {} {} {}x{} {}: no texels", material->name, slot, image->width, image->height,
                              encoding_name(image->encoding)));
        return {};
    }
    std::array<std::uint8_t, 4> lo{255, 255, 255, 255}, hi{0, 0, 0, 0};
    std::array<double, 4> sum{};
    for (std::uint64_t i = 0; i < texels; ++i)
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint8_t v = picture.pixels[i * 4 + c];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
            sum[c] += v;
        }
    const double n = static_cast<double>(texels);
    emit(out, fmt::format("  {} {} {}x{} {}: min {} max {} mean [{:.0f}, {:.0f}, {:.0f}, {:.0f}]", material->name, slot,
                          image->width, image->height, encoding_name(image->encoding), bytes_list(lo), bytes_list(hi),
                          sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n));
    return write_and_say(*options.texture_out, picture, out);
}

Status export_probe_lightmap(const Level& level, const ProbeOptions& options, const ProbeText& out) {
    if (!options.lightmap_out) return {};
    if (level.lightmaps.empty()) {
        emit(out, "  the level has no lightmap");
        return {};
    }
    const Lightmap& page = level.lightmaps.front();
    const Image* image = &page.color;
    std::string label = "l0";
    if (options.lightmap_band) {
        if (!page.l1) {
            emit(out, "  the lightmap has no l1 bands");
            return {};
        }
        if (*options.lightmap_band >= 3) {
            emit(out, "  --lightmap-band wants 0, 1 or 2");
            return {};
        }
        image = &(*page.l1)[*options.lightmap_band];
        label = fmt::format("l1{}", *options.lightmap_band);
    }
    const std::optional<diag::ImageStats> stats = diag::image_stats(*image);
    if (!stats) {
        emit(out, fmt::format("  {} is not a page this can decode", encoding_name(image->encoding)));
        return {};
    }

    RgbaImage picture{image->width, image->height, {}};
    const std::span<const std::uint8_t> bytes = top_mip_bytes(*image);
    if (image->encoding == ImageEncoding::Rgba8) {
        picture.pixels.assign(bytes.begin(), bytes.end());
    } else if (image->encoding == ImageEncoding::Bc6h) {
        ZEMT_TRY(std::vector<float> rgb, bc::decode_bc6h_mip_f32(image->width, image->height, bytes));
        picture.pixels.resize(rgb.size() / 3 * 4);
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const auto px = tone_map_bc6h_texel(rgb[i], rgb[i + 1], rgb[i + 2]);
            std::memcpy(picture.pixels.data() + i / 3 * 4, px.data(), 4);
        }
    } else {
        const auto format = bc::bc_format_of_encoding(static_cast<std::uint8_t>(image->encoding));
        if (!format) return platform::failf("{} is not a page this can decode", encoding_name(image->encoding));
        ZEMT_TRY(picture.pixels, bc::decode_bc_mip_rgba8(*format, image->width, image->height, bytes));
    }

    const diag::ImageStats& s = *stats;
    emit(out, fmt::format("  lightmap {} {}x{} {}: min [{:.4f}, {:.4f}, {:.4f}] mean [{:.4f}, {:.4f}, {:.4f}] max "
                          "[{:.4f}, {:.4f}, {:.4f}]",
                          label, image->width, image->height, encoding_name(image->encoding), s.min[0], s.min[1],
                          s.min[2], s.mean[0], s.mean[1], s.mean[2], s.max[0], s.max[1], s.max[2]));
    const auto need = rgba_bytes(image->width, image->height);
    if (!need || picture.pixels.size() < *need) return platform::fail("bad lightmap page");
    picture.pixels.resize(*need);
    return write_and_say(*options.lightmap_out, picture, out);
}

// ---------------------------------------------------------------------------
// The probe

namespace {

std::string team_debug(const std::optional<std::string>& team) {
    return team ? fmt::format("Some({})", platform::debug_quoted(*team)) : std::string("None");
}

std::string baked_debug(const std::optional<std::uint32_t>& baked) {
    return baked ? fmt::format("Some({})", *baked) : std::string("None");
}

// The material line of a collider or triangle whose source names a material.
std::optional<std::string> material_line(const symbols::Symbols& s, std::uint32_t source) {
    if (source >= s.sources.size()) return std::nullopt;
    const std::uint32_t m = s.sources[source].material;
    if (m == symbols::kNone || m >= s.materials.size()) return std::nullopt;
    const symbols::SymbolMaterial& sm = s.materials[m];
    return fmt::format("material {} shader {} albedo {} baked {} [{}] {}", sm.name, sm.shader, sm.albedo,
                       baked_debug(sm.baked), sm.flags_label, sm.props);
}

// What the probe's report and every dump it writes are made from: the level
// opened with the stores at hand and loaded, its symbols, the diagnostic view
// with the file's section table, the check run and the dump header. Held on
// the heap: the index and the findings point into the view.
struct ProbeBase {
    LevelFile file;
    Level level;
    symbols::SymbolsSidecar sidecar;
    const symbols::Symbols* syms = nullptr;
    std::string symbols_text;
    diag::DiagLevel diag;
    diag::CheckOptions checks;
    std::optional<diag::DiagIndex> index;
    diag::Findings findings;
    diag::DumpFacts facts;
};

Result<std::unique_ptr<ProbeBase>> open_probe(const fs::path& path, const ProbeOptions& options, bool lighting) {
    ZEMT_TRY(LevelFile file, open_level_with_stores(path, {}));
    ZEMT_TRY(Level level, load_level(file));
    auto b = std::unique_ptr<ProbeBase>(new ProbeBase{std::move(file), std::move(level), symbols::symbols_status(path)});
    b->syms = b->sidecar.symbols ? &*b->sidecar.symbols : nullptr;
    if (b->syms)
        b->symbols_text = fmt::format("{}: {} sources, {} triangle runs, {} materials, baked by {}",
                                      b->sidecar.path.string(), b->syms->sources.size(), b->syms->tri_runs.size(),
                                      b->syms->materials.size(), b->syms->bake.generator);
    else
        b->symbols_text =
            fmt::format("{} ({})", b->sidecar.path.string(), symbols::fmt_symbols_status(b->sidecar.status));

    b->diag = diag::build_diag_level(b->level);
    b->diag.sections = diag::summarize_sections(b->file, {});
    if (lighting) b->diag = diag::rebuild_lighting_with_stats(std::move(b->diag), b->level);

    diag::CheckOptions& checks = b->checks;
    checks.max_per_id = 2000;
    checks.region.reset();
    checks.stand = options.player_half;
    checks.crouch = {options.player_half.x, std::min(options.player_half.y, 20.0f), options.player_half.z};
    checks.step = 18.0f;
    checks.skin = options.skin;
    checks.eye = 50.0f;
    b->index.emplace(diag::build_diag_index(diag::view(b->diag), diag::mesh(b->diag)));
    b->findings = diag::run_checks(*b->index, diag::view(b->diag), diag::mesh(b->diag), b->syms, checks);

    diag::DumpFacts& facts = b->facts;
    facts.identity = b->file.identity();
    facts.name = b->level.name();
    facts.id = b->level.name();
    facts.origin = "file";
    facts.symbols = b->symbols_text;
    facts.build = {diag::BuildSwitch{"offline", true}};
    facts.file = path.string();
    facts.container_version = 0;
    facts.stand_half = checks.stand;
    facts.crouch_half = checks.crouch;
    facts.step = checks.step;
    facts.skin = checks.skin;
    facts.eye_height = checks.eye;
    return b;
}

std::string dump_text(const ProbeBase& b, const diag::DumpScope& scope, std::optional<Vec3> eye = std::nullopt,
                      std::optional<Vec3> dir = std::nullopt) {
    const diag::DumpContext ctx{eye, dir, b.facts, b.findings, *b.index};
    const diag::DumpOptions limits{};  // 12 per check id, 180000 bytes
    return diag::write_dump(scope, diag::view(b.diag), diag::mesh(b.diag), b.syms, ctx, limits);
}

struct DumpSet {
    const ProbeBase& base;
    const ProbeText& out;

    void write(const diag::DumpScope& scope, std::optional<Vec3> eye = std::nullopt,
               std::optional<Vec3> dir = std::nullopt) const {
        out(dump_text(base, scope, eye, dir));
    }
};

Vec3 look_direction(const ProbeLook& look) {
    constexpr float kDegrees = 0.017453292f;
    const float yaw = look.yaw * kDegrees, pitch = look.pitch * kDegrees;
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

}  // namespace

Result<bool> run_probe(const fs::path& path, const ProbeOptions& options, const ProbeText& out) {
    ZEMT_TRY(std::unique_ptr<ProbeBase> base, open_probe(path, options, options.dump && *options.dump == "map"));
    const Level& level = base->level;
    const symbols::Symbols* syms = base->syms;
    const diag::DiagLevel& diag = base->diag;
    const diag::Findings& findings = base->findings;

    emit(out, fmt::format("{}: {} spawns, {} colliders, {} batches, {} triangles", path.string(),
                          level.sim.spawns.size(), level.sim.colliders.size(), level.geometry.batches.size(),
                          level.geometry.indices.size() / 3));
    emit(out, "  symbols " + base->symbols_text);

    float cx = 0.0f, cz = 0.0f;
    double radius = 0.0;
    if (options.region) {
        cx = static_cast<float>(options.region->x) * options.region_scale;
        cz = static_cast<float>(options.region->z) * options.region_scale;
        radius = options.region->radius * static_cast<double>(options.region_scale);
        emit(out, fmt::format("  region: within {:.0f} units of x {:.0f} z {:.0f}", radius, cx, cz));
    }

    std::map<std::string, std::uint64_t> keys;
    for (const Spawn& s : level.sim.spawns) {
        const std::string modes = s.gametypes ? game_type_names(*s.gametypes) : std::string("any");
        ++keys[fmt::format("{} team {} modes {}", diag::spawn_kind_text(s.kind), team_debug(s.team), modes)];
    }
    for (const auto& [key, count] : keys) emit(out, fmt::format("  {:4} {}", count, key));

    std::uint64_t falls = 0, blocked = 0, stuck_team = 0;
    for (const diag::Finding& f : findings.findings) {
        if (f.elements.empty() || f.elements.front().kind() != diag::ElementKind::Spawn) continue;
        const std::uint32_t spawn = f.elements.front().index();
        if (options.region) {
            if (spawn >= level.sim.spawns.size()) continue;
            const Vec3& p = level.sim.spawns[spawn].pos;
            const float dx = p.x - cx, dz = p.z - cz;
            const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dz) * dz);
            if (!(d <= radius)) continue;
        }
        if (f.id == "spawn.no_floor")
            ++falls;
        else if (f.id == "spawn.blocked")
            ++blocked;
        else
            continue;
        if (f.severity == diag::Severity::Error) ++stuck_team;
        emit(out, fmt::format("  {} spawn W{}: {}", f.id, spawn, f.message));
    }
    emit(out, fmt::format("  {} spawns: {} fall, {} start inside solid ({} of them team spawns)",
                          level.sim.spawns.size(), falls, blocked, stuck_team));
    const bool failed = stuck_team != 0;

    const DumpSet dumps{*base, out};

    if (options.list_materials) print_drawn_materials(level, diag, std::nullopt, out);
    if (options.dump_breakables) {
        diag::DumpSelection all;
        for (std::uint32_t i = 0; i < level.sim.breakables.size(); ++i) all.items.push_back(diag::breakable_ref(i));
        dumps.write(all);
    }
    if (options.material) {
        print_drawn_materials(level, diag, options.material, out);
        if (options.texture_out)
            if (auto s = export_probe_texture(level, options, out); !s) return std::unexpected(std::move(s).error());
    }
    if (options.lightmap_out)
        if (auto s = export_probe_lightmap(level, options, out); !s) return std::unexpected(std::move(s).error());
    if (options.show_problems || options.problems) dumps.write(diag::DumpProblems{});
    if (options.at) dumps.write(diag::DumpNear{false, *options.at, std::nullopt});
    if (options.look)
        dumps.write(diag::DumpNear{true, options.look->pos, std::nullopt}, options.look->pos,
                    look_direction(*options.look));
    if (options.dump) {
        const std::string& scope = *options.dump;
        if (scope == "map") {
            dumps.write(diag::DumpMap{});
        } else if (scope == "near") {
            if (options.at)
                dumps.write(diag::DumpNear{false, *options.at, std::nullopt});
            else
                emit(out, "  --dump near wants --at x,y,z");
        } else if (scope == "problems") {
            dumps.write(diag::DumpProblems{});
        } else if (scope == "selection") {
            std::vector<diag::ElementRef> refs = parse_selection_words(options.select);
            if (refs.empty())
                emit(out, "  --dump selection wants --select C12,S3,...");
            else
                dumps.write(diag::DumpSelection{std::move(refs)});
        } else {
            emit(out, fmt::format("  no dump scope called `{}`; try map, problems, near or selection", scope));
        }
    }
    if (options.collider) {
        const std::uint32_t c = *options.collider;
        if (!syms) {
            emit(out, fmt::format("  collider C{}: no symbols sidecar", c));
        } else {
            emit(out, fmt::format("  collider C{}: {}", c, symbols::describe_collider_part(*syms, c)));
            if (c < syms->colliders.size())
                if (auto line = material_line(*syms, syms->colliders[c].source)) emit(out, "    " + *line);
        }
    }
    if (options.triangle) {
        const std::uint32_t t = *options.triangle;
        if (!syms) {
            emit(out, fmt::format("  triangle {}: no symbols sidecar", t));
        } else {
            emit(out, fmt::format("  triangle {}: {}", t, symbols::describe_triangle_source(*syms, t)));
            const auto& runs = syms->tri_runs;
            auto it = std::upper_bound(runs.begin(), runs.end(), t,
                                       [](std::uint32_t v, const symbols::TriRun& r) { return v < r.first; });
            if (it != runs.begin()) {
                const symbols::TriRun& run = *std::prev(it);
                const std::uint64_t end =
                    std::min<std::uint64_t>(std::uint64_t{run.first} + run.count, std::numeric_limits<std::uint32_t>::max());
                if (t < end)
                    if (auto line = material_line(*syms, run.source)) emit(out, "    " + *line);
            }
        }
    }
    return failed;
}

Result<std::string> probe_dump(const fs::path& path, const ProbeOptions& options, const diag::DumpScope& scope,
                               std::optional<ProbeLook> look) {
    ZEMT_TRY(std::unique_ptr<ProbeBase> base,
             open_probe(path, options, std::holds_alternative<diag::DumpMap>(scope)));
    if (look) return dump_text(*base, scope, look->pos, look_direction(*look));
    return dump_text(*base, scope);
}

}  // namespace zemt::bake
