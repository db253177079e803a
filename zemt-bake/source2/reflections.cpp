#include "zemt-bake/source2/reflections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

namespace {

// The trimmed text as an unsigned 64-bit decimal: an optional "+", digits.
std::optional<std::uint64_t> reflections_u64(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (!is_ascii_digit(c)) return std::nullopt;
        if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v))
            return std::nullopt;
    }
    return v;
}


bool reflections_class(std::string_view cls) {
    return cls == "env_cubemap" || cls == "env_cubemap_box" || cls == "env_combined_light_probe_volume";
}

platform::Result<std::vector<CubeFaces>> reflections_load(const Source2Vfs& vfs, const std::string& name,
                                                          std::uint32_t probe_size) {
    ZEMT_TRY(std::optional<Resource> res, load_resource(vfs, name));
    if (!res) return platform::failf("{} is missing", name);
    ZEMT_TRY(VtexInfo info, read_vtex_info(*res));
    std::vector<CubeFaces> cubes;
    if ((info.flags & kVtexCube) != 0) {
        std::uint32_t mip = 0;
        if (probe_size != 0) {
            mip = info.mips - 1;
            for (std::uint32_t m = 0; m < info.mips; ++m) {
                const std::uint32_t w = m >= 32 ? 0 : info.width >> m, h = m >= 32 ? 0 : info.height >> m;
                if (w <= probe_size && h <= probe_size) {
                    mip = m;
                    break;
                }
            }
        }
        ZEMT_TRY(auto slices, read_vtex_cube_array(*res, mip));
        for (const auto& faces : slices) {
            ZEMT_TRY(CubeFaces cube, cube_from_vtex_faces(faces, probe_size));
            cubes.push_back(std::move(cube));
        }
    } else {
        ZEMT_TRY(auto faces, read_vtex_cube(*res, probe_size));
        ZEMT_TRY(CubeFaces cube, cube_from_vtex_faces(faces, probe_size));
        cubes.push_back(std::move(cube));
    }
    return cubes;
}

}  // namespace

platform::Result<CubeFaces> cube_from_vtex_faces(const std::array<RgbF32Image, 6>& faces, std::uint32_t probe_size) {
    static constexpr int kLevelFace[6] = {0, 1, 5, 4, 2, 3};  // texture face i goes to level face kLevelFace[i]
    std::array<std::vector<float>, 6> level;
    std::uint32_t size = std::numeric_limits<std::uint32_t>::max();
    for (const RgbF32Image& f : faces) size = std::min({size, f.width, f.height});
    for (int i = 0; i < 6; ++i) {
        std::vector<float>& out = level[kLevelFace[i]];
        out.reserve(faces[i].texels.size() * 3);
        for (const auto& t : faces[i].texels) out.insert(out.end(), t.begin(), t.end());
    }
    ZEMT_TRY(CubeFaces cube, cube_from_float_faces(std::move(level), size));
    if (probe_size != 0 && probe_size != cube.size) return render_cube(cube, probe_size);
    return cube;
}

Source2ReflectionProbes read_source2_reflection_probes(const Source2Vfs& vfs, std::span<const IrEntity> entities,
                                                      std::uint32_t probe_size) {
    Source2ReflectionProbes out;
    std::map<std::string, std::vector<CubeFaces>> cache;
    for (const IrEntity& e : entities) {
        const std::string_view cls = entity_get(e, "classname").value_or("");
        if (!reflections_class(cls)) continue;
        const auto texture = entity_get(e, "cubemaptexture");
        if (!texture || texture->empty()) continue;
        const std::string name = slash_normalised(*texture);
        std::uint64_t slice = 0;
        if (auto a = entity_get(e, "array_index")) slice = reflections_u64(*a).value_or(0);
        auto it = cache.find(name);
        if (it == cache.end()) {
            auto cubes = reflections_load(vfs, name, probe_size);
            if (cubes) {
                out.notes.push_back(fmt::format("{}: {} cubemaps", name, cubes->size()));
                it = cache.emplace(name, std::move(*cubes)).first;
            } else {
                out.notes.push_back(fmt::format("{}: {}", name, cubes.error().to_string()));
                it = cache.emplace(name, std::vector<CubeFaces>{}).first;
            }
        }
        if (slice >= it->second.size()) {
            out.notes.push_back(fmt::format("{}: no slice {} in {}", cls, slice, name));
            continue;
        }
        const Vec3f o = entity_vec3(e, "origin").value_or(Vec3f{0, 0, 0});
        Vec3f mins, maxs;
        const auto bmin = entity_vec3(e, "box_mins"), bmax = entity_vec3(e, "box_maxs");
        if (bmin && bmax) {
            for (int a = 0; a < 3; ++a) {
                mins[a] = o[a] + (*bmin)[a];
                maxs[a] = o[a] + (*bmax)[a];
            }
        } else {
            const float r = entity_f32(e, "influenceradius").value_or(512.0f);
            for (int a = 0; a < 3; ++a) {
                mins[a] = o[a] - r;
                maxs[a] = o[a] + r;
            }
        }
        IrProbe p;
        p.influence.lo = {std::fmin(mins[0], maxs[0]), std::fmin(mins[2], maxs[2]), -std::fmax(mins[1], maxs[1])};
        p.influence.hi = {std::fmax(mins[0], maxs[0]), std::fmax(mins[2], maxs[2]), -std::fmin(mins[1], maxs[1])};
        p.parallax = ProbeBox{p.influence.lo, p.influence.hi};
        p.pos = {o[0], o[2], -o[1]};
        if (auto level = entity_get(e, "indoor_outdoor_level")) p.priority = parse_trimmed_i32(*level).value_or(0);
        std::optional<float> fade;
        if (auto dists = entity_get(e, "edge_fade_dists"))
            for (std::string_view piece : split_unicode_space(*dists))
                if (auto f = parse_decimal_f32(piece); f && std::isfinite(*f) && *f != 0.0f)
                    fade = fade ? std::fmin(*fade, std::fabs(*f)) : std::fabs(*f);
        if (!fade)
            if (auto m = entity_f32(e, "fademindist"); m && !std::isnan(*m) && *m != 0.0f) fade = std::fabs(*m);
        p.fade = fade ? std::fmax(*fade, 1.0f) : 64.0f;
        p.intensity = 1.0f;
        const CubeFaces& cube = it->second[static_cast<std::size_t>(slice)];
        p.size = cube.size;
        p.faces = cube.faces;
        out.probes.push_back(std::move(p));
    }
    return out;
}

}  // namespace zemt::bake::source2
