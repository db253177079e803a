#include "zemt-bake/cod4/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/pool.hpp"

#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/cod4/classify.hpp"
#include "zemt-bake/cod4/stages.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/iw/lightmaps.hpp"
#include "zemt-bake/iw/materials.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/iw/spawns.hpp"
#include "zemt-bake/iw/stages_late.hpp"
#include "zemt-bake/iw/textures.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

constexpr std::size_t kWorldVertexSize = 44;

template <class T>
const T* first_record(const zone::Cod4Zone& zone) {
    for (const zone::Asset& a : zone.assets)
        if (const auto* r = std::get_if<zone::Record>(&a))
            if (const auto* t = std::get_if<T>(r)) return t;
    return nullptr;
}

float f32_of(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

std::optional<iw::MaterialBinding> binding_of(Cod4Build& b, std::size_t i, const raw::WorldSurface& s,
                                              const std::unordered_set<std::int32_t>& sky) {
    if (sky.contains(static_cast<std::int32_t>(i))) return iw::sky_material(b.materials, b.textures, "sky");
    if (!s.material) return std::nullopt;
    return classify_cod4_material(b.materials, b.zone, *s.material, b.textures, b.images, b.report);
}

// One drawn surface converted: its face (vertices in the order their
// triangles first use them), or none when an index lies past its vertices;
// each vertex's decoded normal length and the sums of its colour bytes.
struct WorldFace {
    std::optional<IrFace> face;
    std::vector<float> normal_lengths;
    std::uint64_t red = 0, green = 0, blue = 0;
};

WorldFace world_face(const raw::GfxWorld& w, const raw::WorldSurface& s, const iw::MaterialBinding& binding) {
    WorldFace out;
    std::vector<std::uint32_t> remap(s.vertex_count, UINT32_MAX), used, indices;
    indices.reserve(3 * std::size_t{s.triangle_count});
    for (std::uint64_t k = 0; k < 3 * std::uint64_t{s.triangle_count}; ++k) {
        std::uint16_t v;
        std::memcpy(&v, w.indices.data() + 2 * (s.base_index + k), 2);
        if (v >= s.vertex_count) return out;
        if (remap[v] == UINT32_MAX) {
            remap[v] = static_cast<std::uint32_t>(used.size());
            used.push_back(v);
        }
        indices.push_back(remap[v]);
    }
    IrFace face;
    face.vertices.resize(used.size());
    out.normal_lengths.resize(used.size());
    for (std::size_t n = 0; n < used.size(); ++n) {
        const std::uint8_t* p = w.vertices.data() + kWorldVertexSize * (std::uint64_t{s.first_vertex} + used[n]);
        IrVertex& v = face.vertices[n];
        v.position = {f32_of(p), f32_of(p + 4), f32_of(p + 8)};
        v.uv = {f32_of(p + 20), f32_of(p + 24)};
        v.lightmap_uv = {f32_of(p + 28), f32_of(p + 32)};
        double length = 0;
        v.normal = unpack_unit_vector(p + 36, &length);
        out.normal_lengths[n] = static_cast<float>(length);
        if (binding.lit) {
            const Vec3f t = unpack_unit_vector(p + 40);
            v.tangent = IrTangent{t[0], t[1], t[2], f32_of(p + 12) < 0 ? -1.0f : 1.0f};
        }
        const std::uint8_t c0 = p[16], c1 = p[17], c2 = p[18], c3 = p[19];
        v.color = {c2, c1, c0, c3};
        if (binding.vertex_colour) {
            if (binding.blend == static_cast<std::uint8_t>(BlendMode::Additive)) {
                for (int k = 0; k < 3; ++k) v.color[k] = static_cast<std::uint8_t>((c3 * v.color[k] + 127) / 255);
            } else if (binding.blend == static_cast<std::uint8_t>(BlendMode::Alpha)) {
                v.alpha_cut = binding.lit ? 0 : static_cast<std::uint8_t>(255 - c3);
            }
        }
        out.red += c2, out.green += c1, out.blue += c0;
    }
    orient_triangles(indices, face.vertices);
    face.indices = std::move(indices);
    out.face = std::move(face);
    return out;
}

// The images the world's materials load, fetched and decoded ahead on the
// pool (each material once, in surface order).
void make_material_images_ahead(Cod4Build& b, const std::unordered_set<std::int32_t>& sky) {
    std::vector<iw::IwMaterialLoads> materials;
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i < b.world.surfaces.size(); ++i) {
        const raw::WorldSurface& s = b.world.surfaces[i];
        if (!s.material || sky.contains(static_cast<std::int32_t>(i)) || !seen.insert(*s.material).second) continue;
        if (b.materials.classified.contains(*s.material)) continue;
        if (auto loads = cod4_material_loads(b.zone, *s.material, b.images)) materials.push_back(std::move(*loads));
    }
    iw::make_material_images_ahead(b.textures, materials);
}

void world_stage(Cod4Build& b) {
    b.progress("world", 0.05f);
    const raw::GfxWorld& w = b.world;
    std::unordered_set<std::int32_t> sky;
    for (std::int32_t k : w.sky_surfaces)
        if (k >= 0) sky.insert(k);
    const std::uint64_t vertex_count = w.vertices.size() / kWorldVertexSize, index_count = w.indices.size() / 2;
    make_material_images_ahead(b, sky);
    // The bindings in surface order (the classification fills the material
    // and texture tables as it goes); the surfaces in range are then
    // converted apart on the pool and taken in their order.
    std::vector<std::optional<iw::MaterialBinding>> bindings(w.surfaces.size());
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < w.surfaces.size(); ++i) {
        const raw::WorldSurface& s = w.surfaces[i];
        bindings[i] = binding_of(b, i, s, sky);
        if (!bindings[i]) {
            ++b.report.skipped_faces["not drawn"];
            continue;
        }
        if (std::uint64_t{s.first_vertex} + s.vertex_count > vertex_count ||
            std::uint64_t{s.base_index} + 3 * std::uint64_t{s.triangle_count} > index_count) {
            ++b.report.skipped_faces["out of range"];
            continue;
        }
        drawn.push_back(i);
    }
    std::vector<WorldFace> converted = platform::pool::map<WorldFace>(
        drawn.size(), [&](std::size_t d) { return world_face(w, w.surfaces[drawn[d]], *bindings[drawn[d]]); }, 64);
    double normal_lengths = 0, red = 0, green = 0, blue = 0;
    std::uint64_t vertices = 0;
    for (std::size_t d = 0; d < drawn.size(); ++d) {
        const std::size_t i = drawn[d];
        const raw::WorldSurface& s = w.surfaces[i];
        const iw::MaterialBinding& binding = *bindings[i];
        WorldFace& wf = converted[d];
        if (!wf.face) {
            ++b.report.skipped_faces["index out of range"];
            continue;
        }
        for (const float l : wf.normal_lengths) normal_lengths += l;
        red += static_cast<double>(wf.red), green += static_cast<double>(wf.green), blue += static_cast<double>(wf.blue);
        vertices += wf.normal_lengths.size();
        IrFace& face = *wf.face;
        b.world_triangles += face.indices.size() / 3;
        const bool paged = binding.lit && s.lightmap_index != 255 && s.lightmap_index < w.lightmaps.size();
        face.lightmap_mode = paged ? kLightmapPage : kLightmapFullbright;
        face.lightmap_page = paged ? s.lightmap_index : 0;
        face.material = binding.material;
        face.normal_hint = face.vertices.empty() ? Vec3f{0, 0, 1} : face.vertices[0].normal;
        face.keep_vertex_color = 1;
        face.has_normal_hint = 0;
        symbols::SymbolSource src;
        src.kind = symbols::SourceKind::Face;
        src.model = 0;
        src.index = static_cast<std::uint32_t>(i);
        src.material = binding.symbol;
        src.surface_flags = s.flags();
        src.name = b.symbols.intern(s.material && *s.material < b.zone.assets.size()
                                        ? zone::asset_name(b.zone.assets[*s.material])
                                        : std::string_view());
        b.symbols.sources.push_back(src);
        b.geometry.face_sources.push_back(static_cast<std::int32_t>(b.symbols.sources.size() - 1));
        b.geometry.faces.push_back(std::move(face));
        b.sun_flags.push_back(s.light_index() == 255 || s.light_index() == w.sun_light_index ? 1 : 0);
        ++b.world_parts;
    }
    b.textures.ahead = {};  // what no material took
    b.report.source_faces = w.surfaces.size();
    if (vertices) {
        const double n = static_cast<double>(vertices), mean = normal_lengths / n;
        if (std::fabs(mean - 1.0) > 0.05)
            b.report.notes.push_back(fmt::format("world normals decode to mean length {:.3f}, the unpacking is off", mean));
        b.report.notes.push_back(fmt::format("world vertex colour mean {:.1f} {:.1f} {:.1f}", red / n, green / n, blue / n));
    }
}

const raw::GfxImage* image_asset(const zone::Cod4Zone& zone, std::optional<std::uint32_t> ref) {
    if (!ref || *ref >= zone.assets.size()) return nullptr;
    const auto* r = std::get_if<zone::Record>(&zone.assets[*ref]);
    return r ? std::get_if<raw::GfxImage>(r) : nullptr;
}

// B, G, R, A bytes read as texels (R, G, B, A) / 255, four bytes a step:
// a plane is made in one pass, each texel written once. Each byte's b / 255
// comes from a table: the same floats, without a division each.
class BgraTexels {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = iw::Rgba4f;
    using difference_type = std::ptrdiff_t;
    using pointer = const iw::Rgba4f*;
    using reference = iw::Rgba4f;

    explicit BgraTexels(const std::uint8_t* at) : at_(at) {}
    iw::Rgba4f operator*() const {
        const float* f = fractions();
        return {f[at_[2]], f[at_[1]], f[at_[0]], f[at_[3]]};
    }
    iw::Rgba4f operator[](difference_type n) const { return *(*this + n); }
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

// The page of one lightmap pair: the colour image's upper and lower halves
// as the two planes, the sun mask from the L8 image or fully lit.
std::optional<iw::LightmapSource> lightmap_source(const zone::Cod4Zone& zone, const raw::WorldLightmap& pair) {
    const raw::GfxImage* colour = image_asset(zone, pair.secondary);
    if (!colour || colour->data.empty() || colour->format != 21 || colour->height % 2 != 0) return std::nullopt;
    const std::uint64_t w = colour->width, h2 = colour->height;
    if (colour->data.size() < w * h2 * 4) return std::nullopt;
    const std::uint64_t h = h2 / 2;
    iw::LightmapSource src;
    src.width = w;
    src.height = h;
    const std::uint8_t* bgra = colour->data.data();
    src.ambient.assign(BgraTexels(bgra), BgraTexels(bgra + 4 * w * h));
    src.directional.assign(BgraTexels(bgra + 4 * w * h), BgraTexels(bgra + 8 * w * h));
    const raw::GfxImage* mask = image_asset(zone, pair.primary);
    if (mask && !mask->data.empty() && mask->format == 50 && mask->width && mask->height &&
        mask->data.size() >= std::uint64_t{mask->width} * mask->height) {
        src.sun_mask.assign(mask->data.begin(), mask->data.begin() + std::uint64_t{mask->width} * mask->height);
        src.mask_width = mask->width;
        src.mask_height = mask->height;
    } else {
        src.sun_mask.assign(w * h, 255);
        src.mask_width = w;
        src.mask_height = h;
    }
    return src;
}


void lightmaps_stage(Cod4Build& b) {
    b.progress("lightmaps", 0.2f);
    iw::push_water_volumes(b.geometry, b.symbols, b.geometry.faces, b.materials, b.report);
    const std::optional<WorldSun> sun = worldspawn_sun(b.world, b.entity_text);
    b.sun.direction = sun ? sun->direction : iw::kDefaultSunDirection;
    b.sun.colour = sun ? sun->colour : iw::kDefaultSunColour;
    const std::span<const IrFace> faces(b.geometry.faces.data(), b.world_parts);
    // Pages depend on no other: they are decoded, then rastered and
    // converted apart on the pool and taken in their order, the ground
    // lightmap index made beside the rastering from the decoded pages.
    b.lightmap_sources = platform::pool::map<std::optional<iw::LightmapSource>>(
        b.world.lightmaps.size(), [&](std::size_t i) { return lightmap_source(b.zone, b.world.lightmaps[i]); });
    auto [pages, ground] = platform::pool::join(
        [&] {
            return platform::pool::map<std::optional<IrLightmapPage>>(b.lightmap_sources.size(), [&](std::size_t i) {
                const std::optional<iw::LightmapSource>& src = b.lightmap_sources[i];
                if (!src) return std::optional<IrLightmapPage>();
                const iw::IwLightmapRaster raster = iw::rasterize_lightmap_texels(
                    faces, b.sun_flags, static_cast<std::int32_t>(i), src->width, src->height, b.sun.direction);
                return std::optional<IrLightmapPage>(iw::convert_lightmap(*src, raster, b.sun.colour, b.overbright));
            });
        },
        [&] { return iw::build_ground_lightmap_index(b.lightmap_sources, faces); });
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i]) {
            b.lightmap_pages.push_back(std::move(*pages[i]));
            continue;
        }
        b.report.notes.push_back(fmt::format("lightmap {}: pages could not be decoded", i));
        b.lightmap_pages.push_back(iw::grey_fallback_page());
    }
    b.report.source_lightmaps = b.lightmap_pages.size();
    b.ground = std::move(ground);
    b.light = PropLightContext{&b.ground, &b.world, b.sun.direction, b.sun.colour};
}

// A vector key whose three numbers are finite, else none.
std::optional<Vec3f> finite_vec3(const IrEntity& e, std::string_view key) {
    const auto v = entity_vec3(e, key);
    if (!v || !std::isfinite((*v)[0]) || !std::isfinite((*v)[1]) || !std::isfinite((*v)[2])) return std::nullopt;
    return v;
}

// A trimmed key read as one f32.
std::optional<float> trimmed_f32(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    return v ? parse_decimal_f32(trim_unicode_space(*v)) : std::nullopt;
}

void script_model(Cod4Build& b, const IrEntity& e, std::size_t index) {
    if (const auto go = entity_get(e, "script_gameobjectname"); go && trim_unicode_space(*go) == "ctf") {
        ++b.report.dropped_entities["script_model (ctf flag)"];
        return;
    }
    const auto name = entity_get(e, "model");
    if (!name) return;
    const auto asset = iw::find_zone_asset(b.zone, 3, *name);
    const raw::XModel* model = xmodel_at(b.zone, asset);
    if (!model) {
        if (std::find(b.report.unresolved_models.begin(), b.report.unresolved_models.end(), *name) ==
            b.report.unresolved_models.end())
            b.report.unresolved_models.emplace_back(*name);
        return;
    }
    const Vec3f angles = finite_vec3(e, "angles").value_or(Vec3f{0, 0, 0});
    iw::ModelPlacement placement;
    placement.origin = finite_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    const auto scale = trimmed_f32(e, "modelscale");
    placement.scale = scale && std::isfinite(*scale) && *scale > 0.0f ? *scale : 1.0f;
    const float p = angles[0] * 0.017453292f, y = angles[1] * 0.017453292f, r = angles[2] * 0.017453292f;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r), cr = std::cos(r);
    placement.rotation = {cp * cy,                cp * sy,                -sp,
                          sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp,
                          cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    ModelLighting lighting;
    lighting.mode = 2;
    const auto lod = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.options.prop_lod.value_or(1), UINT32_MAX));
    const auto at = static_cast<std::uint32_t>(index);
    if (place_model(b, *model, *asset, placement, at, static_cast<std::int32_t>(at), lod, lighting, true)) ++b.report.props;
}

// The site box of a game object, in level axes.
Aabb site_box(const Cod4Build& b, const IrEntity& e) {
    const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
    Vec3f lo = {o[0] - 64, o[1] - 64, o[2]}, hi = {o[0] + 64, o[1] + 64, o[2] + 72};
    const auto radius = trimmed_f32(e, "radius");
    const auto model = entity_get(e, "model");
    const auto number = model ? brush_model_number(*model) : std::nullopt;
    if (radius && *radius > 1.0f) {
        const float h = trimmed_f32(e, "height").value_or(128.0f);
        lo = {o[0] - *radius, o[1] - *radius, o[2]};
        hi = {o[0] + *radius, o[1] + *radius, o[2] + h};
    } else if (number && b.clip && *number < b.clip->cmodels.size() / iw::kIwCmodelBytes) {
        const std::uint8_t* c = b.clip->cmodels.data() + *number * iw::kIwCmodelBytes;
        for (int k = 0; k < 3; ++k) lo[k] = f32_of(c + 4 * k) + o[k], hi[k] = f32_of(c + 12 + 4 * k) + o[k];
    }
    const Vec3 a{lo[0], lo[2], -lo[1]}, c{hi[0], hi[2], -hi[1]};
    return {{std::fmin(a.x, c.x), std::fmin(a.y, c.y), std::fmin(a.z, c.z)},
            {std::fmax(a.x, c.x), std::fmax(a.y, c.y), std::fmax(a.z, c.z)}};
}

}  // namespace

void entities_stage(Cod4Build& b, IrScene& scene) {
    b.progress("entities", 0.7f);
    for (std::size_t i = 0; i < b.entities.size(); ++i) {
        const IrEntity& e = b.entities[i];
        if (auto s = iw::spawn_from_entity(e)) {
            scene.spawns.push_back(*s);
            continue;
        }
        const std::string_view cls = entity_get(e, "classname").value_or(std::string_view());
        if (cls == "worldspawn" || cls == "trigger_hurt" || cls == "script_origin" || cls == "script_brushmodel") continue;
        if (cls == "script_model") {
            script_model(b, e, i);
            continue;
        }
        const auto go = iw_game_object(e);
        if (!go) {
            ++b.report.dropped_entities[std::string(cls)];
            continue;
        }
        IrSite site;
        site.name = go->name;
        site.team = go->team;
        site.kind = go->kind;
        const Aabb box = site_box(b, e);
        site.lo = box.lo;
        site.hi = box.hi;
        scene.sites.push_back(std::move(site));
    }
    iw::stages::finish_entities(b, scene);
}

Vec3f unpack_unit_vector(const std::uint8_t* b, double* length) {
    const float s = (static_cast<float>(b[3]) + 192.0f) / 32385.0f;
    const float x = (static_cast<float>(b[0]) - 127.0f) * s, y = (static_cast<float>(b[1]) - 127.0f) * s,
                z = (static_cast<float>(b[2]) - 127.0f) * s;
    const float l = std::sqrt(x * x + y * y + z * z);
    if (length) *length = l;
    const float inv = 1.0f / l;
    if (!(inv > 0.0f) || !std::isfinite(inv)) return {0, 0, 0};
    return {x * inv, y * inv, z * inv};
}

std::optional<WorldSun> worldspawn_sun(const zone::raw::GfxWorld& world, std::string_view entity_text) {
    if (world.sun_light) {
        const Vec3f d = world.sun_light->direction;
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (l > 0.5f) return WorldSun{{d[0] / l, d[1] / l, d[2] / l}, world.sun_light->color};
    }
    return iw::worldspawn_keys_sun(entity_text);
}

platform::Result<IrScene> build_cod4_scene_from_zone(zone::Cod4Zone& zone, iw::IwImageSource& images,
                                                     const Options& options, BakeStats& report, StageProgress& progress,
                                                     const TextureFit& fit) {
    const raw::GfxWorld* world = first_record<raw::GfxWorld>(zone);
    if (!world) return platform::fail(iw::no_gfxworld_error(options.map));
    const raw::MapEnts* ents = first_record<raw::MapEnts>(zone);
    for (const auto& [type, name] : zone.pending_references)
        if (type == 3 && std::find(report.unresolved_models.begin(), report.unresolved_models.end(), name) ==
                             report.unresolved_models.end())
            report.unresolved_models.push_back(name);

    iw::IwTextureContext textures(images, options.textures_max);
    Cod4Build b{options, report, progress, zone, *world, textures};
    b.clip = first_record<raw::ClipMap>(zone);
    b.entity_text = ents ? ents->entity_text : std::string_view();
    b.entities = parse_entity_lump(b.entity_text);
    b.overbright = options.overbright.value_or(0);
    IrScene& scene = b.out;
    world_stage(b);
    lightmaps_stage(b);
    models_stage(b, scene);
    collision_stage(b, scene);
    entities_stage(b, scene);
    // The textures stage, then the fog and vision of the map's scripts, the
    // probes, the run-time lights and the light grid, and the hand-over: the
    // IW games' shared form under this game's seam.
    ZEMT_TRY_VOID(iw::stages::textures_stage(b, fit));
    return iw::stages::hand_over_scene(b);
}

}  // namespace zemt::bake::cod4
