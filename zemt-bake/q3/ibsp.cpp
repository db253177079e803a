#include "zemt-bake/q3/ibsp.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/memory.hpp"
#include "platform/saturating.hpp"

namespace zemt::bake::q3 {

using platform::Result;
using platform::Status;

namespace {

std::int32_t rd_i32(const std::byte* p) {
    std::uint32_t v = std::to_integer<std::uint32_t>(p[0]) | (std::to_integer<std::uint32_t>(p[1]) << 8) |
                      (std::to_integer<std::uint32_t>(p[2]) << 16) | (std::to_integer<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}
float rd_f32(const std::byte* p) { return std::bit_cast<float>(static_cast<std::uint32_t>(rd_i32(p))); }

// Hands out the records of one lump, never past its end.
class LumpCursor {
public:
    explicit LumpCursor(std::span<const std::byte> lump) : lump_(lump) {}
    // The next record of `size` bytes.
    Result<const std::byte*> record(std::size_t size) {
        if (lump_.size() - pos_ < size) return platform::failf("lump ran out at byte {}", pos_);
        const std::byte* p = lump_.data() + pos_;
        pos_ += size;
        return p;
    }

private:
    std::span<const std::byte> lump_;
    std::size_t pos_ = 0;
};

Vec3f rd_vec3(const std::byte* p) { return {rd_f32(p), rd_f32(p + 4), rd_f32(p + 8)}; }
Vec2f rd_vec2(const std::byte* p) { return {rd_f32(p), rd_f32(p + 4)}; }

// A NUL-ended text field of `len` bytes.
std::string rd_name(const std::byte* p, std::size_t len) {
    std::size_t n = 0;
    while (n < len && p[n] != std::byte{0}) ++n;
    return utf8_lossy(std::span<const std::byte>(p, n));
}

// first >= 0, count >= 0 and first + count <= total, in 64 bits.
bool range_ok(std::int32_t first, std::int32_t count, std::size_t total) {
    if (first < 0 || count < 0) return false;
    return static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(count) <= total;
}

template <typename T, typename Parse>
Status read_records(std::span<const std::byte> file, int lump, std::size_t size, std::vector<T>& out, Parse parse) {
    ZEMT_TRY(BspLump l, ibsp_lump(file, lump, size));
    out.reserve(l.count);
    LumpCursor cur(l.bytes);
    for (std::size_t i = 0; i < l.count; ++i) {
        ZEMT_TRY(const std::byte* p, cur.record(size));
        out.push_back(parse(p));
    }
    return {};
}

Result<BspLump> lump_extent(std::span<const std::byte> file, int lump) {
    const std::byte* dir = file.data() + 8 + 8 * static_cast<std::size_t>(lump);
    const std::int32_t offset = rd_i32(dir);
    const std::int32_t length = rd_i32(dir + 4);
    if (offset < 0 || length < 0) return platform::failf("lump {}: negative offset/length", lump);
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(length) > file.size())
        return platform::failf("lump {}: {}+{} runs past the {} byte file", lump, offset, length, file.size());
    return BspLump{file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)),
                   static_cast<std::size_t>(length)};
}

}  // namespace

Result<BspLump> ibsp_lump(std::span<const std::byte> file, int lump, std::size_t record_size) {
    if (file.size() < kIbspHeaderSize || lump < 0 || lump > 16 || record_size == 0)
        return platform::failf("lump {}: no such lump in a {} byte file", lump, file.size());
    ZEMT_TRY(BspLump l, lump_extent(file, lump));
    if (l.bytes.size() % record_size != 0)
        return platform::failf("lump {}: {} bytes is not a multiple of {}", lump, l.bytes.size(), record_size);
    l.count = l.bytes.size() / record_size;
    return l;
}

Result<Ibsp> read_ibsp(std::span<const std::byte> file) {
    if (file.size() < kIbspHeaderSize) return platform::fail("too short to be a BSP");
    if (std::memcmp(file.data(), "IBSP", 4) != 0)
        return platform::failf("not an IBSP file (magic [{}, {}, {}, {}])", std::to_integer<unsigned>(file[0]),
                               std::to_integer<unsigned>(file[1]), std::to_integer<unsigned>(file[2]),
                               std::to_integer<unsigned>(file[3]));
    const std::int32_t version = rd_i32(file.data() + 4);
    if (version != kIbspVersion)
        return platform::failf("IBSP version {}, only {} (Quake 3) is supported", version, kIbspVersion);

    Ibsp map;
    {
        ZEMT_TRY(BspLump ents, lump_extent(file, 0));
        std::size_t n = 0;
        while (n < ents.bytes.size() && ents.bytes[n] != std::byte{0}) ++n;
        map.entities = utf8_lossy(ents.bytes.first(n));
    }
    ZEMT_TRY_VOID(read_records(file, 1, 72, map.shaders, [](const std::byte* p) {
        return BspShader{rd_name(p, 64), rd_i32(p + 64), rd_i32(p + 68)};
    }));
    ZEMT_TRY_VOID(read_records(file, 2, 16, map.planes,
                               [](const std::byte* p) { return BspPlane{rd_vec3(p), rd_f32(p + 12)}; }));
    ZEMT_TRY_VOID(read_records(file, 7, 40, map.models, [](const std::byte* p) {
        return BspModel{rd_vec3(p), rd_vec3(p + 12), rd_i32(p + 24), rd_i32(p + 28), rd_i32(p + 32), rd_i32(p + 36)};
    }));
    ZEMT_TRY_VOID(read_records(file, 8, 12, map.brushes, [](const std::byte* p) {
        return BspBrush{rd_i32(p), rd_i32(p + 4), rd_i32(p + 8)};
    }));
    ZEMT_TRY_VOID(read_records(file, 9, 8, map.brush_sides,
                               [](const std::byte* p) { return BspBrushSide{rd_i32(p), rd_i32(p + 4)}; }));
    ZEMT_TRY_VOID(read_records(file, 10, 44, map.vertices, [](const std::byte* p) {
        BspVertex v;
        v.position = rd_vec3(p);
        v.tex_coord = rd_vec2(p + 12);
        v.lightmap_coord = rd_vec2(p + 20);
        v.normal = rd_vec3(p + 28);
        for (int i = 0; i < 4; ++i) v.color[i] = std::to_integer<std::uint8_t>(p[40 + i]);
        return v;
    }));
    ZEMT_TRY_VOID(read_records(file, 11, 4, map.mesh_vertices, [](const std::byte* p) { return rd_i32(p); }));
    ZEMT_TRY_VOID(read_records(file, 12, 72, map.effects, [](const std::byte* p) {
        return BspEffect{rd_name(p, 64), rd_i32(p + 64), rd_i32(p + 68)};
    }));
    ZEMT_TRY_VOID(read_records(file, 13, 104, map.faces, [](const std::byte* p) {
        BspFace f;
        f.shader = rd_i32(p);
        f.effect = rd_i32(p + 4);
        f.kind = rd_i32(p + 8);
        f.first_vertex = rd_i32(p + 12);
        f.num_vertices = rd_i32(p + 16);
        f.first_mesh_vertex = rd_i32(p + 20);
        f.num_mesh_vertices = rd_i32(p + 24);
        f.lightmap = rd_i32(p + 28);
        f.normal = rd_vec3(p + 84);
        f.patch_size = {rd_i32(p + 96), rd_i32(p + 100)};
        return f;
    }));
    // Each page is copied here and then made into linear texels: the need
    // grows with the page count the file gives, so it is asked of the
    // bake's memory plan, beside what is already held, before anything is
    // copied (the scene holds the texels when it makes them).
    if (auto pages = ibsp_lump(file, 14, kLightmapPageSize))
        ZEMT_TRY_VOID(platform::reserve_memory(
            "lightmap pages", fmt::format("{} pages", pages->count),
            platform::sat_mul(pages->count, kLightmapPageSize + kLightmapPageTexels * sizeof(float) * 3)));
    ZEMT_TRY_VOID(read_records(file, 14, kLightmapPageSize, map.lightmaps, [](const std::byte* p) {
        return Bytes(p, p + kLightmapPageSize);
    }));
    // An unusable light grid is dropped; the map stays readable without it.
    if (auto grid = ibsp_lump(file, 15, 8)) map.light_grid.assign(grid->bytes.begin(), grid->bytes.end());

    for (std::size_t i = 0; i < map.faces.size(); ++i) {
        const BspFace& f = map.faces[i];
        if (f.shader < 0 || static_cast<std::size_t>(f.shader) >= map.shaders.size())
            return platform::failf("face {}: texture {} of {}", i, f.shader, map.shaders.size());
        if (!range_ok(f.first_vertex, f.num_vertices, map.vertices.size()))
            return platform::failf("face {}: vertices {}..+{} of {}", i, f.first_vertex, f.num_vertices,
                                   map.vertices.size());
        if (!range_ok(f.first_mesh_vertex, f.num_mesh_vertices, map.mesh_vertices.size()))
            return platform::failf("face {}: meshverts {}..+{} of {}", i, f.first_mesh_vertex, f.num_mesh_vertices,
                                   map.mesh_vertices.size());
        if (f.lightmap >= 0 && static_cast<std::size_t>(f.lightmap) >= map.lightmaps.size())
            return platform::failf("face {}: lightmap {} of {}", i, f.lightmap, map.lightmaps.size());
        if (f.patch_size[0] < 0 || f.patch_size[1] < 0)
            return platform::failf("face {}: patch size [{}, {}]", i, f.patch_size[0], f.patch_size[1]);
    }
    for (std::size_t i = 0; i < map.brushes.size(); ++i) {
        const BspBrush& b = map.brushes[i];
        if (b.shader < 0 || static_cast<std::size_t>(b.shader) >= map.shaders.size())
            return platform::failf("brush {}: texture {} of {}", i, b.shader, map.shaders.size());
        if (!range_ok(b.first_side, b.num_sides, map.brush_sides.size()))
            return platform::failf("brush {}: sides {}..+{} of {}", i, b.first_side, b.num_sides,
                                   map.brush_sides.size());
    }
    for (std::size_t i = 0; i < map.brush_sides.size(); ++i) {
        const BspBrushSide& s = map.brush_sides[i];
        if (s.plane < 0 || static_cast<std::size_t>(s.plane) >= map.planes.size())
            return platform::failf("brush side {}: plane {} of {}", i, s.plane, map.planes.size());
    }
    for (std::size_t i = 0; i < map.models.size(); ++i) {
        const BspModel& m = map.models[i];
        if (!range_ok(m.first_face, m.num_faces, map.faces.size()))
            return platform::failf("model {}: faces {}..+{} of {}", i, m.first_face, m.num_faces, map.faces.size());
        if (!range_ok(m.first_brush, m.num_brushes, map.brushes.size()))
            return platform::failf("model {}: brushes {}..+{} of {}", i, m.first_brush, m.num_brushes,
                                   map.brushes.size());
    }
    return map;
}

std::optional<BspBox> brush_box(const Ibsp& map, std::int64_t brush) {
    if (brush < 0 || static_cast<std::uint64_t>(brush) >= map.brushes.size()) return std::nullopt;
    const BspBrush& b = map.brushes[static_cast<std::size_t>(brush)];
    if (!range_ok(b.first_side, b.num_sides, map.brush_sides.size())) return std::nullopt;
    constexpr float inf = std::numeric_limits<float>::infinity();
    BspBox box{{-inf, -inf, -inf}, {inf, inf, inf}};
    for (std::int32_t s = 0; s < b.num_sides; ++s) {
        const BspBrushSide& side = map.brush_sides[static_cast<std::size_t>(b.first_side) + static_cast<std::size_t>(s)];
        if (side.plane < 0 || static_cast<std::size_t>(side.plane) >= map.planes.size()) return std::nullopt;
        const BspPlane& plane = map.planes[static_cast<std::size_t>(side.plane)];
        int axis = -1, nonzero = 0;
        bool nan = false;
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(plane.normal[k])) nan = true;
            if (plane.normal[k] != 0.0f) {
                ++nonzero;
                axis = k;
            }
        }
        if (nan || nonzero != 1) continue;
        const float n = plane.normal[axis];
        const float value = plane.dist / n;
        if (n > 0) {
            if (value < box.maxs[axis]) box.maxs[axis] = value;
        } else {
            if (value > box.mins[axis]) box.mins[axis] = value;
        }
    }
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(box.mins[k]) || !std::isfinite(box.maxs[k]) || !(box.mins[k] <= box.maxs[k]))
            return std::nullopt;
    return box;
}

}  // namespace zemt::bake::q3
