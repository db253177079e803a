// The view's level index, its marker boxes and cell maps, and level images
// decoded to RGBA8.

#include "zemt-app/view/level_index.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "zemt-bake/image/decode.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level_read.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::app::view {

std::uint64_t next_level_index_serial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

std::uint32_t be32(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}
std::uint32_t be16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 8 | static_cast<std::uint32_t>(b[at + 1]);
}

enum class Container : std::uint8_t { None, Png, Jpeg };

struct HeaderSize {
    Container kind = Container::None;
    std::uint32_t width = 0, height = 0;
};

// The container and the size its own header declares, read before anything
// is decoded.
HeaderSize container_size(std::span<const std::byte> b) {
    static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    HeaderSize out;
    if (b.size() >= 24 && std::equal(kPng, kPng + 8, b.begin(), [](unsigned char a, std::byte c) {
            return a == static_cast<unsigned char>(c);
        })) {
        // The first chunk is IHDR: length, type, width, height.
        if (static_cast<char>(b[12]) != 'I' || static_cast<char>(b[13]) != 'H' || static_cast<char>(b[14]) != 'D' ||
            static_cast<char>(b[15]) != 'R')
            return out;
        out = {Container::Png, be32(b, 16), be32(b, 20)};
        return out;
    }
    if (b.size() >= 4 && b[0] == std::byte{0xFF} && b[1] == std::byte{0xD8}) {
        std::size_t i = 2;
        while (i + 4 <= b.size()) {
            if (b[i] != std::byte{0xFF}) return out;
            const unsigned m = static_cast<unsigned>(b[i + 1]);
            if (m == 0xFF) {  // fill byte
                ++i;
                continue;
            }
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
                i += 2;
                continue;
            }
            if (m == 0xD9 || m == 0xDA) return out;  // end, or scan data before any frame header
            const std::size_t len = be16(b, i + 2);
            if (len < 2) return out;
            const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (sof) {
                if (i + 9 > b.size()) return out;
                out = {Container::Jpeg, be16(b, i + 7), be16(b, i + 5)};
                return out;
            }
            i += 2 + len;
        }
    }
    return out;
}

bool within_budget(std::uint64_t w, std::uint64_t h) {
    // Both sides fit in 32 bits, so w * h * 4 cannot wrap in 64.
    return w * h * 4 <= kMaxDecodedImageBytes;
}

}  // namespace

std::optional<DecodedImage> decode_image_rgba(const Image& image) {
    const std::uint64_t n = std::uint64_t{image.width} * image.height * 4;
    const auto take_prefix = [&](std::vector<std::uint8_t> px) -> std::optional<DecodedImage> {
        if (px.size() < n) return std::nullopt;
        px.resize(n);
        return DecodedImage{image.width, image.height, std::move(px)};
    };
    if (image.encoding == ImageEncoding::Rgba8) {
        if (n > kMaxDecodedImageBytes || image.bytes.size() < n) return std::nullopt;
        std::vector<std::uint8_t> px(n);
        std::memcpy(px.data(), image.bytes.data(), n);
        return DecodedImage{image.width, image.height, std::move(px)};
    }
    if (auto fmt = bc::bc_format_of_encoding(static_cast<std::uint8_t>(image.encoding))) {
        if (n > kMaxDecodedImageBytes) return std::nullopt;
        auto px = bc::decode_bc_mip_rgba8(*fmt, image.width, image.height, std::span<const std::byte>(image.bytes));
        if (!px) return std::nullopt;
        return take_prefix(std::move(*px));
    }
    const HeaderSize hs = container_size(image.bytes);
    if (hs.kind == Container::None || !within_budget(hs.width, hs.height)) return std::nullopt;
    auto decoded = bake::decode_named_image(hs.kind == Container::Png ? "image.png" : "image.jpg", image.bytes);
    if (!decoded) return std::nullopt;
    const std::uint64_t m = std::uint64_t{decoded->width} * decoded->height * 4;
    if (decoded->pixels.size() < m || m > kMaxDecodedImageBytes) return std::nullopt;
    decoded->pixels.resize(m);
    return DecodedImage{decoded->width, decoded->height, std::move(decoded->pixels)};
}

LightGridColours light_grid_colours(const LightGrid& grid) {
    LightGridColours out;
    std::uint64_t xy = 0, n = 0;
    if (__builtin_mul_overflow(std::uint64_t{grid.dims.x}, std::uint64_t{grid.dims.y}, &xy) ||
        __builtin_mul_overflow(xy, std::uint64_t{grid.dims.z}, &n))
        return out;
    if (n == 0) return out;
    const auto decoded = decode_image_rgba(grid.ambient);
    if (!decoded) return out;
    out.cells = n;
    const std::uint64_t covered = std::min<std::uint64_t>(n, decoded->rgba.size() / 4);
    out.covered.resize(covered);
    for (std::uint64_t i = 0; i < covered; ++i)
        out.covered[i] = {decoded->rgba[4 * i], decoded->rgba[4 * i + 1], decoded->rgba[4 * i + 2]};
    return out;
}

std::optional<Aabb> ride_box(std::span<const Vec3> path) {
    if (path.empty()) return std::nullopt;
    const float inf = std::numeric_limits<float>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    // fmin and fmax give the other operand when one is NaN.
    for (const Vec3& p : path) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return Aabb{{lo.x - 16, lo.y - 16, lo.z - 16}, {hi.x + 16, hi.y + 16, hi.z + 16}};
}

namespace {

MarkerBox around(Target t, std::uint32_t kind, Vec3 p, float r) {
    return {t, kind, {p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}};
}

template <typename List>
void own_boxes(std::vector<MarkerBox>& out, const List& list, std::uint16_t tag, std::uint32_t kind) {
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back({Target(tag, static_cast<std::uint32_t>(i)), kind, list[i].lo, list[i].hi});
}

}  // namespace

std::vector<MarkerBox> marker_boxes(const Level& level, const std::vector<EntityOrigin>& origins) {
    using namespace target_tag;
    using mk = MarkerKinds;
    std::vector<MarkerBox> out;
    const Sim& sim = level.sim;
    for (std::size_t i = 0; i < sim.spawns.size(); ++i) {
        const Vec3 p = sim.spawns[i].pos;
        out.push_back({Target(kSpawn, static_cast<std::uint32_t>(i)), mk::Spawns, {p.x - 16, p.y, p.z - 16},
                       {p.x + 16, p.y + 72, p.z + 16}});
    }
    own_boxes(out, sim.triggers, kTrigger, mk::Triggers);
    for (std::size_t i = 0; i < sim.teleport_dests.size(); ++i) {
        const Vec3 p = sim.teleport_dests[i].pos;
        out.push_back({Target(kTeleport, static_cast<std::uint32_t>(i)), mk::TeleportDestinations, {p.x - 16, p.y, p.z - 16},
                       {p.x + 16, p.y + 32, p.z + 16}});
    }
    own_boxes(out, sim.doors, kDoor, mk::Doors);
    own_boxes(out, sim.breakables, kBreakable, mk::Breakables);
    own_boxes(out, sim.hurt_volumes, kHurt, mk::HurtVolumes);
    own_boxes(out, sim.climbs, kLadder, mk::Ladders);
    own_boxes(out, sim.uses, kUse, mk::UseVolumes);
    own_boxes(out, level.sites, kSite, mk::Sites);
    for (std::size_t i = 0; i < origins.size(); ++i)
        if (origins[i].present)
            out.push_back(around(Target(kEntity, static_cast<std::uint32_t>(i)), mk::Entities, origins[i].point, 8));
    const auto& lights = level.lighting.punctual_lights;
    for (std::size_t i = 0; i < lights.size(); ++i)
        out.push_back(around(Target(kLight, static_cast<std::uint32_t>(i)), mk::Lights, lights[i].pos, 8));
    const auto& probes = level.lighting.probes;
    for (std::size_t i = 0; i < probes.size(); ++i)
        out.push_back(
            around(Target(kReflectionProbe, static_cast<std::uint32_t>(i)), mk::ReflectionProbes, probes[i].pos, 10));
    for (std::size_t i = 0; i < sim.rides.size(); ++i)
        if (auto b = ride_box(sim.rides[i].path))
            out.push_back({Target(kRide, static_cast<std::uint32_t>(i)), mk::RidesAndMovers, b->lo, b->hi});
    for (std::size_t i = 0; i < level.cameras.size(); ++i)
        out.push_back(around(Target(kCamera, static_cast<std::uint32_t>(i)), mk::Cameras, level.cameras[i].pos, 12));
    return out;
}

std::map<CellKey2, std::vector<std::uint32_t>> collider_cells(std::span<const Collider> colliders) {
    std::map<CellKey2, std::vector<std::uint32_t>> out;
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        const Collider& c = colliders[i];
        const float cx = (c.lo.x + c.hi.x) / 2;
        const float cz = (c.lo.z + c.hi.z) / 2;
        out[{diag::key_of(cx, 512.0f), diag::key_of(cz, 512.0f)}].push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

LevelIndex index_loaded_level(const std::filesystem::path& path, const LevelFile& file, Level level) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    LevelIndex out;

    symbols::SymbolsSidecar sidecar = symbols::symbols_status(path);
    if (sidecar.symbols) {
        out.symbols_line = "baked by " + sidecar.symbols->bake.generator;
        out.symbols = std::move(sidecar.symbols);
    } else {
        out.symbols_line = symbols::fmt_symbols_status(sidecar.status);
    }

    out.diag = diag::build_diag_level(level);
    out.diag.sections = diag::summarize_sections(file, {});
    out.diag_index = diag::build_diag_index(diag::view(out.diag), diag::mesh(out.diag));

    diag::DumpFacts& h = out.dump_header;
    h.identity = file.identity();
    h.name = level.name();
    h.id = level.name();
    h.origin = "file";
    h.symbols = out.symbols_line;
    h.build = {diag::BuildSwitch{"offline", true}};
    h.notes.clear();
    h.file = path.string();
    h.container_version = 0;
    h.stand_half = {15, 28, 15};
    h.crouch_half = {15, 20, 15};
    h.step = 18;
    h.skin = 0.125f;
    h.eye_height = 50;

    if (const auto& grid = level.lighting.light_grid) {
        out.light_grid_colours = light_grid_colours(*grid);
        out.light_grid_origin = grid->origin;
        out.light_grid_step = grid->step;
        out.light_grid_dims = grid->dims;
    }

    out.entity_origins.reserve(level.entities.size());
    for (const Entity& e : level.entities) {
        EntityOrigin o;
        if (auto p = diag::entity_origin(e.keys)) o = {1, *p};
        out.entity_origins.push_back(o);
    }
    out.markers = marker_boxes(level, out.entity_origins);
    out.collider_cells = collider_cells(level.sim.colliders);

    out.ladders = std::move(level.sim.climbs);
    out.uses = std::move(level.sim.uses);
    out.rides = std::move(level.sim.rides);
    out.movers = std::move(level.sim.movers);
    out.acoustics = std::move(level.acoustics);
    out.reflection_probes = std::move(level.lighting.probes);
    out.cameras = std::move(level.cameras);

    const auto now = Clock::now();
    if (now >= start) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
        const std::uint64_t secs = static_cast<std::uint64_t>(ns) / 1000000000u;
        const std::uint64_t rest = static_cast<std::uint64_t>(ns) % 1000000000u;
        out.index_ms = diag::whole_ms(secs, rest);
    }
    return out;
}

platform::Result<LevelIndex> index_level(const std::filesystem::path& path, const LevelFile& file) {
    auto level = load_level(file);
    if (!level) return std::unexpected(std::move(level.error()));
    return index_loaded_level(path, file, std::move(*level));
}

}  // namespace zemt::app::view
