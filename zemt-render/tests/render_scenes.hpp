#pragma once
// Hand-made levels for the frame tests: solid-colour textures and faces of
// quads, uploaded through the renderer's own upload.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-render/scene.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::render::ftest {

using Rgba8 = std::array<uint8_t, 4>;

// A 4 x 4 image of one colour, RGBA8.
inline Image solid_image(Rgba8 c, ColorSpace space = ColorSpace::Srgb, uint8_t layers = 1) {
    Image img;
    img.width = 4;
    img.height = 4;
    img.encoding = ImageEncoding::Rgba8;
    img.color = space;
    img.mips = 1;
    img.layers = layers;
    img.bytes.resize(size_t(64) * layers);
    for (size_t i = 0; i < img.bytes.size(); i += 4)
        for (int k = 0; k < 4; ++k) img.bytes[i + k] = std::byte(c[k]);
    return img;
}

// What the world program reads of a texel of an sRGB texture.
inline mirror::C3 decoded(Rgba8 c) { return mirror::srgb_decode(mirror::from_bytes(c[0], c[1], c[2])); }

// A material drawing texture `texture`, opaque, one-sided, writing depth.
inline Material flat_material(uint32_t texture) {
    Material m;
    m.name = "flat";
    m.texture = texture;
    return m;
}

// Adds a texture and a material drawing it; returns the material's index.
inline uint32_t add_material(Level& l, Rgba8 colour, Material m = {}) {
    l.textures.push_back(solid_image(colour));
    if (m.name.empty()) m.name = "m";
    m.texture = uint32_t(l.textures.size() - 1);
    l.geometry.materials.push_back(std::move(m));
    return uint32_t(l.geometry.materials.size() - 1);
}

// A square face of half-size `half` centred on c, facing along n (counter-
// clockwise seen from that side), as one batch of material `material`.
// With `varied`, the vertices carry four distinct colours and alphas and the
// lightmap coordinates span the face twice over.
inline void add_face(Level& l, mirror::C3 c, mirror::C3 n, float half, uint32_t material, uint8_t alpha = 255,
                     bool varied = false) {
    const mirror::C3 v = std::fabs(n[1]) > 0.5f ? mirror::C3{0, 0, 1} : mirror::C3{0, 1, 0};
    const mirror::C3 u = {v[1] * n[2] - v[2] * n[1], v[2] * n[0] - v[0] * n[2], v[0] * n[1] - v[1] * n[0]};
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    const uint32_t base = uint32_t(l.geometry.vertices.size());
    for (int i = 0; i < 4; ++i) {
        Vertex vx{};
        float p[3];
        for (int k = 0; k < 3; ++k) p[k] = c[k] + (u[k] * su[i] + v[k] * sv[i]) * half;
        vx.pos = {p[0], p[1], p[2]};
        vx.normal = {n[0], n[1], n[2]};
        vx.uv = {su[i] * 0.5f + 0.5f, sv[i] * 0.5f + 0.5f};
        vx.lm_uv = varied ? Vec2{su[i] + 1, sv[i] + 1} : Vec2{0.5f, 0.5f};
        static constexpr std::array<std::array<uint8_t, 4>, 4> corners = {
            {{255, 90, 90, 255}, {90, 255, 90, 170}, {90, 90, 255, 0}, {255, 255, 90, 90}}};
        vx.color = varied ? corners[i] : std::array<uint8_t, 4>{255, 255, 255, alpha};
        l.geometry.vertices.push_back(vx);
    }
    Batch b;
    b.material = material;
    b.first_index = uint32_t(l.geometry.indices.size());
    b.index_count = 6;
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.geometry.indices.push_back(base + i);
    l.geometry.batches.push_back(b);
}

// A profile without fog, lit by nothing but what the caller sets.
inline LightingProfile plain_profile() {
    LightingProfile p;
    p.name = "test";
    p.lightmap_scale = {1, 1, 1};
    p.light_scale = 1;
    p.fog_density = 0;
    p.fog_mode = FogMode::Exp;
    return p;
}

inline Lighting lighting_of(LightingProfile p) {
    Lighting l;
    l.profiles.push_back(std::move(p));
    return l;
}

// The pixel a world point lands on.
inline std::array<uint32_t, 2> pixel_of(const Frame& f, uint32_t w, uint32_t h, mirror::C3 p) {
    const auto c = mat4_mul(f.view_proj, {p[0], p[1], p[2], 1});
    const double x = (double(c[0]) / c[3] + 1) / 2 * w, y = (1 - double(c[1]) / c[3]) / 2 * h;
    return {uint32_t(std::clamp(x, 0.0, double(w - 1))), uint32_t(std::clamp(y, 0.0, double(h - 1)))};
}

// A 4 x 4 BC7 image of one colour, and the texels the block decodes to.
inline std::pair<Image, Rgba8> bc7_solid(Rgba8 c) {
    uint8_t rgba[64];
    for (int i = 0; i < 64; i += 4) std::memcpy(rgba + i, c.data(), 4);
    uint8_t block[16];
    bc::encode_bc7_block(rgba, bc::bc7_opaque_settings(), block);
    Image img;
    img.width = img.height = 4;
    img.encoding = ImageEncoding::Bc7;
    img.color = ColorSpace::Srgb;
    img.mips = img.layers = 1;
    img.bytes.resize(16);
    std::memcpy(img.bytes.data(), block, 16);
    auto texels = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc7, 4, 4, std::span<const uint8_t>(block, 16));
    EXPECT_TRUE(texels);
    return {img, Rgba8{(*texels)[0], (*texels)[1], (*texels)[2], (*texels)[3]}};
}

// The lit box room: six walls of distinct albedo 100 units around the origin,
// under a BC7 lightmap in gamma space; the views of each wall's centre from
// the middle of the room, and the names of their reference images.
inline constexpr std::array<Rgba8, 6> kBoxRoomAlbedo = {{{200, 60, 60, 255}, {60, 200, 60, 255}, {60, 60, 200, 255},
                                                         {220, 220, 90, 255}, {90, 220, 220, 255}, {230, 140, 200, 255}}};
inline constexpr std::array<mirror::C3, 6> kBoxRoomNormals = {
    {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};
inline constexpr std::array<std::pair<double, double>, 6> kBoxRoomViews = {
    {{-90, 0}, {90, 0}, {0, 90}, {0, -90}, {180, 0}, {0, 0}}};  // yaw, pitch
inline constexpr std::array<const char*, 6> kBoxRoomReferences = {"box-room-pos-x", "box-room-neg-x", "box-room-pos-y",
                                                                  "box-room-neg-y", "box-room-pos-z", "box-room-neg-z"};

struct BoxRoom {
    Level level;  // its lighting profile in level.lighting
    Rgba8 lm_texel{};
};

inline BoxRoom box_room() {
    BoxRoom room;
    Level& l = room.level;
    l.meta().kind = MapKind::Q3;
    for (int i = 0; i < 6; ++i) {
        const uint32_t m = add_material(l, kBoxRoomAlbedo[i]);
        add_face(l, mirror::scale(kBoxRoomNormals[i], -100), kBoxRoomNormals[i], 100, m);
    }
    auto [lm_image, lm_texel] = bc7_solid({230, 190, 150, 255});
    room.lm_texel = lm_texel;
    Lightmap lm;
    lm.color = lm_image;
    lm.gain = 1;
    lm.encoding = LightmapEncoding::Gamma8;
    l.lightmaps.push_back(lm);
    LightingProfile p = plain_profile();
    p.lightmap = 0;
    l.lighting = lighting_of(p);
    return room;
}

}  // namespace zemt::render::ftest
