// make_bundle over small levels written here, in each mode: the checks in
// order, dry runs, the working folder, the index, and the fat and thin
// writers.

#include <gtest/gtest.h>

#include "zemt-bake/bundle/bundle.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

struct BundleCase {
    TempDir dir;
    NoVuskDirs no_env;
    Image c = share_image(1), ab = share_image(2), a = share_image(3), b = share_image(4);
    fs::path src() const { return dir.path() / "src"; }
    fs::path out() const { return dir.path() / "deploy" / "maps"; }
    std::vector<fs::path> levels() const { return {src() / "a.zemt", src() / "b.zemt"}; }
    Level la() const { return level_of({a, c, ab}); }
    Level lb() const { return level_of({ab, b, c}); }
    BundleCase() {
        write_level_as(src() / "a.zemt", la(), Form::Keyed);
        write_level_as(src() / "b.zemt", lb(), Form::Keyed);
    }
    proto::BundleOptions options(proto::BundleMode mode, bool dry = false) const {
        proto::BundleOptions o;
        o.mode = mode;
        o.out = out();
        o.dry_run = dry;
        return o;
    }
};

constexpr std::int64_t kClock = 951'782'400;
std::int64_t fixed_clock() { return kClock; }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BundleMake, ChecksInOrderTouchNothing) {
    BundleCase k;
    write_level_as(k.src() / "x" / "a.zemt", k.la(), Form::Keyed);
    const fs::path full = k.dir.path() / "full";
    fs::create_directories(full);
    blobstest::write_bytes(full / "f", leveltest::pattern(3, 1));
    struct Case {
        std::vector<fs::path> levels;
        proto::BundleMode mode;
        fs::path out;
        std::string error;
    };
    using M = proto::BundleMode;
    const std::vector<Case> cases = {
        {{}, M::Shared, "", "a bundle needs at least one level"},
        {{k.src() / "a.zemt"}, M::Shared, "", "a bundle needs a folder to go in"},
        {{k.src() / "a.zemt"}, M::Shared, full, "sharing images needs two levels or more"},
        {k.levels(), M::Fat, full, full.string() + " is not empty; choose a new folder"},
        {{k.src() / "a.zemt", k.src() / "x" / "a.zemt"}, M::Fat, k.out(), "two levels given are called a"},
        {{k.src() / "a.zemt", k.src() / "x" / "a.zemt"}, M::Thin, k.out(), "two levels given are called a"},
        {{k.src() / "a.zemt", k.src() / "x" / "a.zemt"}, M::Shared, k.out(), "two levels given are called a"},
    };
    for (bool dry : {true, false})
        for (const Case& c : cases) {
            const auto before = tree_listing(k.dir.path());
            proto::BundleOptions o;
            o.mode = c.mode;
            o.out = c.out;
            o.dry_run = dry;
            EXPECT_EQ(error_text(make_bundle(c.levels, o, fixed_clock)), c.error) << dry;
            EXPECT_EQ(tree_listing(k.dir.path()), before) << c.error;
        }
}

TEST(BundleMake, DryRunsMakeNoFolder) {
    for (auto mode : {proto::BundleMode::Shared, proto::BundleMode::Fat, proto::BundleMode::Thin}) {
        BundleCase k;
        const auto before = tree_listing(k.dir.path());
        auto r = make_bundle(k.levels(), k.options(mode, true), fixed_clock);
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(tree_listing(k.dir.path()), before);
        EXPECT_TRUE(r->dry_run);
        EXPECT_TRUE(r->files.empty());
        EXPECT_EQ(r->bytes, 0u);
        EXPECT_EQ(r->out, k.out().string());
        EXPECT_EQ(r->share.has_value(), mode == proto::BundleMode::Shared);
        if (r->share) {
            EXPECT_EQ(r->share->shared.blobs, 2u);
        }
        EXPECT_TRUE(r->embed.empty());
        EXPECT_TRUE(r->strip.empty());
    }
}

TEST(BundleMake, ASharedBundleLoadsFromItsFolderAlone) {
    BundleCase k;
    auto r = make_bundle(k.levels(), k.options(proto::BundleMode::Shared), fixed_clock);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_FALSE(fs::exists(bundle_working_folder(k.out())));
    EXPECT_EQ(names_in(k.out()), (std::vector<std::string>{"a.zemt", "b.zemt", "index.json", "shared.001.vusk",
                                                           "shared.json"}));
    ASSERT_TRUE(r->share);
    EXPECT_EQ(r->share->levels.size(), 2u);
    // The rows name the levels where they were written: the working folder.
    EXPECT_EQ(r->share->levels[0].out, (bundle_working_folder(k.out()) / "a.zemt").string());
    ASSERT_EQ(r->files.size(), 4u);
    std::uint64_t sum = 0;
    for (const auto& f : r->files) {
        sum += f.bytes;
        EXPECT_EQ(f.bytes, fs::file_size(k.out() / f.name));
    }
    EXPECT_EQ(r->bytes, sum);
    auto index = platform::read_file(k.out() / "index.json", 1 << 20);
    ASSERT_TRUE(index);
    BundleIndex expect{1, bundle_updated_text(kClock), r->files};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(index->data()), index->size()), format_bundle_index(expect));
    EXPECT_EQ(loaded_textures(k.out() / "a.zemt"), k.la().textures);
    EXPECT_EQ(loaded_textures(k.out() / "b.zemt"), k.lb().textures);
}

TEST(BundleMake, FatAndThinBundles) {
    {
        BundleCase k;
        auto r = make_bundle(k.levels(), k.options(proto::BundleMode::Fat), fixed_clock);
        ASSERT_TRUE(r) << error_text(r);
        ASSERT_EQ(r->embed.size(), 2u);
        EXPECT_EQ(r->embed[0].embedded, 3u);
        EXPECT_EQ(r->embed[0].out, (bundle_working_folder(k.out()) / "a.zemt").string());
        EXPECT_EQ(names_in(k.out()), (std::vector<std::string>{"a.zemt", "b.zemt", "index.json"}));
        // Byte for byte what the fat writer alone writes, and the index's
        // etags the MD5s of the files as they are read back.
        const fs::path plain = k.dir.path() / "plain";
        ASSERT_TRUE(write_fat_levels(k.levels(), FatLevelOptions{{}, {}, std::nullopt, plain}));
        ASSERT_EQ(r->files.size(), 2u);
        for (const BundleObject& o : r->files) {
            auto bytes = platform::read_file(k.out() / o.name, 1 << 24);
            auto alone_bytes = platform::read_file(plain / o.name, 1 << 24);
            ASSERT_TRUE(bytes && alone_bytes) << o.name;
            EXPECT_EQ(*bytes, *alone_bytes) << o.name;
            Md5 md5;
            md5.update(*bytes);
            EXPECT_EQ(o.etag, Md5::hex(md5.digest())) << o.name;
        }
        const fs::path alone = k.dir.path() / "alone";
        fs::create_directories(alone);
        fs::copy_file(k.out() / "b.zemt", alone / "b.zemt");
        EXPECT_EQ(loaded_textures(alone / "b.zemt"), k.lb().textures);
    }
    {
        BundleCase k;
        // One level is enough for a thin bundle.
        auto r = make_bundle({k.src() / "a.zemt"}, k.options(proto::BundleMode::Thin), fixed_clock);
        ASSERT_TRUE(r) << error_text(r);
        ASSERT_EQ(r->strip.size(), 1u);
        LevelFile f = open_ok(k.out() / "a.zemt");
        EXPECT_EQ(r->strip[0].second, fmt::format("{:016x}", f.identity()));
        EXPECT_EQ(f.find("zemt.assets"), nullptr);
        auto missing = blobs_not_at_hand(f, *blobs_needed(f));
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->size(), 3u);
    }
}

TEST(BundleMake, TheWorkingFolder) {
    EXPECT_EQ(bundle_working_folder("/deploy/maps"), fs::path("/deploy/maps.partial"));
    EXPECT_EQ(bundle_working_folder("/deploy/maps/"), fs::path("/deploy/maps.partial"));
    EXPECT_EQ(bundle_working_folder("maps"), fs::path("maps.partial"));
    EXPECT_EQ(bundle_working_folder("/"), fs::path("/.partial"));
    EXPECT_EQ(bundle_working_folder("a/.."), fs::path("a/../.partial"));

    // A stale working folder is emptied first; an existing empty out is replaced.
    BundleCase k;
    const fs::path w = bundle_working_folder(k.out());
    fs::create_directories(w / "deep");
    blobstest::write_bytes(w / "stale.zemt", leveltest::pattern(10, 2));
    fs::create_directories(k.out());
    auto r = make_bundle(k.levels(), k.options(proto::BundleMode::Fat), fixed_clock);
    ASSERT_TRUE(r) << error_text(r);
    EXPECT_EQ(names_in(k.out()), (std::vector<std::string>{"a.zemt", "b.zemt", "index.json"}));
    EXPECT_FALSE(fs::exists(w));
}

TEST(BundleMake, AnOutThatIsAFileLeavesTheBundleInTheWorkingFolder) {
    BundleCase k;
    fs::create_directories(k.out().parent_path());
    blobstest::write_bytes(k.out(), leveltest::pattern(5, 3));
    auto r = make_bundle(k.levels(), k.options(proto::BundleMode::Thin), fixed_clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_text(r), "replace " + k.out().string() + ": Not a directory");
    EXPECT_EQ(names_in(bundle_working_folder(k.out())), (std::vector<std::string>{"a.zemt", "b.zemt", "index.json"}));
}

TEST(BundleMake, AWriterFailingHalfwayLeavesNeitherFolder) {
    BundleCase k;
    // b carries its images inline: a thin bundle refuses it after a is written.
    write_level_as(k.src() / "b.zemt", k.lb(), Form::Inline);
    auto r = make_bundle(k.levels(), k.options(proto::BundleMode::Thin), fixed_clock);
    EXPECT_EQ(error_text(r), (k.src() / "b.zemt").string() +
                                 ": the level carries its textures inline: key it with `zemt embed` first");
    EXPECT_FALSE(fs::exists(k.out()));
    EXPECT_FALSE(fs::exists(bundle_working_folder(k.out())));
}

TEST(BundleWriters, OneOutFileAndLevelsWrittenOverThemselves) {
    BundleCase k;
    EXPECT_EQ(error_text(write_fat_levels(k.levels(), FatLevelOptions{{}, {}, k.dir.path() / "one.zemt", {}})),
              "--out names one file; give --out-dir for several levels");
    EXPECT_EQ(error_text(write_thin_levels(k.levels(), k.dir.path() / "one.zemt", std::nullopt)),
              "--out names one file; give --out-dir for several levels");

    // A thin level beside a "shared.vusk" comes out fat; a store of shared
    // folders keeps its blobs out of the level.
    write_level_as(k.src() / "t" / "a.zemt", k.la(), Form::Thin);
    write_store_of(k.src() / "t" / "shared.vusk", {k.a, k.c, k.ab});
    write_store_of(k.dir.path() / "common" / "c.vusk", {k.c});
    auto fat = write_fat_levels({k.src() / "t" / "a.zemt"},
                                FatLevelOptions{{}, {k.dir.path() / "common"}, std::nullopt, k.dir.path() / "fat"});
    ASSERT_TRUE(fat) << error_text(fat);
    ASSERT_EQ(fat->size(), 1u);
    EXPECT_EQ((*fat)[0].embedded, 2u);
    EXPECT_EQ((*fat)[0].source_identity, (*fat)[0].identity);

    // Written over itself: the same identity, the level still loads.
    auto self = write_thin_levels({k.src() / "a.zemt"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(self) << error_text(self);
    EXPECT_EQ((*self)[0].first, k.src() / "a.zemt");
    EXPECT_EQ(open_ok(k.src() / "a.zemt").find("zemt.assets"), nullptr);
}

}  // namespace
}  // namespace zemt::bake
