#include "zemt-bake/assemble/assemble_lighting.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/assemble/assemble_probes.hpp"
#include "zemt-bake/assemble/assemble_skies.hpp"
#include "zemt-bake/assemble/sky_cache.hpp"
#include "zemt-bake/assemble/lightmap_encode.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/stage_thread.hpp"
#include "platform/pool.hpp"

namespace zemt::bake {

namespace {

constexpr std::chrono::milliseconds kProbePollPeriod{100};
// The cloud height of a counterpart sky.
constexpr float kCounterpartCloudHeight = 128.0f;

Vec3 times(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// The sky ambient light of the scene as nine RGB coefficients, coefficient
// by coefficient.
std::array<Vec3, 9> sh9_triples(const std::array<float, 27>& v) {
    std::array<Vec3, 9> out;
    for (std::size_t k = 0; k < 9; ++k) out[k] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
    return out;
}

}  // namespace

platform::Status probes_stage(IrScene& scene, Level& level, const Options& options, BakeStats& stats,
                              StageProgress& progress) {
    progress("probes", 0.0f);
    std::vector<IrProbe> probes = std::move(scene.probes);
    scene.probes = {};
    const std::size_t n = probes.size();
    const std::uint32_t face_size = probe_face_size(probes, options.probe_size);
    std::atomic<std::uint64_t> done{0};
    auto results = run_stage_thread<std::vector<platform::Result<ProbeCube>>>(
        "probe worker", kProbePollPeriod,
        [&] { return bake_probe_cubes(std::move(probes), face_size, options.probe_samples, done); },
        [&] {
            progress("probes", static_cast<float>(done.load(std::memory_order_relaxed)) /
                                   static_cast<float>(std::max<std::size_t>(n, 1)));
        });

    std::uint64_t appended = 0;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) {
            stats.notes.push_back(fmt::format("probe {}: {}", i, results[i].error().to_string()));
            continue;
        }
        ProbeCube& p = *results[i];
        bytes += p.cube.bytes.size();
        p.probe.cubemap = static_cast<std::uint32_t>(level.cubemaps.size());
        level.cubemaps.push_back(std::move(p.cube));
        level.lighting.probes.push_back(std::move(p.probe));
        ++appended;
    }
    stats.reflection_probes = appended;
    stats.probe_bytes = bytes;
    stats.punctual_lights = scene.punctual_lights.size();
    stats.punctual_lights_baked = static_cast<std::uint64_t>(
        std::count_if(scene.punctual_lights.begin(), scene.punctual_lights.end(),
                      [](const PunctualLight& l) { return l.baked; }));
    progress("probes", 1.0f);
    return {};
}

platform::Status lightmap_encode_stage(const std::optional<LightmapAtlas>& atlas, Level& level,
                                       BakeStats& stats, StageProgress& progress) {
    return lightmap_into_level(atlas, level, stats, progress);
}

LightingProfile main_lighting_profile(const IrScene& scene, bool has_atlas, bool has_sky, Vec3 sky_color,
                                      std::optional<std::array<Vec3, 9>> sky_ambient) {
    LightingProfile p = default_lighting_profile();
    if (has_atlas) p.lightmap = 0;
    if (has_sky) p.sky = 0;
    p.sun = scene.sun;
    p.sky_ambient = sky_ambient;
    if (scene.fog) {
        p.fog_color = {scene.fog->color[0], scene.fog->color[1], scene.fog->color[2]};
        p.fog_density = scene.fog->density;
    } else {
        p.fog_color = sky_color;
        if (scene.fog_mode == static_cast<std::uint8_t>(FogMode::None)) p.fog_density = 0.0f;
    }
    p.fog_start = scene.fog_start;
    p.fog_end = scene.fog_end;
    p.fog_max = scene.fog_max;
    p.fog_height_falloff = scene.fog_height_falloff;
    p.fog_height_bottom = scene.fog_height_bottom;
    p.fog_height_top = scene.fog_height_top;
    p.sun_shadow_channel = scene.sun_shadow_channel;
    p.sun_baked = scene.sun_baked;
    p.fog_mode = static_cast<FogMode>(scene.fog_mode);
    p.sun_units = static_cast<SunUnits>(scene.sun_units);
    p.post = scene.post;
    return p;
}

bool counterpart_is_day(const std::optional<Sun>& sun, std::optional<std::string_view> sky_name) {
    const bool looks_night = sun && sun->color.x * 1.2f < sun->color.z && sun->intensity < 120.0f;
    if (!sky_name) return looks_night;
    return sky_name->find("nite") != std::string_view::npos || sky_name->find("night") != std::string_view::npos ||
           looks_night;
}

LightingProfile counterpart_profile(const LightingProfile& base, std::optional<std::string_view> sky_name) {
    const bool night = counterpart_is_day(base.sun, sky_name);
    LightingProfile p = base;
    p.sky.reset();
    if (night) {
        p.name = "day";
        p.lightmap_scale = {2.6f, 2.5f, 2.2f};
        if (base.sun) {
            p.sun->color = {1.0f, 0.97f, 0.9f};
            p.sun->intensity = std::max(4.0f * base.sun->intensity, 180.0f);
        }
        p.light_scale = 0.15f;
        // std::min keeps its first argument when it is not a number.
        p.fog_color = {std::min(3.2f * base.fog_color.x, 0.62f), std::min(3.0f * base.fog_color.y, 0.70f),
                       std::min(2.6f * base.fog_color.z, 0.82f)};
    } else {
        p.name = "night";
        p.lightmap_scale = {0.16f, 0.18f, 0.30f};
        if (base.sun) {
            p.sun->color = times(base.sun->color, {0.35f, 0.4f, 0.7f});
            p.sun->intensity = base.sun->intensity * 0.25f;
        }
        p.light_scale = 8.0f;
        p.fog_color = times(base.fog_color, {0.35f, 0.35f, 0.4f});
    }
    return p;
}

platform::Status skies_stage(IrScene& scene, SkySource& sky, bool has_atlas, Level& level, const Options& options,
                             BakeStats& stats, StageProgress& progress) {
    progress("skies", 0.0f);
    const std::string sky_name = scene.sky.value_or(std::string());
    const std::optional<std::string_view> named =
        scene.sky ? std::optional<std::string_view>(*scene.sky) : std::nullopt;

    // The sky source is asked in one order on this thread: the map's own
    // sky, the counterpart's choice, the counterpart's faces (a source may
    // keep what it read for the later asks until it is released). The products
    // of the two cubes (the cube image, ambient colour and coefficients,
    // mean luminance, through the sky cube cache) are then made at once on
    // the pool; every note and count follows in the order the steps name.
    std::optional<platform::Result<CubeFaces>> own;
    if (scene.sky) own = sky.load_sky(*scene.sky, options.sky_max);
    const bool want_day = counterpart_is_day(scene.sun, named);
    const std::optional<SkyCandidate> candidate = sky.counterpart_sky(want_day, sky_name);
    std::optional<platform::Result<CubeFaces>> other;
    if (candidate) other = sky.load_sky(candidate->name, options.sky_max);
    sky.release();

    using Made = std::optional<platform::Result<SkyProducts>>;
    auto [own_made, other_made] = platform::pool::join(
        [&]() -> Made {
            if (!own || !*own) return std::nullopt;
            return sky_products(**own, options.probe_samples);
        },
        [&]() -> Made {
            if (!other || !*other) return std::nullopt;
            return sky_products(**other, options.probe_samples);
        });

    std::optional<SkyProducts> own_products;
    if (own && !*own) {
        stats.notes.push_back("no skybox: " + own->error().to_string());
    } else if (own_made && !*own_made) {
        stats.notes.push_back("no skybox: " + own_made->error().to_string());
    } else if (own_made) {
        const CubeFaces& cube = **own;
        if (options.sky_out) {
            if (auto written = cube_strip_image(cube, *options.sky_out); !written)
                stats.notes.push_back(fmt::format("sky png {}: {}", *options.sky_out, written.error().to_string()));
        }
        SkyProducts& made = **own_made;
        stats.sky = *scene.sky;
        stats.sky_face = cube.size;
        stats.sky_bytes = made.cube.bytes.size();
        stats.sky_mean = made.mean_luminance;
        level.skies.push_back(Sky{*scene.sky, std::move(made.cube), scene.cloud_height});
        own_products = std::move(made);
    }

    if (scene.sun) stats.sun = std::array<float, 3>{scene.sun->dir.x, scene.sun->dir.y, scene.sun->dir.z};

    level.lighting.light_grid = take_level_light_grid(scene, stats);

    const CubeFaces* own_cube = own && *own ? &**own : nullptr;
    Vec3 sky_color = kSkylessFogColor;
    if (own_products) sky_color = own_products->ambient_color;
    else if (own_cube) sky_color = sky_ambient_color(*own_cube);
    std::optional<std::array<Vec3, 9>> sky_ambient;
    if (scene.sky_ambient) sky_ambient = sh9_triples(*scene.sky_ambient);
    else if (own_products) sky_ambient = own_products->ambient_light;
    else if (own_cube) sky_ambient = sky_ambient_light(*own_cube);
    own.reset();
    own_products.reset();

    LightingProfile main = main_lighting_profile(scene, has_atlas, !level.skies.empty(), sky_color, sky_ambient);
    LightingProfile counterpart = counterpart_profile(main, named);

    // The counterpart sky, for the other time of day.
    if (candidate) {
        if (other && !*other) {
            stats.notes.push_back("no counterpart sky: " + other->error().to_string());
        } else if (other_made && !*other_made) {
            stats.notes.push_back("no counterpart sky: " + other_made->error().to_string());
        } else if (other_made) {
            SkyProducts& made = **other_made;
            counterpart.fog_color = made.ambient_color;
            counterpart.sky_ambient = made.ambient_light;
            counterpart.sky = static_cast<std::uint32_t>(level.skies.size());
            stats.counterpart = CounterpartStat{candidate->name, candidate->luminance};
            level.skies.push_back(Sky{candidate->name, std::move(made.cube), kCounterpartCloudHeight});
        }
    }

    stats.profiles = {main.name, counterpart.name};
    level.lighting.profiles = {std::move(main), std::move(counterpart)};
    return {};
}

}  // namespace zemt::bake
