// Seeds of fuzz_halo2_cache: a cache whose scenario, structure BSP (clusters
// and an instanced definition with parts, strips and streams, instances,
// collision materials), lightmap (a bucket of vertex colours), bitmap,
// render model and scenery tags reach every record reader, in three
// storings; and the synthetic install's map and shared caches. Each is read
// back before it is written.

#include "fuzz/seeds_halo2.hpp"

#include <cstring>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/tests/halo2_install_writer.hpp"

namespace zemt::fuzz {

namespace {

namespace h2 = bake::halo2;
using halo2test::Bytes;
using halo2test::Record;

Bytes u16s(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (std::uint16_t v : values) b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
    return b;
}

// Render geometry of four vertices: two parts over a strip of six indices,
// a position stream (stride 12) and a colour stream (kind 48, stride 4).
Record::Geometry place_mesh(halo2test::CacheBuilder& b) {
    Bytes headers(64, 0);
    headers[0] = 0, headers[1] = 12;
    headers[32] = 48, headers[33] = 4;
    Bytes parts = u16s({0, 0, 0, 0, 4}), second = u16s({2, 0, 1, 2, 3});
    parts.insert(parts.end(), second.begin(), second.end());
    return b.place_geometry({{0, 0, 10, parts},
                             {0, 32, 0, u16s({0, 1, 2, 2, 3, 1})},
                             {0, 1, 32, headers},
                             {2, 0, 0, Bytes(48, 0x3F)},
                             {2, 0, 1, Bytes(16, 0xC0)}});
}

Bytes records_body() {
    halo2test::CacheBuilder b;
    b.scenario_path = "scenarios\\multi\\seed\\seed";
    b.string_ids = {"", "red", "kill_zone"};
    const std::uint32_t scenario = b.add_entry({"scnr", b.scenario_path, 0, 0, 0});
    const std::uint32_t wood = b.add_tag("shad", "levels\\shaders\\wood_floor", Record(8));
    const std::uint32_t metal = b.add_tag("shad", "levels\\shaders\\metal_grate", Record(8));
    const std::uint32_t shared = b.add_shared_tag("bitm", "shared\\bitmaps\\noise");

    Record bitmap(72);
    bitmap.block(68, 1, b.place_block({Record(168).u16(4, 64).u16(6, 64).u8(8, 1).u16(12, 14).u16(20, 7)
                                           .u32(56, 0).u32(80, 2048)}));
    const std::uint32_t lightmap_bitmap = b.add_tag("bitm", "levels\\seed\\lightmap", bitmap);

    const auto mesh = place_mesh(b);
    const std::uint32_t clusters = b.place_block({Record(176).u16(0, 4).u16(2, 2).geometry(40, 56, mesh),
                                                  Record(176).u32(40, 0xFFFFFFFF)});
    const std::uint32_t definitions = b.place_block({Record(200).u16(0, 4).u16(2, 2).geometry(40, 56, mesh)});
    const std::uint32_t instances = b.place_block({Record(88).f32(0, 1).vec3(4, 1, 0, 0).vec3(16, 0, 1, 0)
                                                       .vec3(28, 0, 0, 1).vec3(40, 8, 8, 0).i16(52, 0)});
    const std::uint32_t collision = b.place_block({Record(20).ref(0, "shad", static_cast<std::int16_t>(wood)),
                                                   Record(20).ref(0, "shad", static_cast<std::int16_t>(metal))});
    const std::uint32_t materials = b.place_block({Record(32).ref(8, "shad", static_cast<std::int16_t>(metal))});
    Record bsp(328);
    bsp.block(12, 2, collision).block(20, 1, b.place_block({Record(64)})).f32(52, -64).f32(56, 64).f32(60, -64)
        .f32(64, 64).f32(68, -8).f32(72, 8).block(156, 2, clusters).block(164, 1, materials)
        .block(312, 1, definitions).block(320, 1, instances);
    const std::uint32_t structure = b.add_tag("sbsp", b.scenario_path, bsp);

    Record group(104);
    group.ref(24, "bitm", static_cast<std::int16_t>(lightmap_bitmap))
        .block(40, 2, b.place_block({Record(4).i16(0, 0), Record(4).i16(0, -1)}))
        .block(64, 1, b.place_block({Record(48).geometry(12, 28, mesh)}))
        .block(72, 1, b.place_block({Record(4).i16(0, 0)}))
        .block(80, 1, b.place_block({Record(12).i16(2, 0).block(4, 1, b.place_block({Record(2).u16(0, 1)}))}));
    const std::uint32_t lightmap = b.add_tag("ltmp", b.scenario_path, Record(136).block(128, 1, b.place_block({group})));

    Record info(56);
    for (int i = 0; i < 10; ++i) info.f32(4 * i, i % 2 ? 1.0f : -1.0f);
    Record model(104);
    model.block(20, 1, b.place_block({info}))
        .block(36, 1, b.place_block({Record(92).u16(4, 4).u16(6, 2).u16(26, 3).geometry(56, 72, mesh)}));
    const std::uint32_t render = b.add_tag("mode", "objects\\crate\\crate", model);
    const std::uint32_t hlmt = b.add_tag("hlmt", "objects\\crate\\crate", Record(8).ref(0, "mode", static_cast<std::int16_t>(render)));
    const std::uint32_t scen = b.add_tag("scen", "objects\\crate\\crate", Record(60).ref(52, "hlmt", static_cast<std::int16_t>(hlmt)));

    Record scnr(600);
    scnr.block(8, 1, b.place_block({Record(8).ref(0, "sky ", -1)}))
        .block(80, 1, b.place_block({Record(92).i16(0, 0).vec3(8, 1, 2, 3).vec3(20, 0, 0, 0).f32(32, 1)}))
        .block(88, 1, b.place_block({Record(40).ref(0, "scen", static_cast<std::int16_t>(scen))}))
        .block(256, 2, b.place_block({Record(52).vec3(0, 1, 2, 3).i16(16, 0), Record(52).vec3(0, -1, -2, 3).i16(16, 1)}))
        .block(264, 1, b.place_block({Record(68).u32(0, 2).vec3(12, 1, 0, 0).vec3(24, 0, 0, 1).vec3(48, 4, 4, 4).i16(64, -1)}))
        .block(280, 1, b.place_block({Record(32).vec3(0, 5, 5, 0).u16(16, 1)}))
        .block(288, 1, b.place_block({Record(144).vec3(64, 0, 0, 1).ref(80, "itmc", -1)}))
        .block(528, 1, b.place_block({Record(68).ref(16, "sbsp", static_cast<std::int16_t>(structure))
                                          .ref(24, "ltmp", static_cast<std::int16_t>(lightmap))}));
    halo2test::Tag& s = b.tags()[scenario];
    s.address = b.place(scnr.bytes, 16);
    s.size = static_cast<std::uint32_t>(scnr.bytes.size());
    (void)shared;
    return b.body();
}

std::vector<std::byte> as_seed(const Bytes& b) {
    const auto s = std::as_bytes(std::span<const std::uint8_t>(b));
    return {s.begin(), s.end()};
}

// The cache reads, and its structure BSP's first cluster yields parts,
// streams and a strip.
std::string check_records(const Bytes& file) {
    auto map = h2::read_tag_index("seed.map", file);
    if (!map) return map.error().to_string();
    h2::Halo2Caches caches{std::move(*map), {}, std::nullopt};
    const auto sbsp = h2::find_tag_by_name(caches.map, "sbsp", caches.map.scenario_path);
    if (!sbsp) return "no sbsp";
    auto view = h2::resolve_tag(caches, *sbsp);
    if (!view) return view.error().to_string();
    auto bsp = h2::read_structure_bsp(*view);
    if (!bsp) return bsp.error().to_string();
    auto g = h2::read_cluster_geometry(bsp->clusters.element(0));
    if (!g) return g.error().to_string();
    auto parts = h2::read_section_parts(*g);
    auto streams = h2::read_vertex_streams(*g);
    if (!parts || parts->size() != 2 || !streams || streams->size() != 2) return "cluster 0's geometry";
    return {};
}

}  // namespace

std::vector<Seed> halo2_cache_seeds(std::vector<std::string>& problems) {
    std::vector<Seed> out;
    const Bytes body = records_body();
    const std::pair<const char*, halo2test::CacheFile> records[] = {
        {"records_whole", halo2test::whole_cache(body)},
        {"records_zlib", halo2test::zlib_cache(body, 2048)},
        {"records_mixed", halo2test::chunked_cache(body, {{halo2test::ChunkKind::Stored, 700},
                                                          {halo2test::ChunkKind::Zlib, 1500},
                                                          {halo2test::ChunkKind::Stored, 0}})},
    };
    for (const auto& [name, cache] : records) {
        if (const std::string p = check_records(cache.file); !p.empty()) problems.push_back(std::string(name) + ": " + p);
        out.push_back({name, as_seed(cache.file)});
    }
    for (const std::string& map : halo2test::kInstallMaps) {
        const Bytes file = halo2test::halo2_map_cache(map).file;
        if (auto c = h2::read_tag_index(map + ".map", file); !c) problems.push_back(map + ": " + c.error().to_string());
        out.push_back({"install_" + map, as_seed(file)});
    }
    const Bytes shared = halo2test::halo2_shared_cache("shared", true).file;
    if (auto c = h2::read_tag_index("shared.map", shared); !c) problems.push_back("shared: " + c.error().to_string());
    out.push_back({"install_shared", as_seed(shared)});
    return out;
}

}  // namespace zemt::fuzz
