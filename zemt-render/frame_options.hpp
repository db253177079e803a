#pragma once
// What one frame is asked to show, the render modes of the 3D view, and the
// walk over a draw list that the world pass records (kept free of GL so that
// its pipeline and counting rules are tested on their own).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zemt::render {

// The render mode the world program reads from the frame (ambient.w).
enum class ViewMode : uint32_t {
    Lit = 0,
    Albedo = 1,
    Light = 2,
    Normals = 3,
    LightmapUv = 4,
    Material = 5,
    SurfaceKind = 6,
    LightmapTexels = 7,
    SunVisibility = 8,
    LightGrid = 9,
    VertexColour = 10,
    UvChecker = 11,
};

inline constexpr uint32_t kViewModeCount = 12;

// The names of the render-mode menu, in value order.
inline constexpr std::array<std::string_view, kViewModeCount> kViewModeNames = {
    "Lit",           "Albedo",          "Light",          "Normals",    "Lightmap UV",   "Material",
    "Surface kind",  "Lightmap texels", "Sun visibility", "Light grid", "Vertex colour", "UV checker",
};

// The menu name of a mode; none past the last.
std::optional<std::string_view> view_mode_name(uint32_t mode);

struct FrameOptions {
    uint32_t mode = 0;      // a ViewMode value
    float exposure = 1.0f;  // the user's factor, on top of the level's exposure
    bool surfaces = true;   // the level's geometry at all (props and blended draws with it)
    bool props = true;
    bool translucent = true;  // the blended pass
    bool sky = true;          // the sky, and the level's sky cube for water and the sky program
};

// Draw calls and triangles of one frame's world pass.
struct DrawCounters {
    uint64_t draw_calls = 0;
    uint64_t triangles = 0;
    bool operator==(const DrawCounters&) const = default;
};

// Records the draws of one pass of a list in list order: the pipeline is set
// only when the key changes from the last key that set one (a key the cache
// lacks skips its draw entirely and keeps the remembered key), the material
// group only when the material changes, the draw slot for every draw.
//
// D has material, first_index, index_count, slot_offset and translucent;
// key(d) gives its pipeline key; cached(key) whether the cache holds it;
// the sink receives set_pipeline(key), bind_material(material),
// bind_draw(slot_offset) and draw(index_count, first_index).
template <class Draws, class Key, class Cached, class Sink>
void walk_world_draws(const Draws& draws, bool translucent_pass, Key key, Cached cached, Sink& sink,
                      DrawCounters& counters) {
    std::optional<uint8_t> last_key;
    std::optional<uint64_t> last_material;
    for (const auto& d : draws) {
        if (bool(d.translucent) != translucent_pass) continue;
        const uint8_t k = key(d);
        if (!last_key || *last_key != k) {
            if (!cached(k)) continue;
            sink.set_pipeline(k);
            last_key = k;
        }
        if (!last_material || *last_material != uint64_t(d.material)) {
            sink.bind_material(uint64_t(d.material));
            last_material = uint64_t(d.material);
        }
        sink.bind_draw(d.slot_offset);
        sink.draw(d.index_count, d.first_index);
        counters.draw_calls += 1;
        counters.triangles += d.index_count / 3;
    }
}

}  // namespace zemt::render
