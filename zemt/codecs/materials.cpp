#include "zemt/codecs/materials.hpp"

#include <array>

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_environment_mask(EnvironmentMask mask) {
    if (mask > kEnvironmentMaskMax) return platform::failf("unknown environment mask {}", mask);
    return {};
}

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

Vec3 vec3_at(const auto* table, flatbuffers::voffset_t slot) {
    return struct_at<Vec3>(table, slot).value_or(Vec3{});
}
Vec2 vec2_at(const auto* table, flatbuffers::voffset_t slot) {
    return struct_at<Vec2>(table, slot).value_or(Vec2{});
}

std::optional<Wave> optional_wave(const fb::Wave* t) {
    if (!t) return std::nullopt;
    return decode_wave(t);
}

Pbr decode_pbr(const fb::Pbr* t) {
    Pbr p;
    if (!t) return p;
    p.parms = t->parms();
    p.surface_light = t->surface_light();
    p.light_color = vec3_at(t, fb::Pbr::VT_LIGHT_COLOR);
    p.glow = optional_u32(t, fb::Pbr::VT_GLOW);
    return p;
}

MaterialMaps decode_maps(const fb::MaterialMaps* t) {
    MaterialMaps m;
    if (!t) return m;
    m.normal = optional_u32(t, fb::MaterialMaps::VT_NORMAL);
    m.orm = optional_u32(t, fb::MaterialMaps::VT_ORM);
    m.emissive = optional_u32(t, fb::MaterialMaps::VT_EMISSIVE);
    m.albedo_b = optional_u32(t, fb::MaterialMaps::VT_ALBEDO_B);
    m.specular = optional_u32(t, fb::MaterialMaps::VT_SPECULAR);
    m.detail = optional_u32(t, fb::MaterialMaps::VT_DETAIL);
    m.paint = optional_u32(t, fb::MaterialMaps::VT_PAINT);
    m.normal_b = optional_u32(t, fb::MaterialMaps::VT_NORMAL_B);
    m.orm_b = optional_u32(t, fb::MaterialMaps::VT_ORM_B);
    return m;
}

Anim decode_anim(const fb::Anim* t) {
    Anim a;
    TcModCursor cursor{t->tcmods()};
    while (auto m = next_tc_mod(cursor)) a.tcmods.push_back(std::move(*m));
    a.rgb_wave = optional_wave(t->rgb_wave());
    a.alpha_wave = optional_wave(t->alpha_wave());
    a.frames = schema::collect_u32s(t->frames());
    a.fps = t->fps();
    if (const fb::Deform* d = t->deform()) {
        Deform out;
        out.kind = d->kind();
        out.spread = d->spread();
        out.wave = optional_wave(d->wave());
        out.vector = vec3_at(d, fb::Deform::VT_VECTOR);
        out.bulge = vec3_at(d, fb::Deform::VT_BULGE);
        a.deform = out;
    }
    return a;
}

platform::Status decode_shading(const fb::Shading* t, Shading& s) {
    s.phong_exponent = t->phong_exponent();
    s.phong_boost = t->phong_boost();
    s.phong_fresnel = vec3_at(t, fb::Shading::VT_PHONG_FRESNEL);
    s.phong_albedo_tint = t->phong_albedo_tint();
    s.envmap_tint = vec3_at(t, fb::Shading::VT_ENVMAP_TINT);
    s.envmap_mask = t->envmap_mask();
    ZEMT_TRY_VOID(check_environment_mask(s.envmap_mask));
    s.envmap_contrast = t->envmap_contrast();
    s.envmap_saturation = t->envmap_saturation();
    s.selfillum_tint = vec3_at(t, fb::Shading::VT_SELFILLUM_TINT);
    s.rim_boost = t->rim_boost();
    s.rim_exponent = t->rim_exponent();
    s.lightwarp = optional_u32(t, fb::Shading::VT_LIGHTWARP);
    s.detail_blend = t->detail_blend();
    s.detail_scale = t->detail_scale();
    s.detail_factor = t->detail_factor();
    s.seamless_scale = t->seamless_scale();
    s.halflambert = t->halflambert();
    s.lightmapped = t->lightmapped();
    if (t->anim()) s.anim = decode_anim(t->anim());
    s.envmap_scale = t->envmap_scale();
    s.lightmap_scale = t->lightmap_scale();
    return {};
}

// --- encoding ---------------------------------------------------------------

fb::Vec3 fbv(const Vec3& v) { return fb::Vec3(v.x, v.y, v.z); }
fb::Vec2 fbv(const Vec2& v) { return fb::Vec2(v.x, v.y); }

void add_vec3(FlatBufferBuilder& b, flatbuffers::voffset_t slot, const Vec3& v) {
    const fb::Vec3 s = fbv(v);
    b.AddStruct(slot, &s);
}
void add_vec2(FlatBufferBuilder& b, flatbuffers::voffset_t slot, const Vec2& v) {
    const fb::Vec2 s = fbv(v);
    b.AddStruct(slot, &s);
}

Offset<fb::Wave> encode_optional_wave(FlatBufferBuilder& b, const std::optional<Wave>& w) {
    return w ? encode_wave(b, *w) : Offset<fb::Wave>();
}

Offset<fb::Pbr> encode_pbr(FlatBufferBuilder& b, const Pbr& p) {
    const auto start = b.StartTable();
    add_optional(b, fb::Pbr::VT_GLOW, p.glow);
    add_vec3(b, fb::Pbr::VT_LIGHT_COLOR, p.light_color);
    b.AddElement<float>(fb::Pbr::VT_SURFACE_LIGHT, p.surface_light, 0.0f);
    b.AddElement<std::uint16_t>(fb::Pbr::VT_PARMS, p.parms, 0);
    return Offset<fb::Pbr>(b.EndTable(start));
}

Offset<fb::MaterialMaps> encode_maps(FlatBufferBuilder& b, const MaterialMaps& m) {
    const auto start = b.StartTable();
    add_optional(b, fb::MaterialMaps::VT_ORM_B, m.orm_b);
    add_optional(b, fb::MaterialMaps::VT_NORMAL_B, m.normal_b);
    add_optional(b, fb::MaterialMaps::VT_PAINT, m.paint);
    add_optional(b, fb::MaterialMaps::VT_DETAIL, m.detail);
    add_optional(b, fb::MaterialMaps::VT_SPECULAR, m.specular);
    add_optional(b, fb::MaterialMaps::VT_ALBEDO_B, m.albedo_b);
    add_optional(b, fb::MaterialMaps::VT_EMISSIVE, m.emissive);
    add_optional(b, fb::MaterialMaps::VT_ORM, m.orm);
    add_optional(b, fb::MaterialMaps::VT_NORMAL, m.normal);
    return Offset<fb::MaterialMaps>(b.EndTable(start));
}

Offset<fb::MaterialMask> encode_mask(FlatBufferBuilder& b, const MaterialMask& m) {
    const auto start = b.StartTable();
    b.AddElement<float>(fb::MaterialMask::VT_POWER, m.power, 1.0f);
    b.AddElement<float>(fb::MaterialMask::VT_GAIN, m.gain, 1.0f);
    b.AddElement<std::uint8_t>(fb::MaterialMask::VT_INVERT_HEIGHT, m.invert_height ? 1 : 0, 0);
    b.AddElement<std::uint8_t>(fb::MaterialMask::VT_HEIGHT, m.height, 0);
    b.AddElement<std::uint8_t>(fb::MaterialMask::VT_VERTEX, m.vertex ? 1 : 0, 1);
    return Offset<fb::MaterialMask>(b.EndTable(start));
}

Offset<fb::TcMod> encode_tc_mod(FlatBufferBuilder& b, const TcMod& m) {
    const auto wave = encode_optional_wave(b, m.wave);
    const auto start = b.StartTable();
    b.AddOffset(fb::TcMod::VT_WAVE, wave);
    b.AddElement<float>(fb::TcMod::VT_D, m.d, 0.0f);
    b.AddElement<float>(fb::TcMod::VT_C, m.c, 0.0f);
    b.AddElement<float>(fb::TcMod::VT_B, m.b, 0.0f);
    b.AddElement<float>(fb::TcMod::VT_A, m.a, 0.0f);
    b.AddElement<std::uint8_t>(fb::TcMod::VT_KIND, m.kind, 0);
    return Offset<fb::TcMod>(b.EndTable(start));
}

Offset<fb::Anim> encode_anim(FlatBufferBuilder& b, const Anim& a) {
    std::vector<Offset<fb::TcMod>> mods;
    mods.reserve(a.tcmods.size());
    for (const TcMod& m : a.tcmods) mods.push_back(encode_tc_mod(b, m));
    const auto tcmods = b.CreateVector(mods);
    const auto rgb = encode_optional_wave(b, a.rgb_wave);
    const auto alpha = encode_optional_wave(b, a.alpha_wave);
    const auto frames = b.CreateVector(a.frames);
    Offset<fb::Deform> deform;
    if (a.deform) {
        const auto wave = encode_optional_wave(b, a.deform->wave);
        const auto start = b.StartTable();
        add_vec3(b, fb::Deform::VT_BULGE, a.deform->bulge);
        add_vec3(b, fb::Deform::VT_VECTOR, a.deform->vector);
        b.AddOffset(fb::Deform::VT_WAVE, wave);
        b.AddElement<float>(fb::Deform::VT_SPREAD, a.deform->spread, 0.0f);
        b.AddElement<std::uint8_t>(fb::Deform::VT_KIND, a.deform->kind, 0);
        deform = Offset<fb::Deform>(b.EndTable(start));
    }
    const auto start = b.StartTable();
    b.AddOffset(fb::Anim::VT_DEFORM, deform);
    b.AddElement<float>(fb::Anim::VT_FPS, a.fps, 0.0f);
    b.AddOffset(fb::Anim::VT_FRAMES, frames);
    b.AddOffset(fb::Anim::VT_ALPHA_WAVE, alpha);
    b.AddOffset(fb::Anim::VT_RGB_WAVE, rgb);
    b.AddOffset(fb::Anim::VT_TCMODS, tcmods);
    return Offset<fb::Anim>(b.EndTable(start));
}

Offset<fb::Shading> encode_shading(FlatBufferBuilder& b, const Shading& s) {
    const Offset<fb::Anim> anim = s.anim ? encode_anim(b, *s.anim) : Offset<fb::Anim>();
    const auto start = b.StartTable();
    b.AddElement<float>(fb::Shading::VT_LIGHTMAP_SCALE, s.lightmap_scale, 1.0f);
    b.AddElement<float>(fb::Shading::VT_ENVMAP_SCALE, s.envmap_scale, 1.0f);
    b.AddOffset(fb::Shading::VT_ANIM, anim);
    b.AddElement<float>(fb::Shading::VT_SEAMLESS_SCALE, s.seamless_scale, 0.0f);
    b.AddElement<float>(fb::Shading::VT_DETAIL_FACTOR, s.detail_factor, 1.0f);
    b.AddElement<float>(fb::Shading::VT_DETAIL_SCALE, s.detail_scale, 1.0f);
    add_optional(b, fb::Shading::VT_LIGHTWARP, s.lightwarp);
    b.AddElement<float>(fb::Shading::VT_RIM_EXPONENT, s.rim_exponent, 4.0f);
    b.AddElement<float>(fb::Shading::VT_RIM_BOOST, s.rim_boost, 0.0f);
    add_vec3(b, fb::Shading::VT_SELFILLUM_TINT, s.selfillum_tint);
    b.AddElement<float>(fb::Shading::VT_ENVMAP_SATURATION, s.envmap_saturation, 1.0f);
    b.AddElement<float>(fb::Shading::VT_ENVMAP_CONTRAST, s.envmap_contrast, 0.0f);
    add_vec3(b, fb::Shading::VT_ENVMAP_TINT, s.envmap_tint);
    b.AddElement<float>(fb::Shading::VT_PHONG_ALBEDO_TINT, s.phong_albedo_tint, 0.0f);
    add_vec3(b, fb::Shading::VT_PHONG_FRESNEL, s.phong_fresnel);
    b.AddElement<float>(fb::Shading::VT_PHONG_BOOST, s.phong_boost, 1.0f);
    b.AddElement<float>(fb::Shading::VT_PHONG_EXPONENT, s.phong_exponent, 0.0f);
    b.AddElement<std::uint8_t>(fb::Shading::VT_LIGHTMAPPED, s.lightmapped ? 1 : 0, 1);
    b.AddElement<std::uint8_t>(fb::Shading::VT_HALFLAMBERT, s.halflambert ? 1 : 0, 0);
    b.AddElement<std::uint8_t>(fb::Shading::VT_DETAIL_BLEND, s.detail_blend, 0);
    b.AddElement<std::uint8_t>(fb::Shading::VT_ENVMAP_MASK, s.envmap_mask, 0);
    return Offset<fb::Shading>(b.EndTable(start));
}

Offset<fb::Water> encode_water(FlatBufferBuilder& b, const Water& w) {
    const auto start = b.StartTable();
    add_vec2(b, fb::Water::VT_SCROLL_B, w.scroll_b);
    add_vec2(b, fb::Water::VT_SCROLL_A, w.scroll_a);
    b.AddElement<float>(fb::Water::VT_REFRACT_AMOUNT, w.refract_amount, 0.0f);
    b.AddElement<float>(fb::Water::VT_REFLECT_AMOUNT, w.reflect_amount, 0.0f);
    add_vec3(b, fb::Water::VT_REFRACT_TINT, w.refract_tint);
    add_vec3(b, fb::Water::VT_REFLECT_TINT, w.reflect_tint);
    b.AddElement<float>(fb::Water::VT_FOG_END, w.fog_end, 0.0f);
    b.AddElement<float>(fb::Water::VT_FOG_START, w.fog_start, 0.0f);
    add_vec3(b, fb::Water::VT_FOG_COLOR, w.fog_color);
    return Offset<fb::Water>(b.EndTable(start));
}

Offset<fb::MaterialFalloff> encode_falloff(FlatBufferBuilder& b, const MaterialFalloff& f) {
    const auto start = b.StartTable();
    b.AddElement<float>(fb::MaterialFalloff::VT_BIAS, f.bias, 0.0f);
    b.AddElement<float>(fb::MaterialFalloff::VT_SCALE, f.scale, 0.0f);
    add_vec3(b, fb::MaterialFalloff::VT_END, f.end);
    add_vec3(b, fb::MaterialFalloff::VT_BEGIN, f.begin);
    return Offset<fb::MaterialFalloff>(b.EndTable(start));
}

}  // namespace

Wave decode_wave(const fb::Wave* t) {
    Wave w;
    w.func = t->func();
    w.base = t->base();
    w.amp = t->amp();
    w.phase = t->phase();
    w.freq = t->freq();
    return w;
}

Offset<fb::Wave> encode_wave(FlatBufferBuilder& b, const Wave& w) {
    const auto start = b.StartTable();
    b.AddElement<float>(fb::Wave::VT_FREQ, w.freq, 0.0f);
    b.AddElement<float>(fb::Wave::VT_PHASE, w.phase, 0.0f);
    b.AddElement<float>(fb::Wave::VT_AMP, w.amp, 0.0f);
    b.AddElement<float>(fb::Wave::VT_BASE, w.base, 0.0f);
    b.AddElement<std::uint8_t>(fb::Wave::VT_FUNC, w.func, 0);
    return Offset<fb::Wave>(b.EndTable(start));
}

std::optional<TcMod> next_tc_mod(TcModCursor& cursor) {
    if (!cursor.vector || cursor.next >= cursor.vector->size()) return std::nullopt;
    const fb::TcMod* t = cursor.vector->Get(cursor.next++);
    TcMod m;
    m.kind = t->kind();
    m.a = t->a();
    m.b = t->b();
    m.c = t->c();
    m.d = t->d();
    m.wave = optional_wave(t->wave());
    return m;
}

platform::Status check_material_mask(const MaterialMask& mask) {
    if (mask.height > kMaskHeightMax) return platform::failf("mask height {}", mask.height);
    return {};
}

platform::Status check_material(const Material& m) {
    if (m.shading) ZEMT_TRY_VOID(check_environment_mask(m.shading->envmap_mask));
    if (m.mask) ZEMT_TRY_VOID(check_material_mask(*m.mask));
    return {};
}

platform::Result<Material> decode_material(const fb::Material* t) {
    Material m;
    if (const auto kind = struct_at<std::array<std::uint8_t, 9>>(t, fb::Material::VT_KIND)) {
        const auto& k = *kind;
        if (k[1] > kBlendModeMax) return platform::failf("unknown blend mode {}", k[1]);
        if (k[3] > kAlphaTestStoredMax) return platform::failf("unknown alpha test {}", k[3]);
        m.kind.sort = k[0];
        m.kind.blend = static_cast<BlendMode>(k[1]);
        m.kind.depth_write = k[2] != 0;
        m.kind.alpha_test = k[3] == 0 ? std::nullopt
                                      : std::optional<AlphaTest>(static_cast<AlphaTest>(k[3] - 1));
        m.kind.two_sided = k[4] != 0;
        m.kind.polygon_offset = k[5] != 0;
        m.kind.env_map = k[6] != 0;
        m.kind.no_mips = k[7] != 0;
        m.kind.sky = k[8] != 0;
    }
    m.pbr = decode_pbr(t->pbr());
    m.maps = decode_maps(t->maps());
    if (const auto factors = struct_at<std::array<float, 12>>(t, fb::Material::VT_FACTORS)) {
        m.factors.values = *factors;
    }
    m.name = schema::copy_string(t->name());
    m.texture = t->texture();
    if (const fb::Shading* s = t->shading()) {
        ZEMT_TRY_VOID(decode_shading(s, m.shading.emplace()));
    }
    if (const fb::Water* w = t->water()) {
        Water water;
        water.fog_color = vec3_at(w, fb::Water::VT_FOG_COLOR);
        water.fog_start = w->fog_start();
        water.fog_end = w->fog_end();
        water.reflect_tint = vec3_at(w, fb::Water::VT_REFLECT_TINT);
        water.refract_tint = vec3_at(w, fb::Water::VT_REFRACT_TINT);
        water.reflect_amount = w->reflect_amount();
        water.refract_amount = w->refract_amount();
        water.scroll_a = vec2_at(w, fb::Water::VT_SCROLL_A);
        water.scroll_b = vec2_at(w, fb::Water::VT_SCROLL_B);
        m.water = water;
    }
    if (const fb::MaterialFalloff* f = t->falloff()) {
        MaterialFalloff falloff;
        falloff.begin = vec3_at(f, fb::MaterialFalloff::VT_BEGIN);
        falloff.end = vec3_at(f, fb::MaterialFalloff::VT_END);
        falloff.scale = f->scale();
        falloff.bias = f->bias();
        m.falloff = falloff;
    }
    if (const fb::MaterialMask* k = t->mask()) {
        MaterialMask mask;
        mask.height = k->height();
        ZEMT_TRY_VOID(check_material_mask(mask));
        mask.vertex = k->vertex();
        mask.invert_height = k->invert_height();
        mask.gain = k->gain();
        mask.power = k->power();
        m.mask = mask;
    }
    return m;
}

Offset<fb::Material> encode_material(FlatBufferBuilder& b, const Material& m) {
    const auto name = b.CreateString(m.name);
    const auto pbr = encode_pbr(b, m.pbr);
    const auto maps = encode_maps(b, m.maps);
    const Offset<fb::MaterialMask> mask = m.mask ? encode_mask(b, *m.mask) : Offset<fb::MaterialMask>();
    const Offset<fb::Shading> shading = m.shading ? encode_shading(b, *m.shading) : Offset<fb::Shading>();
    const Offset<fb::Water> water = m.water ? encode_water(b, *m.water) : Offset<fb::Water>();
    const Offset<fb::MaterialFalloff> falloff =
        m.falloff ? encode_falloff(b, *m.falloff) : Offset<fb::MaterialFalloff>();

    const auto& k = m.kind;
    const fb::MaterialKind kind(
        k.sort, static_cast<std::uint8_t>(k.blend), k.depth_write,
        k.alpha_test ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*k.alpha_test) + 1) : 0,
        k.two_sided, k.polygon_offset, k.env_map, k.no_mips, k.sky);
    const fb::MaterialFactors factors(flatbuffers::span<const float, 12>(m.factors.values.data(), 12));

    const auto start = b.StartTable();
    b.AddOffset(fb::Material::VT_MASK, mask);
    b.AddOffset(fb::Material::VT_FALLOFF, falloff);
    b.AddOffset(fb::Material::VT_WATER, water);
    b.AddOffset(fb::Material::VT_SHADING, shading);
    b.AddStruct(fb::Material::VT_FACTORS, &factors);
    b.AddOffset(fb::Material::VT_MAPS, maps);
    b.AddOffset(fb::Material::VT_PBR, pbr);
    b.AddStruct(fb::Material::VT_KIND, &kind);
    b.AddElement<std::uint32_t>(fb::Material::VT_TEXTURE, m.texture, 0);
    b.AddOffset(fb::Material::VT_NAME, name);
    return Offset<fb::Material>(b.EndTable(start));
}

std::uint64_t material_bound(const Material& m) {
    std::uint64_t n = bound::string(m.name.size()) + bound::table(10) + bound::struct_field(9) +
                      bound::struct_field(48) + bound::table(4) + bound::struct_field(12) +
                      bound::table(9);
    if (m.mask) n += bound::table(5);
    if (m.water) n += bound::table(9) + 5 * bound::struct_field(12);
    if (m.falloff) n += bound::table(4) + 2 * bound::struct_field(12);
    if (m.shading) {
        n += bound::table(21) + 3 * bound::struct_field(12);
        if (const auto& a = m.shading->anim) {
            const std::uint64_t wave = bound::table(5);
            n += bound::table(6) + bound::vector(a->tcmods.size(), 4) +
                 bound::vector(a->frames.size(), 4) + 2 * wave;
            n += a->tcmods.size() * (bound::table(6) + wave);
            if (a->deform) n += bound::table(5) + 2 * bound::struct_field(12) + wave;
        }
    }
    return n;
}

}  // namespace zemt::codecs
