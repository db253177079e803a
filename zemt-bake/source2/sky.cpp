#include "zemt-bake/source2/sky.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/saturating.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/source2/material.hpp"
#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr std::uint32_t kSkyGrid = 32;

std::array<float, 3> sky_grid_direction(std::uint32_t slot, std::uint32_t x, std::uint32_t y) {
    const float s = (static_cast<float>(x) + 0.5f) * 2.0f * 0.03125f - 1.0f;
    const float t = (static_cast<float>(y) + 0.5f) * 2.0f * 0.03125f - 1.0f;
    const auto d = cube_face_direction(slot, s, t);
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / l, d[1] / l, d[2] / l};
}

std::array<std::uint32_t, 2> sky_edge_texel(std::uint32_t edge, std::uint32_t i, std::uint32_t n) {
    switch (edge) {
        case 0: return {i, 0};
        case 1: return {i, n - 1};
        case 2: return {0, i};
        default: return {n - 1, i};
    }
}

std::vector<CubeEdgePair> sky_find_edge_pairs() {
    std::vector<CubeEdgePair> out;
    for (std::uint32_t a = 0; a < 6; ++a)
        for (std::uint32_t b = a + 1; b < 6; ++b)
            for (std::uint32_t ea = 0; ea < 4; ++ea)
                for (std::uint32_t eb = 0; eb < 4; ++eb) {
                    float d1 = 0, d2 = 0;
                    for (std::uint32_t i = 0; i < kSkyGrid; ++i) {
                        const auto pa = sky_edge_texel(ea, i, kSkyGrid);
                        const auto pb = sky_edge_texel(eb, i, kSkyGrid);
                        const auto pr = sky_edge_texel(eb, kSkyGrid - 1 - i, kSkyGrid);
                        const auto da = sky_grid_direction(a, pa[0], pa[1]);
                        const auto db = sky_grid_direction(b, pb[0], pb[1]);
                        const auto dr = sky_grid_direction(b, pr[0], pr[1]);
                        const auto dist = [&](const std::array<float, 3>& u) {
                            const float x = da[0] - u[0], y = da[1] - u[1], z = da[2] - u[2];
                            return std::sqrt(x * x + y * y + z * z);
                        };
                        d1 += dist(db);
                        d2 += dist(dr);
                    }
                    d1 /= kSkyGrid;
                    d2 /= kSkyGrid;
                    if (std::min(d1, d2) <= 0.09375f) out.push_back({a, ea, b, eb, d2 < d1});
                }
    return out;
}

}  // namespace

const std::vector<CubeEdgePair>& cube_edge_pairs() {
    static const std::vector<CubeEdgePair> pairs = sky_find_edge_pairs();
    return pairs;
}

std::array<std::uint32_t, 2> orient_source_texel(std::uint8_t code, std::uint32_t x, std::uint32_t y, std::uint32_t n) {
    switch (code) {
        case 1: return {y, n - 1 - x};
        case 2: return {n - 1 - x, n - 1 - y};
        case 3: return {n - 1 - y, x};
        case 4: return {n - 1 - x, y};
        case 5: return {y, x};
        case 6: return {x, n - 1 - y};
        case 7: return {n - 1 - y, n - 1 - x};
        default: return {x, y};
    }
}

RgbaImage orient_face(const RgbaImage& face, std::uint8_t code) {
    const std::uint32_t n = std::min(face.width, face.height);
    if (code == 0 || face.width != face.height) return face;
    RgbaImage out{n, n, std::vector<std::uint8_t>(face.pixels.size())};
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            const auto s = orient_source_texel(code, x, y, n);
            std::memcpy(out.pixels.data() + 4 * (std::size_t{y} * n + x),
                        face.pixels.data() + 4 * (std::size_t{s[1]} * n + s[0]), 4);
        }
    return out;
}

std::vector<std::array<float, 3>> face_edge_rgb(const RgbaImage& face, std::uint32_t edge) {
    const std::uint32_t n = face.width;
    // A column edge is read down as many rows as the face is wide, at most
    // the rows it has.
    const std::uint32_t len = edge >= 2 ? std::min(face.width, face.height) : face.width;
    std::vector<std::array<float, 3>> out;
    if (face.height == 0 || face.pixels.size() < std::size_t{4} * face.width * face.height) return out;
    out.reserve(len);
    for (std::uint32_t i = 0; i < len; ++i) {
        auto p = sky_edge_texel(edge, i, n);
        if (edge == 1) p[1] = face.height - 1;
        const std::uint8_t* t = face.pixels.data() + 4 * (std::size_t{p[1]} * face.width + p[0]);
        out.push_back({static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])});
    }
    return out;
}

float cube_seam_error(const std::array<RgbaImage, 6>& faces, std::span<const CubeEdgePair> pairs) {
    float total = 0;
    for (const CubeEdgePair& p : pairs) {
        if (p.face_a >= 6 || p.face_b >= 6) continue;
        const auto a = face_edge_rgb(faces[p.face_a], static_cast<std::uint32_t>(p.edge_a));
        auto b = face_edge_rgb(faces[p.face_b], static_cast<std::uint32_t>(p.edge_b));
        if (p.reversed) std::reverse(b.begin(), b.end());
        float e = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            e += (std::fabs(a[i][0] - b[i][0]) + std::fabs(a[i][1] - b[i][1]) + std::fabs(a[i][2] - b[i][2])) / 3.0f;
        total += e / static_cast<float>(std::max<std::size_t>(a.size(), 1));
    }
    return total / static_cast<float>(std::max<std::size_t>(pairs.size(), 1));
}

CubeOrientation orient_cube_faces(const std::array<RgbaImage, 6>& faces) {
    std::array<RgbaImage, 6> reference;
    for (std::size_t f = 0; f < 6; ++f) reference[f] = resize_triangle(faces[f], kSkyGrid, kSkyGrid);
    std::array<RgbaImage, 6> working = reference;
    const auto& pairs = cube_edge_pairs();
    CubeOrientation out;
    out.error = cube_seam_error(working, pairs);
    for (int pass = 0; pass < 4; ++pass) {
        bool improved = false;
        for (std::size_t j = 0; j < 6; ++j)
            for (std::uint8_t q = 0; q < 8; ++q) {
                if (q == out.codes[j]) continue;
                RgbaImage kept = std::move(working[j]);
                working[j] = orient_face(reference[j], q);
                const float x = cube_seam_error(working, pairs);
                if (out.error > x + 0.001f) {
                    out.codes[j] = q;
                    out.error = x;
                    improved = true;
                } else {
                    working[j] = std::move(kept);
                }
            }
        if (!improved) break;
    }
    return out;
}

std::array<RgbaImage, 6> cube_faces_to_rgba8(const CubeFaces& cube) {
    std::array<RgbaImage, 6> out;
    const std::size_t texels = std::size_t{cube.size} * cube.size;
    for (std::size_t f = 0; f < 6; ++f) {
        out[f] = RgbaImage{cube.size, cube.size, std::vector<std::uint8_t>(4 * texels)};
        const auto& src = cube.faces[f];
        for (std::size_t i = 0; i < texels && 3 * i + 2 < src.size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                const float v = src[3 * i + c] > 0.0f ? src[3 * i + c] : 0.0f;  // NaN as 0
                const float b = std::round(std::pow(v, 0.45454544f) * 255.0f);
                out[f].pixels[4 * i + c] = platform::saturating_cast<std::uint8_t>(std::min(b, 255.0f));
            }
            out[f].pixels[4 * i + 3] = 255;
        }
    }
    return out;
}

platform::Result<std::array<RgbF32Image, 6>> read_vtex_cube(const Resource& resource, std::uint32_t limit) {
    ZEMT_TRY(const VtexInfo info, read_vtex_info(resource));
    if ((info.flags & kVtexCube) == 0) return std::unexpected(platform::Error("not a cubemap"));
    std::uint32_t k = 0;
    if (limit != 0) {
        k = info.mips - 1;
        for (std::uint32_t j = 0; j < info.mips; ++j) {
            const std::uint64_t w = j >= 32 ? 0 : info.width >> j, h = j >= 32 ? 0 : info.height >> j;
            if (w <= limit && h <= limit) {
                k = j;
                break;
            }
        }
    }
    ZEMT_TRY(const auto bytes, read_vtex_mip(resource, info, k));
    const std::uint32_t w = vtex_side(info.width, k), h = vtex_side(info.height, k);
    ZEMT_TRY(const std::uint64_t face, vtex_mip_size(info.format, w, h));
    std::array<RgbF32Image, 6> out;
    for (std::uint32_t i = 0; i < 6; ++i) {
        if (face * (i + 1) > bytes.size()) return std::unexpected(platform::Error::format("cube face {} missing", i));
        const auto slice = std::span<const std::byte>(bytes).subspan(static_cast<std::size_t>(face * i),
                                                                     static_cast<std::size_t>(face));
        ZEMT_TRY(out[i], decode_vtex_rgb_f32(info, w, h, slice, 1));
    }
    return out;
}

platform::Result<CubeFaces> load_source2_sky(const Source2Vfs& vfs, std::string_view material, std::uint32_t limit,
                                             const std::array<float, 3>& tint, bool orient) {
    ZEMT_TRY(const auto mat_res, load_resource(vfs, material));
    if (!mat_res) return std::unexpected(platform::Error::format("no {}", material));
    ZEMT_TRY(const Kv3Document doc,
             platform::with_context(resource_block_kv3(*mat_res, "DATA"), std::string(material)));
    const Vmat vmat = read_vmat(doc.root());
    auto texture = vmat_sky_texture(vmat);
    if (!texture) texture = vmat_colour_texture(vmat);
    if (!texture) return std::unexpected(platform::Error::format("{} has no sky texture", material));
    ZEMT_TRY(const auto tex_res, load_resource(vfs, *texture));
    if (!tex_res) return std::unexpected(platform::Error::format("no {}", *texture));
    ZEMT_TRY(const auto faces, platform::with_context(read_vtex_cube(*tex_res, limit), *texture));
    std::uint32_t n = UINT32_MAX;
    for (const RgbF32Image& f : faces) n = std::min({n, f.width, f.height});
    const float e = vmat_sky_exposure(vmat);
    const std::array<float, 3> s{tint[0] * e, tint[1] * e, tint[2] * e};
    std::array<std::vector<float>, 6> slots;
    for (std::uint32_t k = 0; k < 6; ++k) {
        const RgbF32Image& f = faces[k];
        std::vector<float> out(std::size_t{3} * n * n);
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t x = 0; x < n; ++x) {
                const std::uint32_t sx = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x} * f.width / n, f.width - 1));
                const std::uint32_t sy = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y} * f.height / n, f.height - 1));
                const auto& t = f.texels[std::size_t{sy} * f.width + sx];
                for (int c = 0; c < 3; ++c) out[3 * (std::size_t{y} * n + x) + c] = t[c] * s[c];
            }
        slots[kSkySlotOfFace[k]] = std::move(out);
    }
    ZEMT_TRY(CubeFaces cube, cube_from_float_faces(std::move(slots), n));
    cube = shrink_cube(cube, limit);
    if (!orient) return cube;
    const CubeOrientation o = orient_cube_faces(cube_faces_to_rgba8(cube));
    for (std::size_t f = 0; f < 6; ++f) {
        if (o.codes[f] == 0) continue;
        const std::vector<float> old = cube.faces[f];
        for (std::uint32_t y = 0; y < cube.size; ++y)
            for (std::uint32_t x = 0; x < cube.size; ++x) {
                const auto src = orient_source_texel(o.codes[f], x, y, cube.size);
                for (int c = 0; c < 3; ++c)
                    cube.faces[f][3 * (std::size_t{y} * cube.size + x) + c] =
                        old[3 * (std::size_t{src[1]} * cube.size + src[0]) + c];
            }
    }
    return cube;
}

float sky_side_luminance(const CubeFaces& cube) {
    double sum = 0;
    std::size_t count = 0;
    for (const std::size_t f : {0, 1, 4, 5}) {
        const auto& face = cube.faces[f];
        for (std::size_t i = 0; i + 2 < face.size(); i += 3) {
            float ch[3];
            for (int c = 0; c < 3; ++c) {
                const float v = face[i + c] > 0.0f ? face[i + c] : 0.0f;
                ch[c] = std::pow(v / (v + 1.0f), 0.45454544f);
            }
            sum += 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
            ++count;
        }
    }
    return static_cast<float>(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
}

std::vector<SkyCandidate> list_source2_sky_candidates(const Source2Vfs& vfs, float exposure) {
    std::vector<SkyCandidate> out;
    for (const std::string& name : list_vfs_prefix(vfs, "materials/skybox/")) {
        if (name.size() < 7 || !name.ends_with(".vmat_c")) continue;
        auto cube = load_source2_sky(vfs, name, 32, {exposure, exposure, exposure}, false);
        if (!cube) continue;
        out.push_back({name.substr(0, name.size() - 2), sky_side_luminance(*cube)});
    }
    return out;
}

namespace {
std::mutex g_sky_tint_mu;
std::array<float, 3> g_sky_tint{1, 1, 1};
}  // namespace

std::array<float, 3> source2_sky_tint() {
    std::lock_guard lock(g_sky_tint_mu);
    return g_sky_tint;
}

void set_source2_sky_tint(const std::array<float, 3>& tint) {
    std::lock_guard lock(g_sky_tint_mu);
    g_sky_tint = tint;
}

std::optional<SkyCandidate> Source2SkySource::counterpart_sky(bool want_day, std::string_view current) {
    const auto candidates = list_source2_sky_candidates(*vfs_, exposure_);
    return pick_counterpart(candidates, want_day, current);
}

platform::Result<CubeFaces> Source2SkySource::load_sky(std::string_view name, std::uint32_t max_face) {
    return load_source2_sky(*vfs_, name, max_face, source2_sky_tint(), true);
}

}  // namespace zemt::bake::source2
