#pragma once
// Fixtures of the stage tests: a progress reporter that records its calls,
// a sky source that answers what the test sets, and the smallest scene
// assembly takes (a world model of one triangle).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_progress.hpp"

namespace stagetest {

struct ProgressCall {
    std::string label;
    float fraction = 0.0f;
    bool operator==(const ProgressCall&) const = default;
};

class Recorder final : public zemt::bake::StageProgress {
public:
    std::vector<ProgressCall> calls;
    void report(std::string_view label, float fraction) override { calls.push_back({std::string(label), fraction}); }
    // The calls under one label.
    std::vector<float> of(std::string_view label) const {
        std::vector<float> out;
        for (const auto& c : calls)
            if (c.label == label) out.push_back(c.fraction);
        return out;
    }
};

// Loads the skies it holds by name (an error for any other name) and offers
// the counterpart the test sets; records every question.
class TestSky final : public zemt::bake::SkySource {
public:
    std::map<std::string, zemt::bake::CubeFaces, std::less<>> skies;
    std::optional<zemt::bake::SkyCandidate> offer;
    std::vector<std::pair<bool, std::string>> asked;
    std::vector<std::pair<std::string, std::uint32_t>> loads;

    std::optional<zemt::bake::SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override {
        asked.emplace_back(want_day, std::string(current));
        return offer;
    }
    platform::Result<zemt::bake::CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        loads.emplace_back(std::string(name), max_face);
        const auto it = skies.find(name);
        if (it == skies.end())
            return std::unexpected(platform::Error::format("no sky {}", name).context(fmt::format("load sky {}", name)));
        return it->second;
    }
};

// A cube of the size with every texel of face f the colour colours[f].
inline zemt::bake::CubeFaces solid_cube(std::uint32_t size, const std::array<zemt::bake::Vec3f, 6>& colours) {
    zemt::bake::CubeFaces c;
    c.size = size;
    for (std::size_t f = 0; f < 6; ++f)
        for (std::uint32_t i = 0; i < size * size; ++i) c.faces[f].insert(c.faces[f].end(), colours[f].begin(), colours[f].end());
    return c;
}

// A world model of one triangle without lightmap, one opaque material.
inline zemt::bake::IrScene tiny_scene() {
    zemt::bake::IrScene s;
    s.name = "tiny";
    zemt::Material m;
    m.name = "floor";
    s.materials = {m};
    s.material_flags = {0};
    zemt::bake::IrFace f;
    for (zemt::bake::Vec3f p : {zemt::bake::Vec3f{0, 0, 0}, zemt::bake::Vec3f{64, 0, 0}, zemt::bake::Vec3f{0, 64, 0}}) {
        zemt::bake::IrVertex v;
        v.position = p;
        v.normal = {0, 0, 1};
        f.vertices.push_back(v);
    }
    f.indices = {0, 1, 2};
    f.lightmap_mode = zemt::bake::kLightmapNone;
    zemt::bake::IrModel world;
    world.faces = {f};
    world.bounds = {0, 0, 0, 64, 64, 0};
    s.models = {world};
    s.instances = {zemt::bake::IrInstance{}};
    return s;
}

}  // namespace stagetest
