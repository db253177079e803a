// The dump's frame: the writer's byte budget line by line, the truncation
// note, the header lines with their absent values, the sections table, and
// the problem groups with their caps, totals and finding lines.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

TEST(DumpWriter, BudgetIsKeptLineByLine) {
    Prepared p = prepare(Level{});
    p.options.max_bytes = 20;
    Scratch s(p);
    DumpWriter& w = s.w();
    dump_text_line(w, "0123456789");  // 11 bytes
    dump_text_line(w, "012345678");   // 10 more would make 21: refused
    EXPECT_EQ(w.dropped(), 1u);
    dump_text_line(w, "01234567");  // exactly the room left: written
    EXPECT_EQ(s.text(), "0123456789\n01234567\n");
    EXPECT_EQ(s.text().size(), 20u);
    dump_blank(w);  // no room even for a line feed
    dump_line(w, "x");
    EXPECT_EQ(w.dropped(), 3u);
    EXPECT_EQ(s.text().size(), 20u);
}

TEST(DumpWriter, BlankLinesAndBlocks) {
    Prepared p = prepare(Level{});
    p.options.max_bytes = 11;
    Scratch s(p);
    DumpWriter& w = s.w();
    dump_lines(w, "ab\r\ncd\n\nef");  // four lines: ab, cd, an empty one, ef
    EXPECT_EQ(s.text(), "ab\ncd\n\nef\n");
    dump_block(w, "g\n");  // 10 + 2 > 11
    EXPECT_EQ(w.dropped(), 1u);
    dump_blank(w);  // 10 < 11: fits
    EXPECT_EQ(s.text(), "ab\ncd\n\nef\n\n");
    dump_blank(w);
    EXPECT_EQ(w.dropped(), 2u);
    // A line given to dump_line is written whole, line feeds inside included.
    Prepared q = prepare(Level{});
    Scratch t(q);
    dump_line(t.w(), "one\ntwo");
    EXPECT_EQ(t.text(), "one\ntwo\n");
}

TEST(DumpWriter, TruncationNote) {
    std::string text = "x\n";
    truncation_note(0, text);
    EXPECT_EQ(text, "x\n");
    truncation_note(7, text);
    EXPECT_EQ(text, "x\n[dump truncated: 7 lines dropped; use the selection or near scope]\n");
}

TEST(DumpHeader, LinesOfALevelBuiltInMemory) {
    Level l;
    l.sim.name = "tiny";
    l.sim.meta.generator = "zemt 0.1";
    l.sim.meta.author = "some \"one\"";
    l.sim.meta.created_unix = 1700000000;
    l.sim.meta.kind = MapKind::Q3;
    l.sim.bounds = {{-100.4f, 0, -50}, {100.5f, 64, 50}};
    l.sim.kill_y = -1000.5f;
    l.sim.hurt_volumes.push_back(HurtVolume{"pit", Kill{}, {}, {}, {}, {}, {}});
    l.sim.hurt_volumes.push_back(HurtVolume{"lava", Damage{10, 1}, {}, {}, {}, {}, {}});
    l.sim.hurt_volumes.push_back(HurtVolume{"slime", Damage{5, 1}, {}, {}, {}, {}, {}});
    l.geometry.materials.push_back(material("m"));
    add_quads(l, {floor_quad(0, 0, 10, 10, 0), floor_quad(10, 0, 20, 10, 0)}, 0);
    l.geometry.batches.push_back(Batch{0, 0, 5, {}, {}, {}, {}, {}, {}, {}});  // 5 indices: 1 triangle
    Prepared p = prepare(l);
    p.facts.id = "oa/tiny";
    p.facts.origin = "file";
    p.facts.symbols = "none";
    const std::string d = p.dump(DumpMap{});
    const auto lines = lines_of(d);
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "# zemt level dump: tiny  scope=map");
    EXPECT_EQ(lines[1], "map: tiny  id=oa/tiny  origin=file  file=(in memory)");
    EXPECT_EQ(lines[2], "hash: -  container v0  kind=q3  generator=\"zemt 0.1\"  author=\"some \"one\"\"  created=1700000000");
    EXPECT_EQ(lines[3], "bounds: -100..100 0..64 -50..50  size 201x64x100  kill_y=-1000  hurt_volumes=1 kill, 2 damage");
    EXPECT_EQ(lines[4], "counts: colliders 0  batches 2  tris 5  verts 8  materials 1  textures 0  breakables 0  doors 0  "
                        "triggers 0  teleport_dests 0  spawns 0  sites 0  entities 0  lights 0  props 0 (0 models)");
    EXPECT_EQ(lines[5], "sections: not available (level built in memory, no file table)");
    EXPECT_EQ(lines[6], "symbols: none");
    EXPECT_EQ(lines[7], "build: ");
    EXPECT_EQ(lines[8], "units: 1 u = 1/32 m, Y up, coordinates x,y,z  |  player box stand 30x56x30 crouch 30x40x30 step "
                        "18 skin 0.125 eye 50");
    EXPECT_EQ(lines[9], "mesh stats: 11 referenced vertices, 2 duplicates, 0 degenerate triangles");
    EXPECT_EQ(lines[10], "index built in " + std::to_string(p.index.build_ms) + " ms, checks ran in 0 ms");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "## Legend");
    EXPECT_EQ(line_starting(d, "checks skipped"), "<none>");
    EXPECT_EQ(line_starting(d, "note:"), "<none>");
}

TEST(DumpHeader, FactsSectionsSkippedChecksAndNotes) {
    Prepared p = prepare(Level{});
    p.facts.identity = 0x00ab12;
    p.facts.file = "/levels/x.zemt";
    p.facts.container_version = 3;
    p.facts.build = {{"symbols", true}, {"post", false}};
    p.facts.notes = {"first", "second"};
    p.facts.stand_half = {16, 36, 16};
    p.facts.skin = 0.03125f;
    p.findings.skip("collider.hollow_clip", "no sidecar");
    p.findings.skip("x.y", "why");
    p.findings.check_ms = 12;
    p.index.build_ms = 34;
    SectionSummary a{"meta", 1, 1, 500, 0, SectionState::Ok, std::nullopt};
    SectionSummary b{"textures", 2, 1, 2048, 1024 * 1024, SectionState::Stale, SectionBlobs{3, 100, 2, 1}};
    SectionSummary c{"skies", std::nullopt, 1, 0, 1023, SectionState::Absent, SectionBlobs{4, 100, 4, 0}};
    p.level.sections = {a, b, c};
    const std::string d = p.dump(DumpSelection{{collider_ref(0), surface_ref(1), material_ref(2)}});
    const auto lines = lines_of(d);
    EXPECT_EQ(lines[0], "# zemt level dump:   scope=selection (3 items)");
    EXPECT_EQ(lines[1], "map:   id=  origin=  file=/levels/x.zemt");
    EXPECT_EQ(line_starting(d, "hash:"), "hash: 000000000000ab12  container v3  kind=native  generator=\"\"  author=\"\"  created=0");
    const std::vector<std::string> table = {
        "sections:  ver  want  packed_kb  raw_kb  state",
        "meta       1    1     0          -       ok",
        "textures   2    1     2          1024    stale keyed, 1 of 3 missing",
        "skies      -    1     -          0       absent keyed, 4 images, 4 inside",
    };
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(lines[5 + i], table[i]);
    EXPECT_EQ(lines[10], "build: symbols=on  post=off");
    EXPECT_EQ(line_starting(d, "units:"), "units: 1 u = 1/32 m, Y up, coordinates x,y,z  |  player box stand 32x72x32 "
                                          "crouch 30x40x30 step 18 skin 0.03125 eye 50");
    EXPECT_EQ(line_starting(d, "checks skipped:"), "checks skipped: collider.hollow_clip (no sidecar), x.y (why)");
    EXPECT_EQ(line_starting(d, "index built"), "index built in 34 ms, checks ran in 12 ms");
    EXPECT_TRUE(has_line(d, "note: first"));
    EXPECT_TRUE(has_line(d, "note: second"));
    // The selection writes the whole legend too.
    EXPECT_TRUE(has_line(d, "\"... and N more\" ends any capped list; the selection scope never caps its own items"));
}

Finding finding(std::string_view id, Severity s, std::string msg, Vec3 at, std::vector<ElementRef> elements = {},
                std::optional<float> measure = {}) {
    Finding f(id, s, std::move(msg));
    f = std::move(f).at(at);
    f.elements = std::move(elements);
    f.measure = measure;
    return f;
}

TEST(DumpProblems, FindingLines) {
    std::vector<ElementRef> twelve, thirteen;
    for (std::uint32_t i = 0; i < 13; ++i) (i < 12 ? twelve : thirteen).push_back(collider_ref(i));
    thirteen.insert(thirteen.begin(), twelve.begin(), twelve.end());
    const struct {
        Finding f;
        const char* line;
    } rows[] = {
        {finding("ladder.no_art", Severity::Warn, "m", {1.4f, 2.5f, -3.6f}, {collider_ref(3)}, 4000.0f),
         "  4k u^3  at 1,2,-4  C3  m"},
        {finding("collider.invisible", Severity::Warn, "m", {0, 0, 0}, {collider_ref(3)}, 12600.0f),
         "  13k u^3  at 0,0,0  C3  m"},
        {finding("surface.floor_no_collider", Severity::Warn, "m", {0, 0, 0}, {surface_ref(1)}, 512.4f),
         "  512 u^2  at 0,0,0  S1  m"},
        {finding("collider.tiny", Severity::Info, "m", {0, 0, 0}, {collider_ref(3)}, 4000.0f),
         "  4000.0  at 0,0,0  C3  m"},
        {finding("level.no_spawns", Severity::Error, "no spawn", {1, 2, 3}), "  at 1,2,3    no spawn"},
        {finding("x.y", Severity::Info, "m", {0, 0, 0}, twelve),
         "  at 0,0,0  C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 C10 C11  m"},
        {finding("x.y", Severity::Info, "m", {0, 0, 0}, thirteen),
         "  at 0,0,0  C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 C10 C11 +1  m"},
        {finding("x.y", Severity::Info, "m", {0, 0, 0}, {section_ref(7), material_ref(2)}), "  at 0,0,0  X7 M2  m"},
    };
    for (const auto& r : rows) EXPECT_EQ(finding_line(r.f), r.line);
}

// The element-to-findings index against a plain scan of the run: indices
// over every digit of the sort, all kinds, repeats inside one finding, and
// elements no finding names.
TEST(DumpFindingsIndex, MatchesAScanOfTheRun) {
    const std::vector<ElementRef> pool = {
        collider_ref(0),      collider_ref(2047),       collider_ref(2048),   collider_ref(4194303),
        collider_ref(4194304), collider_ref(0xFFFFFFFFu), surface_ref(5),      material_ref(2048),
        section_ref(0xFFFF),  section_ref(3),           prop_ref(1u << 31),   spawn_ref(9),
        entity_ref(123456789), light_ref(1),            teleport_ref(2047)};
    Findings run;
    std::uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        std::vector<ElementRef> named;
        for (int k = 0; k < i % 5; ++k) {
            seed = seed * 1103515245u + 12345u;
            named.push_back(pool[(seed >> 8) % pool.size()]);
        }
        if (i % 7 == 0 && !named.empty()) named.push_back(named.front());
        run.findings.push_back(finding("x.y", Severity::Info, std::to_string(i), {0, 0, 0}, named));
    }
    const FindingsByElement by = index_findings_by_element(run);
    std::vector<ElementRef> asked = pool;
    asked.insert(asked.end(), {collider_ref(1), section_ref(4), door_ref(0)});
    for (const ElementRef& e : asked) {
        std::vector<std::uint32_t> scan;
        for (std::size_t i = 0; i < run.findings.size(); ++i) {
            const auto& el = run.findings[i].elements;
            if (std::find(el.begin(), el.end(), e) != el.end()) scan.push_back(static_cast<std::uint32_t>(i));
        }
        const auto got = by.of(e);
        EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), scan) << element_tag(e);
    }
}

// The problem block of the given findings, as the run's list.
std::string groups_of(std::vector<Finding> list, std::optional<std::uint64_t> cap,
                      const std::function<void(Findings&)>& run = {}) {
    Prepared p = prepare(Level{});
    p.findings.findings = std::move(list);
    if (run) run(p.findings);
    Scratch s(p);
    std::vector<const Finding*> ptrs;
    for (const Finding& f : p.findings.findings) ptrs.push_back(&f);
    write_problem_groups(s.w(), "Problems", ptrs, cap);
    return s.text();
}

TEST(DumpProblems, GroupsCapsAndTotals) {
    EXPECT_EQ(groups_of({}, 12), "## Problems: 0 findings (0 ERROR, 0 WARN, 0 INFO)\n\n");
    auto many = [](int n, std::string_view id = "spawn.blocked") {
        std::vector<Finding> v;
        for (int i = 0; i < n; ++i)
            v.push_back(finding(id, Severity::Warn, "f" + std::to_string(i), {0, 0, 0}, {spawn_ref(static_cast<std::uint32_t>(i))}));
        return v;
    };
    const std::string twelve = groups_of(many(12), 12);
    EXPECT_EQ(lines_of(twelve).size(), 1u + 1u + 12u + 1u);
    EXPECT_EQ(twelve.find("... and"), std::string::npos);
    const std::string thirteen = groups_of(many(13), 12);
    EXPECT_TRUE(has_line(thirteen, "  ... and 1 more findings"));
    EXPECT_FALSE(has_line(thirteen, "  at 0,0,0  W12  f12"));
    EXPECT_TRUE(has_line(thirteen, "  at 0,0,0  W11  f11"));
    const std::string uncapped = groups_of(many(13), std::nullopt);
    EXPECT_TRUE(has_line(uncapped, "  at 0,0,0  W12  f12"));
    EXPECT_EQ(uncapped.find("... and"), std::string::npos);

    // One id at two severities: two groups; the heading counts both; the
    // capped list covers the whole run; the totals come from the run.
    std::vector<Finding> mixed = {
        finding("collider.invisible", Severity::Warn, "a", {0, 0, 0}, {collider_ref(1)}, 2000.0f),
        finding("collider.invisible", Severity::Info, "b", {0, 0, 0}, {collider_ref(2)}, 3000.0f),
        finding("collider.invisible", Severity::Warn, "c", {0, 0, 0}, {collider_ref(3)}, 1000.0f),
        finding("surface.floor_no_collider", Severity::Info, "d", {0, 0, 0}, {surface_ref(0)}, 100.0f),
    };
    const std::string text = groups_of(mixed, 12, [](Findings& f) {
        f.totals["collider.invisible"] = FindingTotal{3, 123456.0};
        f.totals["surface.floor_no_collider"] = FindingTotal{1, 4600.0};
        f.dropped["spawn.blocked"] = 3;
        f.dropped["collider.fat"] = 1;
    });
    const std::vector<std::string> want = {
        "## Problems: 4 findings (0 ERROR, 2 WARN, 2 INFO); capped: collider.fat +1, spawn.blocked +3",
        "### collider.invisible  WARN  2  123k u^3 in all",
        "  2k u^3  at 0,0,0  C1  a",
        "  1k u^3  at 0,0,0  C3  c",
        "### collider.invisible  INFO  1  123k u^3 in all",
        "  3k u^3  at 0,0,0  C2  b",
        "### surface.floor_no_collider  INFO  1  5k u^2 of walkable art in all",
        "  100 u^2  at 0,0,0  S0  d",
        "",
    };
    EXPECT_EQ(lines_of(text), want);
}

}  // namespace
}  // namespace zemt::diag
