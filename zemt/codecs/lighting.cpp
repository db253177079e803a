#include "zemt/codecs/lighting.hpp"

#include <type_traits>
#include <variant>

#include "zemt/codecs/images.hpp"
#include "zemt/codecs/post.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim_util.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

template <typename T>
using Tables = flatbuffers::Vector<flatbuffers::Offset<T>>;

static_assert(sizeof(fb::Sun) == sizeof(Sun));
static_assert(sizeof(fb::Light) == sizeof(Light));
static_assert(sizeof(fb::GridDims) == sizeof(GridDims));

// ---------------------------------------------------------------------------
// Profiles

platform::Result<LightingProfile> decode_profile(const fb::LightingProfile& t) {
    using F = fb::LightingProfile;
    LightingProfile p;
    if (const auto* sh = t.sky_ambient(); sh && sh->size() != 0) {
        if (sh->size() != 27) {
            return platform::failf("a profile's sky ambient holds {} floats, not 27", sh->size());
        }
        std::array<Vec3, 9> coefficients;
        for (flatbuffers::uoffset_t k = 0; k < 9; ++k) {
            coefficients[k] = Vec3{sh->Get(3 * k), sh->Get(3 * k + 1), sh->Get(3 * k + 2)};
        }
        p.sky_ambient = coefficients;
    }
    p.name = schema::copy_string(t.name());
    p.lightmap = from_optional(t.lightmap());
    p.sky = from_optional(t.sky());
    p.lightmap_scale = struct_or<Vec3>(&t, F::VT_LIGHTMAP_SCALE);
    p.ambient = struct_or<Vec3>(&t, F::VT_AMBIENT);
    p.sun = struct_at<Sun>(&t, F::VT_SUN);
    p.light_scale = t.light_scale();
    p.fog_color = struct_or<Vec3>(&t, F::VT_FOG_COLOR);
    p.fog_density = t.fog_density();
    if (const fb::PostProcess* post = t.post()) p.post = decode_post_process(*post);
    p.fog_start = from_optional(t.fog_start());
    p.fog_end = from_optional(t.fog_end());
    p.fog_max = from_optional(t.fog_max());
    p.fog_height_falloff = from_optional(t.fog_height_falloff());
    p.sun_shadow_channel = from_optional(t.sun_shadow_channel());
    p.sun_baked = t.sun_baked();
    p.fog_height_bottom = from_optional(t.fog_height_bottom());
    p.fog_height_top = from_optional(t.fog_height_top());
    p.variants = from_optional(t.variants());
    if (t.fog_mode() >= kFogModeCount) return platform::failf("unknown fog mode {}", t.fog_mode());
    p.fog_mode = static_cast<FogMode>(t.fog_mode());
    if (t.sun_units() >= kSunUnitsCount) {
        return platform::failf("unknown sun units {}", t.sun_units());
    }
    p.sun_units = static_cast<SunUnits>(t.sun_units());
    return p;
}

// ---------------------------------------------------------------------------
// Light grid and sky visibility

platform::Result<Image> required_image(const fb::Image* image, const char* missing) {
    if (!image) return platform::fail(missing);
    return decode_image(image);
}

platform::Result<LightGrid> decode_light_grid(const fb::LightGrid& t) {
    using F = fb::LightGrid;
    LightGrid g;
    const auto dims = struct_at<GridDims>(&t, F::VT_DIMS);
    if (!dims) return platform::fail("a light grid without dims");
    if (const auto* faces = t.faces(); faces && faces->size() != 0) {
        ZEMT_TRY(auto images, decode_image_list(faces));
        if (images.size() != 6) return platform::fail("a light grid's faces need exactly six images");
        std::array<Image, 6> six;
        for (std::size_t i = 0; i < 6; ++i) six[i] = std::move(images[i]);
        g.faces = std::move(six);
    }
    g.origin = struct_or<Vec3>(&t, F::VT_ORIGIN);
    g.step = struct_or<Vec3>(&t, F::VT_STEP);
    g.dims = *dims;
    ZEMT_TRY(g.ambient, required_image(t.ambient(), "a light grid without ambient"));
    ZEMT_TRY(g.directional, required_image(t.directional(), "a light grid without directional"));
    ZEMT_TRY(g.direction, required_image(t.direction(), "a light grid without direction"));
    ZEMT_TRY(g.kind, light_grid_kind_from_u8(t.kind()));
    if (const fb::Image* sun = t.sun_visibility()) {
        ZEMT_TRY(g.sun_visibility, decode_image(sun));
    }
    ZEMT_TRY(g.encoding, lightmap_encoding_from_u8(t.encoding()));
    g.gain = t.gain();
    return g;
}

platform::Result<SkyVis> decode_sky_vis(const fb::SkyVis& t) {
    SkyVis v;
    const auto dims = struct_at<GridDims>(&t, fb::SkyVis::VT_DIMS);
    if (!dims) return platform::fail("sky visibility without dims");
    v.origin = struct_or<Vec3>(&t, fb::SkyVis::VT_ORIGIN);
    v.step = t.step();
    v.dims = *dims;
    ZEMT_TRY(v.image, required_image(t.image(), "sky visibility without its image"));
    return v;
}

// ---------------------------------------------------------------------------
// Probes, punctual lights, fog volumes

platform::Result<Probe> decode_probe(const fb::Probe& t) {
    Probe p;
    const auto type = static_cast<std::uint8_t>(t.parallax_type());
    if (type == 1) {
        const auto* box = t.parallax_as_ProbeBox();
        if (!box) return platform::fail("probe box without a body");
        p.parallax = ProbeBox{struct_or<Vec3>(box, fb::ProbeBox::VT_LO),
                              struct_or<Vec3>(box, fb::ProbeBox::VT_HI)};
    } else if (type == 2) {
        const auto* sphere = t.parallax_as_ProbeSphere();
        if (!sphere) return platform::fail("probe sphere without a body");
        p.parallax = ProbeSphere{sphere->radius()};
    } else if (type != 0) {
        return platform::failf("unknown probe shape {}", type);
    }
    p.pos = struct_or<Vec3>(&t, fb::Probe::VT_POS);
    p.influence = struct_or<Aabb>(&t, fb::Probe::VT_INFLUENCE);
    p.cubemap = t.cubemap();
    p.priority = t.priority();
    p.fade = t.fade();
    p.intensity = t.intensity();
    return p;
}

platform::Result<PunctualLight> decode_punctual_light(const fb::PunctualLight& t) {
    PunctualLight l;
    const auto shape = static_cast<std::uint8_t>(t.shape_type());
    if (shape == 1) {
        l.shape = PointLight{};
    } else if (shape == 2) {
        const auto* spot = t.shape_as_SpotLight();
        if (!spot) return platform::fail("spot light without a body");
        l.shape = SpotLight{struct_or<Vec3>(spot, fb::SpotLight::VT_DIR), spot->inner_cos(),
                            spot->outer_cos()};
    } else {
        return platform::failf("unknown light shape {}", shape);
    }
    const auto falloff = static_cast<std::uint8_t>(t.falloff_type());
    if (falloff <= 1) {
        l.falloff = Smooth{};
    } else if (falloff == 2) {
        const auto* q = t.falloff_as_SourceQuadratic();
        if (!q) return platform::fail("quadratic falloff without a body");
        l.falloff = SourceQuadratic{q->c(), q->l(), q->q(), q->fifty(), q->hundred()};
    } else if (falloff == 3) {
        const auto* iw3 = t.falloff_as_Iw3Falloff();
        if (!iw3) return platform::fail("IW3 falloff without a body");
        l.falloff = Iw3{iw3->radius()};
    } else {
        return platform::failf("unknown light falloff {}", falloff);
    }
    l.pos = struct_or<Vec3>(&t, fb::PunctualLight::VT_POS);
    l.color = struct_or<Vec3>(&t, fb::PunctualLight::VT_COLOR);
    l.intensity = t.intensity();
    l.radius = t.radius();
    l.baked = t.baked();
    l.shadow_channel = from_optional(t.shadow_channel());
    l.variants = from_optional(t.variants());
    l.variants_not = from_optional(t.variants_not());
    return l;
}

FogVolume decode_fog_volume(const fb::FogVolume& t) {
    FogVolume f;
    f.bounds = struct_or<Aabb>(&t, fb::FogVolume::VT_BOUNDS);
    f.color = struct_or<Vec3>(&t, fb::FogVolume::VT_COLOR);
    f.depth = t.depth();
    f.variants = from_optional(t.variants());
    f.variants_not = from_optional(t.variants_not());
    return f;
}

template <typename R, typename T, typename F>
platform::Status convert_lighting_each(const Tables<T>* v, std::vector<R>& out, F&& convert) {
    if (!v) return {};
    out.reserve(v->size());
    for (const T* t : *v) {
        ZEMT_TRY(R r, convert(*t));
        out.push_back(std::move(r));
    }
    return {};
}

// ---------------------------------------------------------------------------
// Encoding

flatbuffers::Offset<fb::LightGrid> encode_light_grid(flatbuffers::FlatBufferBuilder& b,
                                                     const LightGrid& g) {
    const auto ambient = encode_image(b, g.ambient);
    const auto directional = encode_image(b, g.directional);
    const auto direction = encode_image(b, g.direction);
    flatbuffers::Offset<Tables<fb::Image>> faces;
    if (g.faces) {
        std::vector<flatbuffers::Offset<fb::Image>> tables;
        for (const Image& face : *g.faces) tables.push_back(encode_image(b, face));
        faces = b.CreateVector(tables);
    }
    flatbuffers::Offset<fb::Image> sun;
    if (g.sun_visibility) sun = encode_image(b, *g.sun_visibility);
    const fb::Vec3 origin = fb_vec3(g.origin), step = fb_vec3(g.step);
    const fb::GridDims dims(g.dims.x, g.dims.y, g.dims.z);
    return fb::CreateLightGrid(b, &origin, &step, &dims, ambient, directional, direction,
                               static_cast<std::uint8_t>(g.kind), faces, sun,
                               static_cast<std::uint8_t>(g.encoding), g.gain);
}

flatbuffers::Offset<fb::SkyVis> encode_sky_vis(flatbuffers::FlatBufferBuilder& b, const SkyVis& v) {
    const auto image = encode_image(b, v.image);
    const fb::Vec3 origin = fb_vec3(v.origin);
    const fb::GridDims dims(v.dims.x, v.dims.y, v.dims.z);
    return fb::CreateSkyVis(b, &origin, v.step, &dims, image);
}

flatbuffers::Offset<fb::Probe> encode_probe(flatbuffers::FlatBufferBuilder& b, const Probe& p) {
    flatbuffers::Offset<void> body;
    fb::ProbeShape type = fb::ProbeShape::NONE;
    if (p.parallax) {
        if (const auto* box = std::get_if<ProbeBox>(&*p.parallax)) {
            const fb::Vec3 lo = fb_vec3(box->lo), hi = fb_vec3(box->hi);
            body = fb::CreateProbeBox(b, &lo, &hi).Union();
            type = fb::ProbeShape::ProbeBox;
        } else {
            body = fb::CreateProbeSphere(b, std::get<ProbeSphere>(*p.parallax).radius).Union();
            type = fb::ProbeShape::ProbeSphere;
        }
    }
    const fb::Vec3 pos = fb_vec3(p.pos);
    const fb::Aabb influence = fb_aabb(p.influence);
    return fb::CreateProbe(b, &pos, &influence, type, body, p.cubemap, p.priority, p.fade,
                           p.intensity);
}

flatbuffers::Offset<fb::PunctualLight> encode_punctual_light(flatbuffers::FlatBufferBuilder& b,
                                                             const PunctualLight& l) {
    flatbuffers::Offset<void> shape;
    fb::LightShape shape_type = fb::LightShape::PointLight;
    if (const auto* spot = std::get_if<SpotLight>(&l.shape)) {
        const fb::Vec3 dir = fb_vec3(spot->dir);
        shape = fb::CreateSpotLight(b, &dir, spot->inner_cos, spot->outer_cos).Union();
        shape_type = fb::LightShape::SpotLight;
    } else {
        shape = fb::CreatePointLight(b).Union();
    }
    flatbuffers::Offset<void> falloff;
    fb::Falloff falloff_type = fb::Falloff::SmoothFalloff;
    std::visit(
        [&](const auto& f) {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, SourceQuadratic>) {
                falloff = fb::CreateSourceQuadratic(b, f.c, f.l, f.q, f.fifty, f.hundred).Union();
                falloff_type = fb::Falloff::SourceQuadratic;
            } else if constexpr (std::is_same_v<T, Iw3>) {
                falloff = fb::CreateIw3Falloff(b, f.radius).Union();
                falloff_type = fb::Falloff::Iw3Falloff;
            } else {
                falloff = fb::CreateSmoothFalloff(b).Union();
            }
        },
        l.falloff);
    const fb::Vec3 pos = fb_vec3(l.pos), color = fb_vec3(l.color);
    return fb::CreatePunctualLight(b, &pos, &color, l.intensity, l.radius, shape_type, shape,
                                   l.baked, to_optional(l.shadow_channel), falloff_type, falloff,
                                   to_optional(l.variants), to_optional(l.variants_not));
}

flatbuffers::Offset<fb::FogVolume> encode_fog_volume(flatbuffers::FlatBufferBuilder& b,
                                                     const FogVolume& f) {
    const fb::Aabb bounds = fb_aabb(f.bounds);
    const fb::Vec3 color = fb_vec3(f.color);
    return fb::CreateFogVolume(b, &bounds, &color, f.depth, to_optional(f.variants),
                               to_optional(f.variants_not));
}

template <typename T, typename R, typename F>
flatbuffers::Offset<Tables<T>> build_lighting_each(flatbuffers::FlatBufferBuilder& b,
                                          const std::vector<R>& records, F&& encode) {
    std::vector<flatbuffers::Offset<T>> tables;
    tables.reserve(records.size());
    for (const R& r : records) tables.push_back(encode(b, r));
    return b.CreateVector(tables);
}

}  // namespace

platform::Result<LightGridKind> light_grid_kind_from_u8(std::uint8_t byte) {
    if (byte > 2) return platform::failf("unknown light grid kind {}", byte);
    return static_cast<LightGridKind>(byte);
}

platform::Result<LightmapEncoding> lightmap_encoding_from_u8(std::uint8_t byte) {
    if (byte > kLightmapEncodingMax) return platform::failf("unknown lightmap encoding {}", byte);
    return static_cast<LightmapEncoding>(byte);
}

platform::Result<Lighting> decode_lighting_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kLighting));
    const auto* root = schema::root_of<fb::Lighting>(payload);
    Lighting out;
    ZEMT_TRY_VOID(convert_lighting_each(root->profiles(), out.profiles, decode_profile));
    out.lights = copy_structs<Light>(root->lights());
    if (const fb::LightGrid* grid = root->light_grid()) {
        ZEMT_TRY(out.light_grid, decode_light_grid(*grid));
    }
    if (const fb::SkyVis* vis = root->sky_vis()) {
        ZEMT_TRY(out.sky_vis, decode_sky_vis(*vis));
    }
    ZEMT_TRY_VOID(convert_lighting_each(root->probes(), out.probes, decode_probe));
    ZEMT_TRY_VOID(convert_lighting_each(root->punctual_lights(), out.punctual_lights, decode_punctual_light));
    if (const auto* fogs = root->fog_volumes()) {
        out.fog_volumes.reserve(fogs->size());
        for (const fb::FogVolume* f : *fogs) out.fog_volumes.push_back(decode_fog_volume(*f));
    }
    out.light_styles = schema::collect_strings(root->light_styles());
    return out;
}

flatbuffers::Offset<fb::LightingProfile> encode_lighting_part(flatbuffers::FlatBufferBuilder& b,
                                                              const LightingProfile& p) {
    const auto name = b.CreateString(p.name);
    flatbuffers::Offset<flatbuffers::Vector<float>> sky_ambient;
    if (p.sky_ambient) {
        std::vector<float> floats;
        floats.reserve(27);
        for (const Vec3& c : *p.sky_ambient) {
            floats.push_back(c.x);
            floats.push_back(c.y);
            floats.push_back(c.z);
        }
        sky_ambient = b.CreateVector(floats);
    }
    flatbuffers::Offset<fb::PostProcess> post;
    if (p.post) post = encode_post_process(b, *p.post);
    const fb::Vec3 lightmap_scale = fb_vec3(p.lightmap_scale), ambient = fb_vec3(p.ambient),
                   fog_color = fb_vec3(p.fog_color);
    fb::Sun sun;
    if (p.sun) sun = fb::Sun(fb_vec3(p.sun->dir), fb_vec3(p.sun->color), p.sun->intensity);
    return fb::CreateLightingProfile(
        b, name, to_optional(p.lightmap), to_optional(p.sky), &lightmap_scale, &ambient,
        p.sun ? &sun : nullptr, p.light_scale, &fog_color, p.fog_density, sky_ambient, post,
        to_optional(p.fog_start), to_optional(p.fog_end), to_optional(p.fog_max),
        static_cast<std::uint8_t>(p.fog_mode), to_optional(p.fog_height_falloff),
        static_cast<std::uint8_t>(p.sun_units), to_optional(p.sun_shadow_channel), p.sun_baked,
        to_optional(p.fog_height_bottom), to_optional(p.fog_height_top), to_optional(p.variants));
}

std::vector<std::byte> encode_lighting_section(const Lighting& l) {
    flatbuffers::FlatBufferBuilder b(initial_capacity(lighting_section_bound(l)));
    const auto profiles = build_lighting_each<fb::LightingProfile>(b, l.profiles, encode_lighting_part);
    const auto lights = create_structs<fb::Light>(b, l.lights);
    flatbuffers::Offset<fb::LightGrid> grid;
    if (l.light_grid) grid = encode_light_grid(b, *l.light_grid);
    flatbuffers::Offset<fb::SkyVis> vis;
    if (l.sky_vis) vis = encode_sky_vis(b, *l.sky_vis);
    const auto probes = build_lighting_each<fb::Probe>(b, l.probes, encode_probe);
    const auto punctual = build_lighting_each<fb::PunctualLight>(b, l.punctual_lights, encode_punctual_light);
    const auto fogs = build_lighting_each<fb::FogVolume>(b, l.fog_volumes, encode_fog_volume);
    const auto styles = schema::create_strings(b, l.light_styles);
    const auto root =
        fb::CreateLighting(b, profiles, lights, grid, vis, probes, punctual, fogs, styles);
    return schema::finish(b, root);
}

std::uint64_t lighting_section_bound(const Lighting& l) {
    std::uint64_t n = bound::kFinish + bound::table(8);
    n += bound::vector(l.profiles.size(), 4);
    for (const LightingProfile& p : l.profiles) {
        n += bound::string(p.name.size()) + bound::table(22) + 3 * bound::struct_field(12) +
             bound::struct_field(28);
        if (p.sky_ambient) n += bound::vector(27, 4);
        if (p.post) n += post_process_bound();
    }
    n += bound::vector(l.lights.size(), sizeof(Light));
    if (const auto& g = l.light_grid) {
        n += bound::table(11) + 3 * bound::struct_field(12) + image_bound(g->ambient) +
             image_bound(g->directional) + image_bound(g->direction);
        if (g->faces) {
            n += bound::vector(6, 4);
            for (const Image& face : *g->faces) n += image_bound(face);
        }
        if (g->sun_visibility) n += image_bound(*g->sun_visibility);
    }
    if (const auto& v = l.sky_vis) n += bound::table(4) + 2 * bound::struct_field(12) + image_bound(v->image);
    n += bound::vector(l.probes.size(), 4) +
         l.probes.size() * (bound::table(8) + bound::struct_field(12) + bound::struct_field(24) +
                            bound::table(2) + 2 * bound::struct_field(12));
    n += bound::vector(l.punctual_lights.size(), 4) +
         l.punctual_lights.size() *
             (bound::table(12) + 2 * bound::struct_field(12) + bound::table(3) +
              bound::struct_field(12) + bound::table(5));
    n += bound::vector(l.fog_volumes.size(), 4) +
         l.fog_volumes.size() * (bound::table(5) + bound::struct_field(24) + bound::struct_field(12));
    n += bound::vector(l.light_styles.size(), 4);
    for (const std::string& s : l.light_styles) n += bound::string(s.size());
    return n;
}

}  // namespace zemt::codecs
