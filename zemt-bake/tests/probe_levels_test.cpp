// The probe over every baked test level (ZEMT_TEST_LEVELS): its counts are
// the level's, its verdict is the check run's, the pictures it writes decode
// to the sizes it prints, its map dump is the dump writer's, and one pool
// thread prints what eight do.

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;
using platform::testutil::TempDir;

std::string probe_text(const fs::path& level, const ProbeOptions& o, bool* failed = nullptr) {
    std::string text;
    auto r = run_probe(level, o, [&](std::string_view t) { text += t; });
    EXPECT_TRUE(r) << level << ": " << (r ? "" : r.error().to_string());
    if (r && failed) *failed = *r;
    return text;
}

// The dump's timing line, which no two runs share.
std::string without_timings(const std::string& text) {
    static const std::regex kTimes("index built in [0-9]+ ms, checks ran in [0-9]+ ms");
    return std::regex_replace(text, kTimes, "index built in - ms, checks ran in - ms");
}

std::pair<std::uint32_t, std::uint32_t> decoded_size(const std::string& path) {
    auto bytes = platform::read_file(path, 1u << 30);
    EXPECT_TRUE(bytes) << path;
    if (!bytes) return {0, 0};
    auto picture = image_to_rgba8(Image{1, 1, ImageEncoding::Png, ColorSpace::Srgb, 1, 1, std::move(*bytes)});
    EXPECT_TRUE(picture) << path << ": " << (picture ? "" : picture.error().to_string());
    return picture ? std::pair{picture->width, picture->height} : std::pair{0u, 0u};
}

TEST(ProbeLevels, EveryTestLevelProbesAsItsChecksAndDumpsSay) {
    const std::vector<fs::path> levels = platform::testutil::baked_test_levels();
    if (levels.empty()) ZEMT_NEEDS_INSTALL("ZEMT_TEST_LEVELS is not set or holds no levels");
    TempDir dir;
    for (const fs::path& path : levels) {
        SCOPED_TRACE(path.string());
        ProbeOptions o = default_probe_settings();
        o.list_materials = true;
        o.dump = "map";
        o.lightmap_out = (dir.path() / (path.stem().string() + ".lm.png")).string();
        o.material = "";
        o.texture_out = (dir.path() / (path.stem().string() + ".tex.png")).string();
        bool failed = false;
        const std::string text = probe_text(path, o, &failed);

        auto file = open_level_with_stores(path, {});
        ASSERT_TRUE(file);
        auto level = load_level(*file);
        ASSERT_TRUE(level);
        const std::string counts =
            fmt::format("{}: {} spawns, {} colliders, {} batches, {} triangles\n", path.string(),
                        level->sim.spawns.size(), level->sim.colliders.size(), level->geometry.batches.size(),
                        level->geometry.indices.size() / 3);
        EXPECT_TRUE(text.starts_with(counts)) << text.substr(0, 200);
        EXPECT_NE(text.find(fmt::format("\n  {} spawns: ", level->sim.spawns.size())), std::string::npos);

        // The same check run and map dump, built here from their parts.
        const symbols::SymbolsSidecar sidecar = symbols::symbols_status(path);
        const symbols::Symbols* syms = sidecar.symbols ? &*sidecar.symbols : nullptr;
        diag::DiagLevel d = diag::build_diag_level(*level);
        d.sections = diag::summarize_sections(*file, {});
        d = diag::rebuild_lighting_with_stats(std::move(d), *level);
        const diag::DiagIndex index = diag::build_diag_index(diag::view(d), diag::mesh(d));
        const diag::Findings findings = diag::run_checks(index, diag::view(d), diag::mesh(d), syms, diag::CheckOptions{});
        bool stuck = false;
        for (const diag::Finding& f : findings.findings)
            stuck = stuck || (f.severity == diag::Severity::Error && !f.elements.empty() &&
                              f.elements[0].kind() == diag::ElementKind::Spawn &&
                              (f.id == "spawn.no_floor" || f.id == "spawn.blocked"));
        EXPECT_EQ(failed, stuck);

        diag::DumpFacts facts;
        facts.identity = file->identity();
        facts.name = facts.id = level->name();
        facts.origin = "file";
        const std::size_t at = text.find("\n  symbols ") + 11;
        facts.symbols = text.substr(at, text.find('\n', at) - at);
        facts.build = {diag::BuildSwitch{"offline", true}};
        facts.file = path.string();
        const std::string dump = diag::write_dump(diag::DumpMap{}, diag::view(d), diag::mesh(d), syms,
                                                  diag::DumpContext{{}, {}, facts, findings, index}, diag::DumpOptions{});
        EXPECT_TRUE(without_timings(text).ends_with(without_timings(dump))) << "the map dump is not the report's end";

        // Each picture written decodes to the size its statistics line printed.
        static const std::regex kStats(R"(\n  (?:lightmap l0|.* albedo) (\d+)x(\d+) [A-Za-z0-9]+: [^\n]*\n  wrote ([^\n]+))");
        int pictures = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), kStats), end; it != end; ++it) {
            const auto [w, h] = decoded_size((*it)[3].str());
            EXPECT_EQ(std::to_string(w), (*it)[1].str()) << (*it)[3].str();
            EXPECT_EQ(std::to_string(h), (*it)[2].str()) << (*it)[3].str();
            ++pictures;
        }
        EXPECT_EQ(pictures, int(!level->lightmaps.empty()) + int(!level->geometry.materials.empty())) << [&] {
            std::string said;  // the export lines
            for (std::size_t pos = 0, end; pos < text.size(); pos = end + 1) {
                end = std::min(text.find('\n', pos), text.size());
                const std::string line = text.substr(pos, end - pos);
                if (line.starts_with("  lightmap ") || line.starts_with("  wrote ") || line.find(" albedo ") != std::string::npos)
                    said += line + "\n";
            }
            return said;
        }();
    }
}

TEST(ProbeLevels, OneThreadPrintsWhatEightDo) {
    const std::vector<fs::path> levels = platform::testutil::baked_test_levels();
    if (levels.empty()) ZEMT_NEEDS_INSTALL("ZEMT_TEST_LEVELS is not set or holds no levels");
    ProbeOptions o = default_probe_settings();
    o.problems = true;
    for (std::size_t i = 0; i < levels.size(); i += 8) {
        std::string one, many;
        platform::pool::with_threads(8, [&] { many = probe_text(levels[i], o); });
        platform::pool::with_threads(1, [&] { one = probe_text(levels[i], o); });
        EXPECT_EQ(without_timings(one), without_timings(many)) << levels[i];
    }
}

}  // namespace
}  // namespace zemt::bake
