// Seeds of fuzz_swbf2: the tests' sample map (one chunk or more of every
// kind, three sublevels), a map of textures in every pixel format, one of
// config chunks nested a few levels, and a map of the synthetic install
// (terrain, placed models with collision, sites, sky and lights) with its
// shared texture folded in.

#include "fuzz/seeds_swbf2.hpp"

#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"
#include "zemt-bake/tests/swbf2_install_writer.hpp"

namespace zemt::fuzz {

namespace {

using namespace swbf2test;

Buf texture_map() {
    std::vector<Buf> textures;
    for (std::uint32_t code : {20u, 21u, 22u, 23u, 24u, 25u, 26u, 28u, 30u, 50u, 51u})
        textures.push_back(texture_chunk("t" + std::to_string(code), {{code, 2, 2, 1, {{Buf(16, std::byte{0x5A}), Buf(4)}}}}));
    for (const auto& [name, code] : {std::pair{"DXT1", four("DXT1")}, std::pair{"DXT3", four("DXT3")},
                                     std::pair{"DXT5", four("DXT5")}})
        textures.push_back(texture_chunk(name, {{code, 4, 4, 1, {{Buf(16, std::byte{0x33})}, {Buf(16)}}}}));
    Buf root;
    for (const Buf& t : textures) put(root, t);
    return ucfb_file(root);
}

Buf config_map() {
    const Buf nested = config_scope({config_data(1, {2, 3}, "one"), config_scope({config_floats(4, {1, 2, 3})})});
    return ucfb_file({path_chunk("paths", {{"a", {{{1, 2, 3}, {{1, 0, 0, 0}}}}}, {"b", {{{4, 5, 6}, std::nullopt}}}}),
                      chunk("path", cat({name_chunk("cfg"), config_data(9, {}), nested}))});
}

// The synthetic install's map with the odd sites, under the fuzz program's
// map name, its common.lvl texture moved into it.
Buf synthetic() {
    const Buf map = synthetic_map("abc2", true);
    Buf root = dxt1_texture("syn_ground");
    put(root, Buf(map.begin() + 8, map.end()));  // the map's root children after its 8-byte header
    return ucfb_file(root);
}

}  // namespace

std::vector<Seed> swbf2_seeds(std::vector<std::string>& problems) {
    const struct {
        const char* name;
        Buf bytes;
        std::size_t min_chunks;  // chunks the base layer and sublevels record at least
    } maps[] = {{"sample_map", sample_map(), 14}, {"textures", texture_map(), 14}, {"config", config_map(), 2},
                 {"synthetic", synthetic(), 16}};
    std::vector<Seed> out;
    for (const auto& m : maps) {
        auto level = bake::swbf2::index_ucfb_level({m.bytes}, "abc2");
        std::size_t chunks = 0;
        if (level) {
            chunks = level->base.chunks.size() + level->base.worlds.size();
            for (const auto& [hash, layer] : level->sublevels) chunks += layer.chunks.size() + layer.worlds.size();
        }
        if (!level || chunks < m.min_chunks) problems.push_back(std::string(m.name) + " does not index its chunks");
        out.push_back({m.name, m.bytes});
    }
    return out;
}

}  // namespace zemt::fuzz
