// Source 2 model resources, the model cache, prop data and the load job:
// models written as resources (KV3 descriptions over MBUF blocks, or VBIB
// blocks, under every packing), caches over a loose folder, key-value texts.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/model_cache.hpp"
#include "zemt-bake/source2/prop_data.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;
using test::kv_i;

void put_file(const fs::path& path, const std::vector<std::byte>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
using test::kv_s;
using test::Packing;
using V3 = std::array<float, 3>;

std::vector<std::uint32_t> fan(std::uint32_t triangles, std::uint32_t vertices) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < triangles; ++t) {
        out.push_back(t % vertices);
        out.push_back((t + 1) % vertices);
        out.push_back((t + 5) % vertices);
    }
    return out;
}

// Two meshes: 24 vertices with two draw calls over 16-bit indices, and 12
// vertices (scaled 2) over 32-bit indices.
test::ModelIn two_meshes(Packing p, bool vbib) {
    test::ModelIn m;
    m.packing = p;
    m.vbib = vbib;
    m.meshes.push_back({{test::grid_vertices(24)},
                        {{fan(12, 24), 2}},
                        {{{0, 0, 0}, {6, 3, 2}, {{.material = "materials/a.vmat", .vertex_count = 24, .index_count = 18},
                                                 {.material = "materials/b.vmat", .vertex_count = 24, .start = 18, .index_count = 18}}}}});
    m.meshes.push_back({{test::grid_vertices(12, 2.0f)},
                        {{fan(6, 12), 4}},
                        {{{-2, 0, 0}, {0, 3, 0}, {{.material = "materials/c.vmat", .vertex_count = 12, .index_count = 18}}}}});
    return m;
}

platform::Result<Source2Model> model_of(const std::vector<std::byte>& bytes) {
    auto r = parse_resource(bytes);
    if (!r) return std::unexpected(r.error());
    return load_model_resource(*r);
}

TEST(Source2Models, EveryPackingGivesTheSameDrawCalls) {
    auto plain = model_of(test::write_model(two_meshes(Packing::Plain, false)));
    ASSERT_TRUE(plain) << plain.error().to_string();
    ASSERT_EQ(plain->draw_calls.size(), 3u);
    const Source2DrawCall& a = plain->draw_calls[0];
    EXPECT_EQ(a.material, "materials/a.vmat");
    EXPECT_EQ(a.positions[1], (V3{1, 0, 1}));
    EXPECT_EQ(a.normals[0], (V3{0, 0, 1}));
    ASSERT_EQ(a.tangents.size(), a.positions.size());  // the packed tangents of format 28
    EXPECT_EQ(a.uvs[1], (std::array<float, 2>{1.0f / 8, 0.5f}));
    ASSERT_TRUE(a.lightmap_uvs);
    EXPECT_EQ((*a.lightmap_uvs)[0], (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(plain->draw_calls[2].positions[1], (V3{2, 0, 1}));
    EXPECT_EQ(plain->bounds_min, (V3{-2, 0, 0}));
    EXPECT_EQ(plain->bounds_max, (V3{6, 3, 2}));
    EXPECT_EQ(plain->layouts, (std::vector<std::string>(2, "POSITION0:6@0 NORMAL0:28@12 TEXCOORD0:16@16 TEXCOORD4:34@28")));

    // A VBIB buffer with zstd alone must store at least what it holds (a
    // shorter one is taken for meshopt): not a road for compressible bytes.
    const struct {
        Packing p;
        bool vbib;
    } roads[] = {{Packing::Zstd, false}, {Packing::Meshopt, false}, {Packing::Both, false},
                 {Packing::Plain, true}, {Packing::Both, true}};
    for (const auto& r : roads) {
        auto m = model_of(test::write_model(two_meshes(r.p, r.vbib)));
        ASSERT_TRUE(m) << static_cast<int>(r.p) << r.vbib << ": " << m.error().to_string();
        EXPECT_EQ(m->draw_calls, plain->draw_calls) << static_cast<int>(r.p) << " vbib " << r.vbib;
        EXPECT_EQ(m->layouts, plain->layouts);
    }
}

TEST(Source2Models, LevelOfDetailMasksAndDataBlocks) {
    test::ModelIn m;
    for (int i = 0; i < 5; ++i)
        m.meshes.push_back({{test::grid_vertices(3)}, {{{0, 1, 2}, 2}},
                            {{{0, 0, 0}, {1, 1, 1}, {{.material = fmt::format("m{}", i), .vertex_count = 3, .index_count = 3}}}}});
    const auto materials = [](const Source2Model& model) {
        std::vector<std::string> out;
        for (const auto& dc : model.draw_calls) out.push_back(dc.material);
        return out;
    };
    m.data = Kv3Tree(Kv3TreeObject{{"m_refLODGroupMasks", Kv3Tree(Kv3TreeArray{kv_i(1), kv_i(2), kv_i(3), kv_i(0)})}});
    auto kept = model_of(test::write_model(m));
    ASSERT_TRUE(kept) << kept.error().to_string();
    EXPECT_EQ(materials(*kept), (std::vector<std::string>{"m0", "m2", "m3", "m4"}));
    m.data = Kv3Tree(Kv3TreeObject{{"m_refLODGroupMasks", Kv3Tree(Kv3TreeArray{kv_i(2), kv_i(4), kv_i(6), kv_i(8), kv_i(-2)})}});
    auto none = model_of(test::write_model(m));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->draw_calls.empty());
    EXPECT_EQ(none->bounds_max, (V3{0, 0, 0}));

    // A CTRL block laid out by hand over blocks 1 MDAT (a), 2 MDAT (b), 3 MBUF, 4 MBUF.
    const auto vb = test::grid_vertices(3);
    const auto mesh = [](const char* material) {
        return test::write_kv3(test::kv_mesh_data({{{0, 0, 0}, {1, 1, 1}, {{.material = material, .vertex_count = 3, .index_count = 3}}}}));
    };
    const auto with_entry = [&](Kv3TreeObject entry, std::vector<std::byte> mdat_b = {}) {
        entry.push_back({"m_vertexBuffers", Kv3Tree(Kv3TreeArray{test::kv_buffer(3, 3, 32, Packing::Plain, vb.fields)})});
        entry.push_back({"m_indexBuffers", Kv3Tree(Kv3TreeArray{test::kv_buffer(4, 3, 2, Packing::Plain)})});
        const Kv3Tree ctrl(Kv3TreeObject{{"embedded_meshes", Kv3Tree(Kv3TreeArray{Kv3Tree(std::move(entry))})}});
        return model_of(test::write_resource({{"CTRL", test::write_kv3(ctrl)},
                                              {"MDAT", mesh("a")},
                                              {"MDAT", mdat_b.empty() ? mesh("b") : mdat_b},
                                              {"MBUF", vb.bytes},
                                              {"MBUF", test::u16_bytes({0, 1, 2})}}));
    };
    auto first = with_entry({{"m_nDataBlock", kv_i(-1)}, {"data_block", kv_i(2)}});
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(materials(*first), (std::vector<std::string>{"a"}));
    auto second = with_entry({{"m_nDataBlock", kv_s("x")}, {"data_block", kv_i(2)}});
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(materials(*second), (std::vector<std::string>{"b"}));
    const struct {
        const char* name;
        Kv3TreeObject entry;
        std::string want;
    } failures[] = {
        {"data block at the count", {{"m_nDataBlock", kv_i(5)}}, "data block 5"},
        {"vbib block at the count", {{"m_nDataBlock", kv_i(1)}, {"vbib_block", kv_i(5)}}, "vbib block 5"},
        {"a VBIB block of two bytes", {{"m_nDataBlock", kv_i(1)}, {"m_nVBIBBlock", kv_i(4)}},
         "MBUF: truncated: 4 bytes wanted at 4 of 6"},
    };
    for (const auto& f : failures) {
        auto r = with_entry(f.entry);
        EXPECT_EQ(r ? "loaded" : r.error().to_string(), f.want) << f.name;
    }
    auto bad_mdat = with_entry({{"m_nDataBlock", kv_i(2)}}, test::hex_bytes("01 02 03 04"));
    EXPECT_EQ(bad_mdat.error().to_string(), "MDAT: not binary KV3 (magic 0x4030201)");

    EXPECT_EQ(model_of(test::write_resource({{"DATA", {}}})).error().to_string(), "no CTRL block");
    EXPECT_EQ(model_of(test::write_resource({{"CTRL", test::write_kv3(Kv3Tree(Kv3TreeObject{{"embedded_meshes", Kv3Tree(Kv3TreeArray{})}}))}}))
                  .error()
                  .to_string(),
              "no embedded meshes");
}

Kv3Tree skeleton(Kv3TreeArray parents, Kv3TreeArray pos, Kv3TreeArray rot, std::optional<Kv3TreeArray> scale = {}) {
    Kv3TreeObject s{{"m_nParent", Kv3Tree(std::move(parents))},
                {"m_bonePosParent", Kv3Tree(Kv3TreeArray{Kv3Tree(std::move(pos))})},
                {"m_boneRotParent", Kv3Tree(Kv3TreeArray{Kv3Tree(std::move(rot))})}};
    if (scale) s.push_back({"m_boneScaleParent", Kv3Tree(std::move(*scale))});
    return Kv3Tree(Kv3TreeObject{{"m_modelSkeleton", Kv3Tree(std::move(s))},
                              {"m_materialGroups",
                               Kv3Tree(Kv3TreeArray{Kv3Tree(Kv3TreeObject{{"m_name", kv_s("default")},
                                                                    {"m_materials", Kv3Tree(Kv3TreeArray{kv_s("materials\\a.vmat"), kv_i(3), kv_s("b")})}}),
                                                 kv_i(7)})}});
}

TEST(Source2Models, MaterialGroupsAndTheSkeletonRoot) {
    auto base = model_of(test::write_model(two_meshes(Packing::Plain, false)));
    ASSERT_TRUE(base);
    const auto zero = Kv3TreeArray{Kv3Tree(0.0), Kv3Tree(0.0), Kv3Tree(0.0)};
    const auto identity = Kv3TreeArray{Kv3Tree(1.0), Kv3Tree(0.0), Kv3Tree(0.0), Kv3Tree(0.0)};
    const struct {
        const char* name;
        Kv3Tree data;
        float scale;  // 0: no transform
    } cases[] = {
        {"identity", skeleton({kv_i(-1)}, zero, identity), 0},
        {"scale 2", skeleton({kv_i(-1)}, zero, identity, Kv3TreeArray{Kv3Tree(2.0)}), 2},
        {"scale 2 under a parent that is no number", skeleton({kv_s("root")}, zero, identity, Kv3TreeArray{Kv3Tree(2.0)}), 2},
        {"two parents", skeleton({kv_i(-1), kv_i(0)}, zero, identity, Kv3TreeArray{Kv3Tree(2.0)}), 0},
        {"a parent of true", skeleton({Kv3Tree(true)}, zero, identity, Kv3TreeArray{Kv3Tree(2.0)}), 0},
    };
    for (const auto& c : cases) {
        auto in = two_meshes(Packing::Plain, false);
        in.data = c.data;
        auto m = model_of(test::write_model(in));
        ASSERT_TRUE(m) << c.name << ": " << m.error().to_string();
        ASSERT_EQ(m->material_groups.size(), 2u) << c.name;
        EXPECT_EQ(m->material_groups[0], (MaterialGroup{"default", {"materials/a.vmat", "b"}}));
        EXPECT_EQ(m->material_groups[1], MaterialGroup{});
        const float s = c.scale == 0 ? 1.0f : c.scale;
        for (std::size_t d = 0; d < m->draw_calls.size(); ++d) {
            for (std::size_t v = 0; v < m->draw_calls[d].positions.size(); ++v)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(m->draw_calls[d].positions[v][k], s * base->draw_calls[d].positions[v][k]) << c.name;
            EXPECT_EQ(m->draw_calls[d].normals, base->draw_calls[d].normals) << c.name;
        }
        EXPECT_EQ(m->bounds_min, (V3{-2 * s, 0, 0})) << c.name;
        EXPECT_EQ(m->bounds_max, (V3{6 * s, 3 * s, 2 * s})) << c.name;
    }
    // A quarter turn about z moves +x to +y and turns the normals with it.
    auto in = two_meshes(Packing::Plain, false);
    const float h = std::sqrt(0.5f);
    in.data = skeleton({kv_i(-1)}, Kv3TreeArray{Kv3Tree(10.0), Kv3Tree(0.0), Kv3Tree(0.0)},
                       Kv3TreeArray{Kv3Tree(double{h}), Kv3Tree(0.0), Kv3Tree(0.0), Kv3Tree(double{h})});
    auto turned = model_of(test::write_model(in));
    ASSERT_TRUE(turned);
    const auto& p = turned->draw_calls[0].positions[1];  // (1, 0, 1) before
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[1], 1, 1e-5);
    EXPECT_NEAR(p[2], 1, 1e-5);
    EXPECT_NEAR(turned->bounds_min[0], 10 - 3, 1e-5);
    EXPECT_NEAR(turned->bounds_max[1], 6, 1e-5);

    // A DATA block that does not parse: no groups, no transform.
    in = two_meshes(Packing::Plain, false);
    in.data = Kv3Tree(Kv3TreeObject{});
    auto res = parse_resource(test::write_model(in));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->blocks[1].size, test::write_kv3(Kv3Tree(Kv3TreeObject{})).size());
    for (std::uint64_t i = 0; i < res->blocks[1].size; ++i) res->bytes[res->blocks[1].offset + i] = std::byte{0x11};
    auto no_data = load_model_resource(*res);
    ASSERT_TRUE(no_data) << no_data.error().to_string();
    EXPECT_TRUE(no_data->material_groups.empty());
    EXPECT_EQ(no_data->draw_calls, base->draw_calls);
}

// ---- the cache ----

Source2Model weighing(std::uint64_t indices) {
    Source2Model m;
    m.draw_calls.emplace_back();
    m.draw_calls[0].indices.resize(indices);
    return m;
}

TEST(Source2ModelCache, LoadsOnceAndRemembersFailures) {
    platform::testutil::TempDir tmp;
    const fs::path file = tmp.path() / "models/props/a.vmdl_c";
    fs::create_directories(file.parent_path());
    const auto bytes = test::write_model(two_meshes(Packing::Both, false));
    put_file(file, bytes);
    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(tmp.path()));
    ModelCache cache(vfs, kModelCacheMinBudget);
    std::vector<std::string> failures;
    const SharedModel a = get_source2_model(cache, "Models/Props/A.vmdl", failures);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->draw_calls.size(), 3u);
    EXPECT_EQ(cache.used_bytes(), model_weight(*a));
    fs::remove(file);  // a second load would now fail
    EXPECT_EQ(get_source2_model(cache, "models/props/a.vmdl", failures), a);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(get_source2_model(cache, "models/x.vmdl", failures), nullptr);
    EXPECT_EQ(get_source2_model(cache, "MODELS/X.VMDL", failures), nullptr);
    EXPECT_EQ(failures, (std::vector<std::string>{"models/x.vmdl: missing"}));
    EXPECT_EQ(cache.lru_names(), (std::vector<std::string>{"models/props/a.vmdl"}));

    // A broken resource gives the name and the error's chain.
    put_file(tmp.path() / "models/bad.vmdl_c", test::hex_bytes("00 00 00 00 0B 00"));
    Source2Vfs vfs2;
    vfs2.mounts.push_back(source2_dir_mount(tmp.path()));
    const auto bad = load_source2_model(vfs2, "models/bad.vmdl");
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    EXPECT_EQ(std::get<std::string>(bad), "models/bad.vmdl: models/bad.vmdl_c: not a Source 2 resource (header version 11)");
}

TEST(Source2ModelCache, BudgetAndLeastRecentlyUsed) {
    Source2Vfs vfs;
    ModelCache cache(vfs, 100);
    const auto m60 = std::make_shared<const Source2Model>(weighing(15));
    Source2Model fifty_two = weighing(4);  // 16 + 36: no model weighs 50, every weight is even and 50 / 2 is odd
    fifty_two.draw_calls[0].positions.resize(1);
    const auto m52 = std::make_shared<const Source2Model>(fifty_two);
    const auto m120 = std::make_shared<const Source2Model>(weighing(30));
    EXPECT_EQ(model_weight(*m60), 60u);
    EXPECT_EQ(model_weight(*m52), 52u);
    insert_model(cache, "a", m60);
    insert_model(cache, "b", m52);
    EXPECT_FALSE(cache.contains("a"));
    EXPECT_EQ(cache.used_bytes(), 52u);
    insert_model(cache, "c", m120);
    EXPECT_FALSE(cache.contains("c"));
    EXPECT_EQ(cache.used_bytes(), 52u);

    // Weights per list: 36 a position, 16 a tangent, 8 a lightmap
    // coordinate, 4 an index.
    Source2Model w;
    w.draw_calls.resize(2);
    w.draw_calls[0].positions.resize(2);
    w.draw_calls[0].tangents.resize(2);
    w.draw_calls[1].lightmap_uvs.emplace(3);
    w.draw_calls[1].indices.resize(5);
    EXPECT_EQ(model_weight(w), 72u + 32 + 24 + 20);

    // A name held already is replaced: its weight and place counted once.
    ModelCache big(vfs, 1000);
    const auto m8 = std::make_shared<const Source2Model>(weighing(2));
    insert_model(big, "x", m60);
    insert_model(big, "y", m8);
    insert_model(big, "x", m8);
    EXPECT_EQ(big.used_bytes(), 16u);
    EXPECT_EQ(big.lru_names(), (std::vector<std::string>{"y", "x"}));
    // A hit moves the name to the back; eviction takes the front first.
    std::vector<std::string> failures;
    EXPECT_EQ(big.get("Y", failures), m8);
    EXPECT_EQ(big.lru_names(), (std::vector<std::string>{"x", "y"}));
    big.insert_failure("gone");
    EXPECT_TRUE(big.contains("gone"));
    EXPECT_EQ(big.get("gone", failures), nullptr);
    EXPECT_TRUE(failures.empty());
}

// ---- prop data ----

TEST(Source2PropData, KeyValueText) {
    const std::string head = "<!-- kv3 encoding:text:version{e21c7f3c-8a33-41c5-9977-a76d3a32aa0d} -->\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<ModelPropData> want;
    } cases[] = {
        {"blocks on their own lines", head + "{\n\tprop_data =\n\t{\n\t\tbase = \"Wooden.Small\"\n\t\thealth = 50\n\t}\n}\n",
         ModelPropData{"Wooden.Small", 50}},
        {"a bracket after the key", head + "{\n\tprop_data = {\n\t\tbase = \"Wooden.Small\"\n\t\thealth = 50\n\t}\n}\n",
         ModelPropData{"Wooden.Small", 50}},
        {"a quoted health", "{\nprop_data = {\nhealth = \"50\"\n}\n}", ModelPropData{"", -1}},
        {"a trailing comma", "{\nprop_data = {\nhealth = 50,\n}\n}", ModelPropData{"", 50}},
        {"nested one deeper", "{\nouter = {\nprop_data = {\nhealth = 50\nbase = x\n}\n}\n}", std::nullopt},
        {"a break list only", "{\nbreak_list =\n[\n{\nmodel = \"models/a.vmdl\"\nbase = ignored\n}\n]\n}",
         ModelPropData{"", -1}},
        {"neither block", "{\nother = {\nhealth = 5\n}\n}", std::nullopt},
        {"CR LF lines", "{\r\nprop_data =\r\n{\r\nbase = \"Metal\"\r\nhealth = 7.5\r\n}\r\n}\r\n", ModelPropData{"Metal", 7.5f}},
        {"the pending key survives a value", "{\nprop_data =\nhealth = 5\n{\nhealth = 6\n}\n}", ModelPropData{"", 6}},
        {"a plain line clears it", "{\nprop_data =\nx\n{\nhealth = 6\n}\n}", std::nullopt},
        {"a later line wins", "{\nprop_data = {\nhealth = 6\nhealth = x\nbase = a\nbase = \"\"b\"\"\n}\n}",
         ModelPropData{"b", -1}},
        {"a stray closing bracket", "}\n]\n{\nprop_data = {\nhealth = 2\n}\n}", ModelPropData{"", 2}},
        {"unicode spaces trimmed", "{\n\xC2\xA0prop_data = {\n health = 3\xE3\x80\x80\n}\n}", ModelPropData{"", 3}},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_prop_data_text(c.text), c.want) << c.name;

    const auto resource_with = [](std::vector<std::byte> data) {
        auto r = parse_resource(test::write_resource({{"DATA", std::move(data)}}));
        EXPECT_TRUE(r);
        return read_model_prop_data(*r);
    };
    const Kv3Tree info(Kv3TreeObject{{"m_modelInfo", Kv3Tree(Kv3TreeObject{{"m_keyValueText", kv_s("{\nprop_data = {\nhealth = 9\n}\n}")}})}});
    EXPECT_EQ(resource_with(test::write_kv3(info)), (ModelPropData{"", 9}));
    EXPECT_EQ(resource_with(test::hex_bytes("00 01 02 03")), std::nullopt);
    EXPECT_EQ(resource_with(test::write_kv3(Kv3Tree(Kv3TreeObject{{"m_modelInfo", kv_i(1)}}))), std::nullopt);
}

// ---- the load job ----

TEST(Source2ModelJobs, OneMessagePerJob) {
    platform::testutil::TempDir tmp;
    for (const char* name : {"models/a.vmdl_c", "models/b.vmdl_c"}) {
        fs::create_directories((tmp.path() / name).parent_path());
        put_file(tmp.path() / name, test::write_model(two_meshes(Packing::Plain, false)));
    }
    Source2Vfs vfs;
    vfs.mounts.push_back(source2_dir_mount(tmp.path()));
    for (const unsigned threads : {1u, 8u}) {
        platform::pool::with_threads(threads, [&] {
            auto channel = std::make_shared<platform::Channel<ModelLoadMessage>>();
            {
                const auto tx = platform::Sender<ModelLoadMessage>::of(channel);
                platform::pool::scope([&](platform::pool::Scope& s) {
                    for (const char* name : {"models/a.vmdl", "models/missing.vmdl", "models/b.vmdl"})
                        s.spawn([tx, name = std::string(name), &vfs] { load_model_job(tx, name, vfs); });
                });
            }
            std::map<std::string, std::string> got;
            while (auto m = channel->recv())
                got[m->name] = std::holds_alternative<SharedModel>(m->outcome) ? "model" : std::get<std::string>(m->outcome);
            EXPECT_EQ(got, (std::map<std::string, std::string>{{"models/a.vmdl", "model"},
                                                                {"models/b.vmdl", "model"},
                                                                {"models/missing.vmdl", "models/missing.vmdl: missing"}}))
                << threads;

            // The receiver gone: the jobs still run and the scope still ends.
            auto closed = std::make_shared<platform::Channel<ModelLoadMessage>>();
            closed->close();
            std::atomic<int> ran{0};
            platform::pool::scope([&](platform::pool::Scope& s) {
                const auto tx = platform::Sender<ModelLoadMessage>::of(closed);
                for (int i = 0; i < 3; ++i)
                    s.spawn([tx, &vfs, &ran] {
                        load_model_job(tx, "models/a.vmdl", vfs);
                        ++ran;
                    });
            });
            EXPECT_EQ(ran.load(), 3);
            EXPECT_FALSE(closed->try_recv());

            // A fault of one job is raised where the scope ends, after the others finished.
            std::atomic<int> finished{0};
            EXPECT_THROW(platform::pool::scope([&](platform::pool::Scope& s) {
                             for (int i = 0; i < 4; ++i)
                                 s.spawn([i, &finished] {
                                     if (i == 2) throw std::runtime_error("model reader fault");
                                     ++finished;
                                 });
                         }),
                         std::runtime_error);
            EXPECT_EQ(finished.load(), 3);
        });
    }
}

}  // namespace
}  // namespace zemt::bake::source2
