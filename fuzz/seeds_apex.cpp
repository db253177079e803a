#include "fuzz/seeds_apex.hpp"

#include <bit>
#include <filesystem>
#include <tuple>

#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/ir/lump_files.hpp"
#include "fuzz/apex_world_lumps.hpp"
#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/lighting.hpp"
#include "zemt-bake/apex/props.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/apex/oob.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/material_fixtures.hpp"
#include "zemt-bake/tests/apex_support/texture_fixtures.hpp"
#include "zemt-bake/tests/apex_support/world_fixtures.hpp"

namespace zemt::fuzz {

namespace {

using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

constexpr std::uint64_t kLimit = 64ull << 20;

fx::PakSpec map_pak() {
    fx::PakSpec spec;
    spec.starpak_names = {"paks\\Win64\\m.starpak"};
    spec.optional_starpak_names = {"m_opt.starpak"};
    spec.segments = {{1, 2, 64}};
    spec.tail_words = {7};
    spec.count_60 = 1;
    spec.count_64 = 1;
    spec.count_68 = 2;
    const std::uint32_t headers = spec.add_page({});
    const std::uint32_t data = spec.add_page({});
    auto add = [&](const fx::WrapSpec& w) { fx::add_wrap(spec, headers, data, w, asset_guid(w.name)); };
    add(fx::plain_wrap("maps/m.bsp", fx::rbsp_header_file(50, 1, 3)));
    add(fx::plain_wrap("maps/m.bsp.3.bsp_lump", fx::pattern(36, 1)));
    add(fx::plain_wrap("maps/m.bsp.0050.bsp_lump.client", fx::pattern(28, 2)));
    add(fx::plain_wrap("maps/m_script.ent", fx::text("{ \"classname\" \"worldspawn\" }")));
    const fx::Bytes packed_content = fx::text_like(3000, 3);
    fx::WrapSpec packed = fx::plain_wrap("maps/m.bsp.f.bsp_lump", fx::kraken_spans(packed_content, 0x40000));
    packed.flags = 0x5;
    packed.size = std::uint32_t(packed_content.size());
    packed.stored_size = std::uint32_t(packed.content.size());
    add(packed);
    fx::WrapSpec streamed = fx::plain_wrap("maps/m.bsp.10.bsp_lump", {});
    streamed.flags = 0x10;
    streamed.size = streamed.stored_size = 64;
    streamed.starpak_offset = 0x1000;
    add(streamed);
    fx::AssetSpec texture;
    texture.guid = 5;
    texture.type = asset_type_code("txtr");
    texture.version = 10;
    texture.header = spec.append(headers, fx::pattern(56, 4));
    texture.starpak_offset = 0x2000;
    spec.assets.push_back(texture);
    // A colour texture, an opacity mask, an msnp and a material binding them.
    for (auto [guid, name, usage] : {std::tuple{6ull, "tex/leaf_col", 4}, std::tuple{7ull, "tex/leaf_opa", 0}}) {
        fx::TxtrSpec s;
        s.name = name;
        s.usage = std::uint8_t(usage);
        fx::Bytes n = fx::text(s.name);
        n.push_back(std::byte{0});
        fx::AssetSpec t;
        t.guid = guid;
        t.type = kTxtrType;
        t.version = 10;
        t.header = spec.append(headers, fx::txtr_header(s, spec.append(headers, n)));
        spec.assets.push_back(t);
    }
    fx::add_msnp(spec, headers, 8, 2, 1, 0x12);
    fx::add_matl(spec, headers, 9, fx::MatlSpec{.name = "models/foliage/leaf", .textures = {6, 7, 5}, .msnp = 8});
    return spec;
}

fx::Bytes with_selector(std::uint8_t which, const fx::Bytes& body) {
    fx::Bytes out{std::byte{which}};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool pak_reads(const std::filesystem::path& scratch, const fx::Bytes& file, std::string& why) {
    fx::write_file(scratch, file);
    auto pak = open_rpak(scratch, kLimit);
    if (!pak) {
        why = pak.error().to_string();
        return false;
    }
    std::vector<Rpak> paks;
    paks.push_back(std::move(*pak));
    ApexVfs vfs(scratch.parent_path(), "m", std::move(paks), kLimit);
    auto wraps = list_wrap_assets(vfs);
    if (!wraps) {
        why = wraps.error().to_string();
        return false;
    }
    for (const WrapAsset& w : *wraps) {
        if (w.flags & 0x10) continue;  // its streaming file is not beside the seed
        if (auto r = read_wrap_asset(vfs, w); !r) {
            why = r.error().to_string();
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<Seed> apex_seeds(const std::string& scratch_folder, std::vector<std::string>& problems) {
    std::vector<Seed> seeds;
    const std::filesystem::path scratch = std::filesystem::path(scratch_folder) / "seed.rpak";
    const fx::PakSpec spec = map_pak();
    const std::pair<const char*, fx::FileOptions> forms[] = {
        {"pak_raw", {fx::BodyForm::Raw}},
        {"pak_blocks", {fx::BodyForm::Uncompressed}},
        {"pak_kraken", {fx::BodyForm::Kraken}},
    };
    for (const auto& [name, options] : forms) {
        const fx::Bytes file = fx::rpak_file(spec, options);
        std::string why;
        if (!pak_reads(scratch, file, why)) problems.push_back(std::string(name) + ": " + why);
        seeds.push_back({name, with_selector(0, file)});
    }
    // A body of a memset block between two uncompressed ones.
    {
        fx::Bytes stream;
        const fx::Bytes a = fx::pattern(0x40000, 9);
        for (const fx::Bytes& b : {fx::kraken_uncompressed_block(a, true), fx::kraken_memset_block(0x33, true),
                                   fx::kraken_uncompressed_block(fx::pattern(100, 8), true)})
            stream.insert(stream.end(), b.begin(), b.end());
        const fx::Bytes file = fx::rpak_file_with_stream({}, stream, 0x80000 + 100);
        std::string why;
        if (!pak_reads(scratch, file, why)) problems.push_back("pak_memset: " + why);
        seeds.push_back({"pak_memset", with_selector(0, file)});
    }
    const fx::Bytes header = fx::rbsp_header_file(47, 0, 1);
    if (!read_rbsp_header("m", header)) problems.push_back("rbsp_header: not read back");
    seeds.push_back({"rbsp_header", with_selector(1, header)});
    const std::string names =
        "maps/m.bsp\nmaps/m.bsp.0000.bsp_lump\nm.bsp.+0a.bsp_lump.client\nm.bsp.7F.bsp_lump\nm.bsp.100.bsp_lump\nx.ui";
    {
        std::vector<std::string_view> lines = {"maps/m.bsp.0000.bsp_lump"};
        std::size_t next = 0;
        if (!zemt::bake::apex_lump_files(lines, next, "m.bsp.")) problems.push_back("lump_names: no lump file");
    }
    seeds.push_back({"lump_names", with_selector(2, fx::text(names))});
    // A txtr header (BC7 512 x 256, 3 in the pak, 2 streamed, 1 optional,
    // level 1 Oodle-packed) with its streamed offsets and a cap byte.
    {
        fx::Bytes h(56 + 17);
        fx::put_u16(h, 8, 12);
        fx::put_u16(h, 10, 512);
        fx::put_u16(h, 12, 256);
        fx::put_u16(h, 16, 1);
        h[24] = std::byte{3};
        h[25] = std::byte{2};
        h[26] = std::byte{1};
        fx::put_u16(h, 30, 0x0C);
        fx::put_u16(h, 34, 5);
        fx::put_u64(h, 56, 0x1000);
        fx::put_u64(h, 64, 0x40);
        h[72] = std::byte{16 << 1};
        seeds.push_back({"txtr_plan", with_selector(3, h)});
    }
    {
        fx::Bytes d(9);
        fx::put_u16(d, 0, 8);
        fx::put_u16(d, 2, 4);
        d[4] = std::byte{71};
        const fx::Bytes blocks = fx::pattern(16 + 8, 5);
        d.insert(d.end(), blocks.begin(), blocks.end());
        seeds.push_back({"dxgi_bc1", with_selector(4, d)});
    }
    {
        const RbspHeader world = fx::strip_world(6, 5).header();
        const ApexMaterialSet set;
        auto w = build_world_meshes(world, set, {}, 0, false);
        if (!w || w->model.faces.size() != 6) problems.push_back("world_meshes: not built back");
        const fx::Bytes input = encode_world_input(world, 0);
        if (decode_world_input(input).lumps != world.lumps) problems.push_back("world_meshes: lumps not decoded back");
        seeds.push_back({"world_meshes", with_selector(5, input)});
    }
    // A pak of two models, one with stored and Oodle-packed vertex groups in
    // a page, one named by its GUID.
    {
        fx::ModelPak p;
        fx::ModelAssetSpec a = fx::small_model(7, 1);
        a.where = fx::ModelAssetSpec::Where::Page;
        fx::ModelAssetSpec b = fx::small_model(8, 2);
        b.where = fx::ModelAssetSpec::Where::Page;
        b.null_name = true;
        p.add(a);
        p.add(b);
        const fx::Bytes file = fx::rpak_file(p.spec);
        fx::write_file(scratch, file);
        auto pak = open_rpak(scratch, kLimit);
        bool read = false;
        if (pak) {
            std::vector<Rpak> paks;
            paks.push_back(std::move(*pak));
            ApexVfs vfs(scratch.parent_path(), "m", std::move(paks), kLimit);
            read = read_model_asset(vfs, vfs.rpaks[0], vfs.rpaks[0].assets[0]).has_value();
        }
        if (!read) problems.push_back("pak_models: not read back");
        seeds.push_back({"pak_models", with_selector(0, file)});
    }
    {
        const fx::ModelAssetSpec m = fx::small_model(1, 3);
        std::vector<ModelLod> lods(2);
        const std::vector<ModelMeshSlot> meshes{{0, 0}, {1, 1}};
        if (!decode_vertex_group(m.groups[0].bytes, meshes, lods) || lods[0].meshes.size() != 2)
            problems.push_back("vertex_group: not decoded back");
        fx::Bytes input{std::byte{2}, std::byte{2}};  // 2 LODs, 2 meshes from slot 0
        input.insert(input.end(), m.groups[0].bytes.begin(), m.groups[0].bytes.end());
        seeds.push_back({"vertex_group", with_selector(6, input)});
    }
    {
        const fx::Bytes model = fx::boxes_model({{{0, 0, 0}, {1, 2, 3}}, {{5, 5, 5}, {6, 6, 6}}});
        auto c = read_collision_model(model);
        if (!c || c->parts.empty()) problems.push_back("collision_model: not read back");
        fx::Bytes input{std::byte{0}};
        input.insert(input.end(), model.begin(), model.end());
        seeds.push_back({"collision_model", with_selector(7, input)});
        const std::string text = fx::base64(model);
        if (decode_base64(text) != model) problems.push_back("collision_text: not decoded back");
        fx::Bytes as_text{std::byte{1}};
        const fx::Bytes t = fx::text(text);
        as_text.insert(as_text.end(), t.begin(), t.end());
        seeds.push_back({"collision_text", with_selector(7, as_text)});
    }
    {
        // A world tree: the box's node, vertices and leaves as lumps 18, 3
        // and 19 under model 0.
        const fx::CollisionHeaderSpec box = fx::box_header({0, 0, 0}, {64, 64, 64});
        RbspHeader h;
        h.lumps[14] = fx::Bytes(64, std::byte{0});
        h.lumps[18] = box.nodes;
        h.lumps[3] = box.vertices;
        h.lumps[19] = box.leaves;
        h.lumps[16] = fx::words_bytes({0x1});
        std::vector<std::string> notes;
        auto parts = read_world_collision(h, 0, notes);
        if (!parts || parts->empty()) problems.push_back("world_collision: not read back");
        seeds.push_back({"world_collision", with_selector(8, encode_lumps_input(h, 0, kCollisionFuzzLumps))});
    }
    {
        // Two lightmap pages, three probes and the entities of sun and fog.
        RbspHeader h;
        h.lumps[83] = fx::Bytes(16, std::byte{0});
        fx::put_u16(h.lumps[83], 4, 2);
        fx::put_u16(h.lumps[83], 6, 2);
        fx::put_u16(h.lumps[83], 12, 1);
        fx::put_u16(h.lumps[83], 14, 1);
        h.lumps[98] = fx::pattern(8 * 5, 3);
        h.lumps[101] = fx::pattern(44 * 2, 4);
        fx::Bytes refs(60, std::byte{0});
        for (std::size_t r = 0; r < 3; ++r) {
            fx::put_u32(refs, 20 * r, std::bit_cast<std::uint32_t>(float(r) * 300.0f));
            fx::put_u32(refs, 20 * r + 12, std::uint32_t(r % 2));
        }
        h.lumps[104] = refs;
        // A game lump of one "sprp" entry: one model name, one prop.
        fx::Bytes game(4 + 16, std::byte{0});
        fx::put_u32(game, 0, 1);
        fx::put_u32(game, 4, 0x73707270);
        fx::put_u32(game, 12, 20);
        fx::Bytes sprp(4 + 128 + 12 + 64, std::byte{0});
        fx::put_u32(sprp, 0, 1);
        const fx::Bytes name = fx::text("mdl/props/a.rmdl");
        std::copy(name.begin(), name.end(), sprp.begin() + 4);
        fx::put_u32(sprp, 132, 1);
        fx::put_u32(game, 16, std::uint32_t(sprp.size()));
        game.insert(game.end(), sprp.begin(), sprp.end());
        h.lumps[35] = game;
        h.lumps[0] = fx::text(
            "{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"light_environment\" \"_light\" \"255 240 200 300\" "
            "\"_ambient\" \"90 100 120 2\" \"angles\" \"-50 30 0\" }\n{ \"classname\" \"env_fog_controller\" "
            "\"fogcolor\" \"100 120 140\" \"foghalfdisttop\" \"2000\" \"spawnflags\" \"1\" }");
        std::vector<std::string> notes;
        auto props = read_static_prop_lump(h);
        if (!props || !*props || (*props)->props.size() != 1) problems.push_back("static_props: not read back");
        if (read_lightmaps(h, notes).pages.size() != 2 || !read_light_probes(h, {}, notes))
            problems.push_back("lighting: not read back");
        seeds.push_back({"lighting", with_selector(9, encode_lumps_input(h, 0, kLightingFuzzLumps))});
    }
    std::error_code ec;
    std::filesystem::remove(scratch, ec);
    return seeds;
}

}  // namespace zemt::fuzz
