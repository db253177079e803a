// The writer refuses what the reader refuses: every limit a section decoder
// or the cross-reference checks hold a stored value to is tested on the way
// in, with the reader's own message, and a level the writer accepts opens
// and verifies (the plain writer tests the decoders' limits, the verified
// one, which bakes publish through, the cross references too).

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt/checks.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt {
namespace {

using leveltest::error_text;
using leveltest::full_level;
using platform::testutil::TempDir;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What opening the file and verifying it says: "<ok>" or the first error.
std::string open_and_verify(const std::filesystem::path& path) {
    auto file = LevelFile::open(path);
    if (!file) return file.error().to_string();
    return error_text(load_and_verify_level(*file));
}

// The reader's answer to a level written without the checks.
std::string reader_says(const std::filesystem::path& path, const Level& level) {
    if (auto st = detail::write_level_file_unchecked(path, level); !st) return "unwritten: " + st.error().to_string();
    return open_and_verify(path);
}

struct Case {
    const char* what;
    std::function<void(Level&)> change;
    const char* message;  // "<ok>" when the level stays writable
};

// A texture as the fixture's PNG, with its header changed: PNG bytes are
// not sized by the header, so only the header rules decide.
Image png_with(std::uint32_t w, std::uint32_t h, std::uint8_t mips, std::uint8_t layers) {
    Image i = leveltest::png(9);
    i.width = w;
    i.height = h;
    i.mips = mips;
    i.layers = layers;
    return i;
}

std::string bytes_of(std::size_t n, char c = 'x') { return std::string(n, c); }

TEST(LevelChecks, EveryLimitAtItsEndPassesAndOnePastFailsWithTheReadersMessage) {
    const Case cases[] = {
        // Cameras: names of at most 256 bytes, every number finite.
        {"camera name of 256 bytes", [](Level& l) { l.cameras[0].name = bytes_of(256); }, "<ok>"},
        {"camera name of 257 bytes", [](Level& l) { l.cameras[0].name = bytes_of(257); },
         "`.zemt` cameras section: a camera name of 257 bytes"},
        {"camera fov NaN", [](Level& l) { l.cameras[0].fov_x = kNan; },
         "`.zemt` cameras section: camera \"intro\" has a non-finite value"},
        {"camera z infinite", [](Level& l) { l.cameras[0].pos.z = -kInf; },
         "`.zemt` cameras section: camera \"intro\" has a non-finite value"},
        {"long name before NaN", [](Level& l) {
             l.cameras[0].name = bytes_of(300);
             l.cameras[0].yaw = kNan;
         },
         "`.zemt` cameras section: a camera name of 300 bytes"},
        // Sites: names of at most 64 bytes, finite corners, lo not above hi.
        {"site name of 64 bytes", [](Level& l) { l.sites[0].name = bytes_of(64); }, "<ok>"},
        {"site name of 65 bytes", [](Level& l) { l.sites[0].name = bytes_of(65); },
         "`.zemt` sites section: a site name of 65 bytes"},
        {"site hi.x NaN", [](Level& l) { l.sites[0].hi.x = kNan; },
         "`.zemt` sites section: site \"A\" has a non-finite bound"},
        {"site flat box", [](Level& l) { l.sites[0].hi.y = l.sites[0].lo.y; }, "<ok>"},
        {"site crossed in z", [](Level& l) { l.sites[0].lo.z = 2; },
         "`.zemt` sites section: site \"A\" has its bounds crossed"},
        // Images: sides 1 to 16384, mips 1 to 32, a layer at least.
        {"texture of 16384 a side", [](Level& l) { l.textures[1] = png_with(16384, 16384, 1, 1); }, "<ok>"},
        {"texture 16385 wide", [](Level& l) { l.textures[1] = png_with(16385, 1, 1, 1); },
         "`.zemt` textures section: an image is 16385x1, over the 16384 cap on a side"},
        {"texture 0 high", [](Level& l) { l.textures[1] = png_with(2, 0, 1, 1); },
         "`.zemt` textures section: an image is 2x0"},
        {"texture of 32 mips", [](Level& l) { l.textures[1] = png_with(2, 2, 32, 1); }, "<ok>"},
        {"texture of 33 mips", [](Level& l) { l.textures[1] = png_with(2, 2, 33, 1); },
         "`.zemt` textures section: an image claims 33 mips"},
        {"texture of 0 mips", [](Level& l) { l.textures[1] = png_with(2, 2, 0, 1); },
         "`.zemt` textures section: an image claims 0 mips"},
        {"texture without layers", [](Level& l) { l.textures[1] = png_with(2, 2, 1, 0); },
         "`.zemt` textures section: an image claims no layers"},
        {"sky cube of 40 mips", [](Level& l) { l.skies[0].cube = png_with(2, 2, 40, 6); },
         "`.zemt` skies section: an image claims 40 mips"},
        {"lightmap of 33 mips", [](Level& l) { l.lightmaps[0].color.mips = 33; },
         "`.zemt` lightmaps section: an image claims 33 mips"},
        {"cubemap of 16385 high", [](Level& l) { l.cubemaps[0].height = 16385; },
         "`.zemt` cubemaps section: an image is 4x16385, over the 16384 cap on a side"},
        {"minimap plan of 33 mips", [](Level& l) { l.minimap->image.mips = 33; },
         "`.zemt` minimap section: an image claims 33 mips"},
        // Minimap overlays: a site named, a PNG mask within the plan.
        {"overlay within the plan", [](Level& l) { l.minimap->overlays.push_back({{0}, leveltest::png(3), 0, 0}); },
         "<ok>"},
        {"overlay naming no site", [](Level& l) { l.minimap->overlays.push_back({{}, leveltest::png(3), 0, 0}); },
         "`.zemt` minimap section: minimap overlay 0 names no site"},
        {"overlay not a PNG", [](Level& l) { l.minimap->overlays.push_back({{0}, leveltest::bc1(3), 0, 0}); },
         "`.zemt` minimap section: minimap overlay 0 is not a PNG"},
        {"overlay one past the plan", [](Level& l) { l.minimap->overlays.push_back({{0}, leveltest::png(3), 1, 0}); },
         "`.zemt` minimap section: minimap overlay 0 runs past the plan"},
        // Variants: at most 32, names of at most 64 bytes.
        {"32 variants", [](Level& l) {
             for (int i = 1; i < 32; ++i) l.variants.variants.push_back(Variant{"v" + std::to_string(i), "", {}, false, {}});
         },
         "<ok>"},
        {"33 variants", [](Level& l) {
             for (int i = 1; i < 33; ++i) l.variants.variants.push_back(Variant{"v" + std::to_string(i), "", {}, false, {}});
         },
         "`.zemt` variants section: a level names 33 variants, over the 32 a mask holds"},
        {"variant name of 65 bytes", [](Level& l) { l.variants.variants[0].name = bytes_of(65); },
         "`.zemt` variants section: a variant name of 65 bytes"},
        {"variant group name of 65 bytes", [](Level& l) { l.variants.groups[0].name = bytes_of(65); },
         "`.zemt` variants section: a variant group name of 65 bytes"},
        // Acoustics: the indices that tie probes, edges and rooms together.
        {"acoustic edge to a missing probe", [](Level& l) { l.acoustics.edges[0].to = 1; },
         "`.zemt` acoustics section: acoustic edge 0 runs to probe 1, of 1"},
        {"acoustic probe past the edges", [](Level& l) { l.acoustics.probes[0].first_edge = 2; },
         "`.zemt` acoustics section: acoustic probe 0 starts past the end of the edge list"},
        // Materials: the mask's height source.
        {"mask height 3", [](Level& l) { l.geometry.materials[0].mask = MaterialMask{.height = 3}; },
         "`.zemt` geometry section: mask height 3"},
        // Cross references, as the verifier names them.
        {"breakable naming a missing site", [](Level& l) { l.sim.breakables[0].site = 1; },
         "breakable 0 wants site 1 of 1"},
        {"probe naming a missing cubemap", [](Level& l) {
             Probe p;
             p.cubemap = 1;
             l.lighting.probes.push_back(p);
         },
         "probe 0 wants cubemap 1 of 1"},
        {"batch drawing past the indices", [](Level& l) { l.geometry.batches[0].index_count = 4; },
         "batch 0 draws indices 0..4 of 3"},
    };
    TempDir dir;
    const auto path = dir.path() / "x.zemt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level = full_level();
        c.change(level);
        std::filesystem::remove(path);
        const std::string written = error_text(write_verified_level_file(path, level));
        EXPECT_EQ(written, c.message);
        if (written == "<ok>") {
            EXPECT_EQ(open_and_verify(path), "<ok>");
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), 0u) << "a refused level is an empty file";
            EXPECT_EQ(reader_says(path, level), written);
        }
    }
}

TEST(LevelChecks, ThePlainWriterLeavesTheCrossReferencesToTheVerifiedOne) {
    TempDir dir;
    const auto path = dir.path() / "x.zemt";
    Level level = full_level();
    level.sim.breakables[0].site = 1;
    EXPECT_EQ(error_text(write_level_file(path, level)), "<ok>");
    EXPECT_EQ(open_and_verify(path), "breakable 0 wants site 1 of 1");
    EXPECT_EQ(error_text(write_verified_level_file(path, level)), "breakable 0 wants site 1 of 1");
    // A section fault comes first, in both, as in the verifier.
    level.sites[0].hi.x = kNan;
    EXPECT_EQ(error_text(write_level_file(path, level)), "`.zemt` sites section: site \"A\" has a non-finite bound");
    EXPECT_EQ(error_text(write_verified_level_file(path, level)),
              "`.zemt` sites section: site \"A\" has a non-finite bound");
}

// The reader refuses a text that is not UTF-8 where its verifier meets it,
// naming the bytes' place in the section's buffer; the writer names the
// record and field instead, under the same section line and with the same
// account of the fault. Equal messages, or that pair.
bool same_refusal(const std::string& writer, const std::string& reader) {
    if (writer == reader) return true;
    const std::size_t at = writer.find(": Utf8 error for string `");
    const std::size_t fault = writer.rfind(": ");
    if (at == std::string::npos) return false;
    const std::string section = writer.substr(0, at);
    return reader.starts_with(section + ": Utf8 error for string in ") &&
           reader.find(writer.substr(fault)) != std::string::npos;
}

TEST(LevelChecks, ATextThatIsNotUtf8IsRefusedUnderItsSectionNamingTheRecord) {
    const Case cases[] = {
        {"site name", [](Level& l) { l.sites[0].name = "A\xFF"; },
         "`.zemt` sites section: Utf8 error for string `name` of site 0: invalid utf-8 sequence of 1 bytes from index 1"},
        {"site team", [](Level& l) { l.sites[0].team = "red\xC3"; },
         "`.zemt` sites section: Utf8 error for string `team` of site 0: incomplete utf-8 byte sequence from index 3"},
        {"camera name, before its NaN", [](Level& l) {
             l.cameras[0].name = "\xE0\x80\x80";
             l.cameras[0].fov_x = kNan;
         },
         "`.zemt` cameras section: Utf8 error for string `name` of camera 0: invalid utf-8 sequence of 1 bytes from "
         "index 0"},
        {"entity value", [](Level& l) { l.entities[0].keys[0].value = "hel\xEDlo"; },
         "`.zemt` entities section: Utf8 error for string `value` of key 0 of entity 0: invalid utf-8 sequence of 1 "
         "bytes from index 3"},
        {"material name", [](Level& l) { l.geometry.materials[0].name = "\x80"; },
         "`.zemt` geometry section: Utf8 error for string `name` of material 0: invalid utf-8 sequence of 1 bytes "
         "from index 0"},
        {"level title", [](Level& l) { l.meta().title = "Yard \xF4\x90"; },
         "`.zemt` meta section: Utf8 error for string `title`: invalid utf-8 sequence of 1 bytes from index 5"},
        {"tag key", [](Level& l) { l.meta().tags[0].key = "m\xF0\x9F\x98"; },
         "`.zemt` meta section: Utf8 error for string `key` of tag 0: incomplete utf-8 byte sequence from index 1"},
        {"level name, in the sim first", [](Level& l) { l.name() = "q3\xFE"; },
         "`.zemt` sim section: Utf8 error for string `name`: invalid utf-8 sequence of 1 bytes from index 2"},
        {"sky name", [](Level& l) { l.skies[0].name = "sp\xC0\xAF" "ce"; },
         "`.zemt` skies section: Utf8 error for string `name` of sky 0: invalid utf-8 sequence of 1 bytes from index 2"},
        {"light style", [](Level& l) { l.lighting.light_styles[0] = "m\xE2\x82m"; },
         "`.zemt` lighting section: Utf8 error for string `light_styles` entry 0: invalid utf-8 sequence of 2 "
         "bytes from index 1"},
        {"prop model name", [](Level& l) { l.props.models[0].name = "cr\xF5te"; },
         "`.zemt` props section: Utf8 error for string `name` of prop model 0: invalid utf-8 sequence of 1 bytes "
         "from index 2"},
        {"variant mode", [](Level& l) { l.variants.variants[0].modes[0] = "\xF1\x80\x80\x41"; },
         "`.zemt` variants section: Utf8 error for string `modes` entry 0 of variant 0: invalid utf-8 sequence of 3 "
         "bytes from index 0"},
        {"every sequence valid", [](Level& l) { l.sites[0].name = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; },
         "<ok>"},
    };
    TempDir dir;
    const auto path = dir.path() / "x.zemt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Level level = full_level();
        c.change(level);
        std::filesystem::remove(path);
        const std::string written = error_text(write_level_file(path, level));
        EXPECT_EQ(written, c.message);
        if (written == "<ok>") {
            EXPECT_EQ(open_and_verify(path), "<ok>");
        } else {
            EXPECT_EQ(error_text(write_verified_level_file(path, level)), written);
            const std::string reader = reader_says(path, level);
            EXPECT_TRUE(same_refusal(written, reader)) << reader;
        }
    }
}

// ---------------------------------------------------------------------------
// Random records: whatever the writer accepts opens and verifies, whatever
// it refuses the reader refuses with the same message.

class Chaos {
public:
    explicit Chaos(std::uint32_t seed) : rng_(seed) {}

    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

    // Mostly ordinary numbers, now and then a NaN, an infinity or -0.
    float number() {
        switch (below(60)) {
        case 0: return kNan;
        case 1: return kInf;
        case 2: return -kInf;
        case 3: return -0.0f;
        default: return std::uniform_real_distribution<float>(-5000, 5000)(rng_);
        }
    }
    Vec3 point() { return {number(), number(), number()}; }

    // A name around the limit, of one- to four-byte characters.
    std::string name(std::size_t limit) {
        static const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\"", "\\"};
        std::string s;
        const std::size_t want = chance(90) ? 1 + below(static_cast<std::uint32_t>(limit / 2)) : limit - 3 + below(8);
        while (s.size() < want) s += pieces[below(6)];
        return s;
    }
    // A byte of 0x80 or above put anywhere in the text (inside a character
    // too): mostly no longer UTF-8.
    void break_text(std::string& s) {
        s.insert(below(static_cast<std::uint32_t>(s.size()) + 1), 1, static_cast<char>(0x80 + below(128)));
    }
    std::uint8_t mips() { return static_cast<std::uint8_t>(chance(80) ? 1 + below(3) : below(60)); }

private:
    std::mt19937 rng_;
};

// `texts` breaks a text now and then, from a sequence of its own: the other
// records come out as they would without it.
Level random_level(Chaos& r, Chaos& texts) {
    Level l = full_level();
    l.cameras.clear();
    for (std::uint32_t i = 0, n = r.below(5); i < n; ++i) {
        BakedCamera c;
        c.name = r.name(kCameraNameCap);
        c.pos = r.point();
        c.yaw = r.number();
        c.pitch = r.number();
        c.roll = r.number();
        c.fov_x = r.number();
        l.cameras.push_back(std::move(c));
    }
    l.sites.clear();
    for (std::uint32_t i = 0, n = 1 + r.below(4); i < n; ++i) {
        Site s;
        s.name = r.name(kSiteNameCap);
        s.lo = r.point();
        s.hi = r.chance(10) ? r.point() : Vec3{s.lo.x + 1, s.lo.y + 1, s.lo.z + 1};
        l.sites.push_back(std::move(s));
    }
    for (Image& t : l.textures)
        if (r.chance(10)) t = png_with(1 + r.below(5) * 4100, 1 + r.below(5) * 4100, r.mips(), 1);
    if (r.chance(20)) l.skies[0].cube = png_with(2, 2, r.mips(), 6);
    if (r.chance(20)) l.lightmaps[0].color.mips = r.mips();
    if (r.chance(20)) l.cubemaps[0].mips = r.mips();
    if (r.chance(30)) {
        for (std::uint32_t i = 0, n = r.below(40); i < n; ++i)
            l.variants.variants.push_back(Variant{r.name(kVariantNameCap), "", {}, false, {}});
    }
    if (r.chance(15)) l.minimap->overlays.push_back({{r.below(5)}, leveltest::png(4), r.below(2), r.below(2)});
    if (r.chance(20)) l.acoustics.edges[0].to = r.below(3);
    if (r.chance(20)) l.sim.breakables[0].site = r.below(6);
    if (r.chance(20)) l.geometry.materials[0].mask = MaterialMask{.height = static_cast<MaskHeight>(r.below(5))};
    if (texts.chance(8)) {
        std::string* text[] = {&l.sites[0].name, &l.entities[0].keys[0].value, &l.geometry.materials[0].name,
                               &l.meta().tags[0].key, &l.name(), &l.lighting.light_styles[0]};
        texts.break_text(*text[texts.below(std::size(text))]);
    }
    return l;
}

TEST(LevelChecks, RandomRecordsEitherFailWithTheReadersMessageOrOpenAndVerify) {
    TempDir dir;
    const auto path = dir.path() / "x.zemt";
    const int rounds = platform::testutil::kSanitizedBuild ? 60 : 300;
    int accepted = 0, refused = 0, not_utf8 = 0;
    Chaos r(70), texts(77);
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const Level level = random_level(r, texts);
        std::filesystem::remove(path);
        const std::string written = error_text(write_verified_level_file(path, level));
        if (written == "<ok>") {
            ++accepted;
            ASSERT_EQ(open_and_verify(path), "<ok>");
        } else {
            ++refused;
            if (written.find("Utf8 error") != std::string::npos) ++not_utf8;
            const std::string reader = reader_says(path, level);
            ASSERT_TRUE(same_refusal(written, reader)) << written << "\n" << reader;
        }
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(accepted, rounds / 20);
    EXPECT_GT(not_utf8, 0);
    EXPECT_GT(refused, rounds / 10);
}

}  // namespace
}  // namespace zemt
