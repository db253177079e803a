// share_images over small levels written here: what is shared, the parts and
// the manifest, levels that load from their output folder with their
// source's images, the refusals before anything is written, dry runs, part
// numbers, letting go of old stores only at the end, and a run stopped half
// way leaving every level loading.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt-bake/share/share.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

// Images: c common to all three levels, ab named by a and b, and one of each level's own.
struct Three {
    Image c = share_image(1), ab = share_image(2), a = share_image(3), b = share_image(4), x = share_image(5);
    Level la() const { return level_of({a, c, ab}); }
    Level lb() const { return level_of({ab, b, c}); }
    Level lc() const { return level_of({c, x}); }
};

struct ShareCase {
    TempDir dir;
    Three img;
    NoVuskDirs no_env;
    fs::path src() const { return dir.path() / "src"; }
    fs::path out() const { return dir.path() / "out"; }
    std::vector<fs::path> paths() const { return {src() / "a.zemt", src() / "b.zemt", src() / "c.zemt"}; }
    void write(Form fa = Form::Keyed, Form fb = Form::Keyed, Form fc = Form::Keyed) {
        write_level_as(src() / "a.zemt", img.la(), fa);
        write_level_as(src() / "b.zemt", img.lb(), fb);
        write_level_as(src() / "c.zemt", img.lc(), fc);
    }
    ShareOptions options() const {
        ShareOptions o;
        o.shared_store = out() / "shared.vusk";
        o.out_dir = out();
        return o;
    }
};


TEST(ShareRun, SharesWhatMinMapsLevelsNameAndEveryLevelLoadsItsImages) {
    for (std::uint64_t min_maps : {2u, 3u}) {
        ShareCase r;
        r.write();
        ShareOptions o = r.options();
        o.min_maps = min_maps;
        ShareLog log;
        auto rep = share_images(r.paths(), o);
        ASSERT_TRUE(rep) << error_text(rep);

        // c is named by three levels, ab by two.
        const std::uint64_t shared_count = min_maps == 2 ? 2 : 1;
        EXPECT_EQ(rep->shared.blobs, shared_count);
        EXPECT_EQ(rep->shared.raw, shared_count * 64);
        EXPECT_EQ(rep->shared.carried, 0u);
        EXPECT_TRUE(rep->shared.rewritten);
        ASSERT_EQ(rep->levels.size(), 3u);
        const LevelShareRow& a = rep->levels[0];
        EXPECT_EQ(a.name, "a");
        EXPECT_EQ(a.images, 3u);
        EXPECT_EQ(a.raw, 3 * 64u);
        EXPECT_EQ(a.shared, shared_count);
        EXPECT_EQ(a.embedded, 3 - shared_count);
        EXPECT_EQ(a.embedded_raw, (3 - shared_count) * 64);
        EXPECT_EQ(a.shared_runs, 1u);
        EXPECT_TRUE(a.rewritten);
        EXPECT_FALSE(a.renamed);
        EXPECT_EQ(a.out, (r.out() / "a.zemt").string());
        EXPECT_EQ(a.source, (r.src() / "a.zemt").string());
        EXPECT_EQ(rep->levels[2].shared, 1u);

        // One part holding exactly the shared set: its content id is the set's id.
        ASSERT_TRUE(fs::exists(r.out() / "shared.001.vusk"));
        EXPECT_FALSE(fs::exists(r.out() / "shared.002.vusk"));
        auto part = vusk::open_store_file(r.out() / "shared.001.vusk");
        ASSERT_TRUE(part) << error_text(part);
        EXPECT_TRUE(verify_store_blobs(**part));
        EXPECT_EQ(fmt::format("{:016x}", (*part)->header().content_id), rep->shared.id);
        EXPECT_EQ(rep->shared.bytes, fs::file_size(r.out() / "shared.001.vusk"));
        auto manifest = vusk::read_manifest(r.out());
        ASSERT_TRUE(manifest && *manifest);
        ASSERT_EQ((*manifest)->parts.size(), 1u);
        EXPECT_EQ((*manifest)->parts[0].name, "shared.001.vusk");
        EXPECT_EQ((*manifest)->parts[0].bytes, rep->shared.bytes);
        EXPECT_TRUE(log.has(fmt::format("{}: {} blobs, {} B", (r.out() / "shared.001.vusk").string(),
                                        shared_count, rep->shared.bytes)));
        EXPECT_TRUE(log.has(fmt::format("a: 3 images, {} inside, {} shared in 1 runs", 3 - shared_count,
                                        shared_count)));

        const std::vector<Level> sources = {r.img.la(), r.img.lb(), r.img.lc()};
        for (std::size_t i = 0; i < 3; ++i) {
            const fs::path out = r.out() / r.paths()[i].filename();
            LevelFile f = open_ok(out);
            EXPECT_EQ(fmt::format("{:016x}", f.identity()), rep->levels[i].identity);
            auto assets = asset_entries(f);
            ASSERT_TRUE(assets);
            EXPECT_EQ(assets->size(), rep->levels[i].embedded);
            EXPECT_EQ(loaded_textures(out), sources[i].textures) << out;
        }
        // The sources are untouched.
        EXPECT_EQ(loaded_textures(r.src() / "a.zemt"), sources[0].textures);
    }
}

TEST(ShareRun, FatInlineThinAndPackedLevels) {
    ShareCase r;
    r.write(Form::Inline, Form::Keyed, Form::Thin);
    // c's blobs in a store beside it; b carries a "zemt.packs" section.
    write_store_of(r.src() / "shared.vusk", {r.img.c, r.img.x});
    add_packs_section(r.src() / "b.zemt");
    ShareOptions o = r.options();
    o.fat = {"b"};
    ShareLog log;
    auto rep = share_images(r.paths(), o);
    ASSERT_TRUE(rep) << error_text(rep);

    const LevelShareRow& a = rep->levels[0];
    EXPECT_TRUE(a.renamed);
    EXPECT_NE(a.identity, a.source_identity);
    EXPECT_TRUE(log.has("a: 3 images, 1 inside, 2 shared in 1 runs, renamed"));
    // The fat level keeps everything and still makes ab and c shared.
    const LevelShareRow& b = rep->levels[1];
    EXPECT_TRUE(b.fat);
    EXPECT_EQ(b.embedded, 3u);
    EXPECT_EQ(b.shared, 0u);
    EXPECT_EQ(b.shared_runs, 0u);
    EXPECT_EQ(rep->shared.blobs, 2u);
    EXPECT_EQ(rep->levels[2].embedded, 1u);  // x, from the store beside c

    const std::vector<Level> sources = {r.img.la(), r.img.lb(), r.img.lc()};
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path out = r.out() / r.paths()[i].filename();
        EXPECT_EQ(loaded_textures(out), sources[i].textures) << out;
        LevelFile f = open_ok(out);
        EXPECT_EQ(f.find("zemt.packs"), nullptr);
        EXPECT_EQ(fmt::format("{:016x}", f.identity()), rep->levels[i].identity);
    }
    // The fat level loads alone.
    const fs::path alone = r.dir.path() / "alone";
    fs::create_directories(alone);
    fs::copy_file(r.out() / "b.zemt", alone / "b.zemt");
    EXPECT_EQ(loaded_textures(alone / "b.zemt"), sources[1].textures);
}

TEST(ShareRun, RefusalsBeforeAnythingIsWritten) {
    ShareCase r;
    r.write();
    const std::vector<fs::path> p = r.paths();
    // A level whose image blob is nowhere.
    write_level_as(r.src() / "lost" / "d.zemt", level_of({share_image(40, 8, 8), r.img.c}), Form::Thin);
    // Two levels called a.
    write_level_as(r.src() / "other" / "a.zemt", r.img.la(), Form::Keyed);
    // A key named at two sizes: c's key with another size, in a thin level.
    {
        write_level_as(r.src() / "two" / "e.zemt", level_of({r.img.c}), Form::Thin);
        LevelFile f = open_ok(r.src() / "two" / "e.zemt");
        KeyedImage k{4, 4, ImageEncoding::Rgba8, ColorSpace::Srgb, 1, 1, BlobRef{key_of(r.img.c), 65}};
        RewriteEdits edits;
        edits.replacements.push_back(
            {codecs::encode_textures_section(std::vector<KeyedImage>{k}), "textures", 1, true, false});
        ASSERT_TRUE(rewrite_level(f, r.src() / "two" / "f.zemt", edits));
    }
    struct Case {
        std::vector<fs::path> levels;
        std::uint64_t min_maps;
        std::vector<std::string> fat;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, 2, {}, "share needs the levels to share images between"},
        {p, 1, {}, "--min-maps must be at least 2: an image one level names is not shared"},
        {p, 0, {}, "--min-maps must be at least 2: an image one level names is not shared"},
        {{p[0], r.src() / "other" / "a.zemt"}, 2, {}, "two levels given are called a"},
        {p, 2, {"c", "zz", "yy"}, "--fat zz names no level given"},
        {{p[0], r.src() / "two" / "f.zemt"}, 2, {},
         fmt::format("blob {} is named at 64 B and at 65 B", key_of(r.img.c))},
        {{p[0], p[1], r.src() / "lost" / "d.zemt"}, 2, {},
         "images that no level carries and no blob file at hand holds, so nothing was written:\n"
         "  d: 1 images (256 B)"},
    };
    for (bool dry : {false, true})
        for (const Case& c : cases) {
            const auto before = tree_listing(r.dir.path());
            ShareOptions o = r.options();
            o.min_maps = c.min_maps;
            o.fat = c.fat;
            o.dry_run = dry;
            EXPECT_EQ(error_text(share_images(c.levels, o)), c.error);
            EXPECT_EQ(tree_listing(r.dir.path()), before) << c.error;
        }
}

TEST(ShareRun, MissingLinesAreSummedPerLabelAndSortedByBytes) {
    ShareCase r;
    // d misses two images of 256 B, e one of 64 B, and a blob of the old
    // shared store that no level names is not there either: a run with no
    // store at all names only the levels.
    write_level_as(r.src() / "d.zemt", level_of({share_image(40, 8, 8), share_image(41, 8, 8)}), Form::Thin);
    write_level_as(r.src() / "e" / "e.zemt", level_of({share_image(42)}), Form::Thin);
    ShareOptions o = r.options();
    EXPECT_EQ(error_text(share_images({r.src() / "d.zemt", r.src() / "e" / "e.zemt"}, o)),
              "images that no level carries and no blob file at hand holds, so nothing was written:\n"
              "  e: 1 images (64 B)\n  d: 2 images (512 B)");
}

TEST(ShareRun, ASecondRunInPlaceRewritesNothing) {
    ShareCase r;
    r.write(Form::Inline, Form::Keyed, Form::Keyed);
    ShareOptions o;
    o.shared_store = r.src() / "shared.vusk";
    auto first = share_images(r.paths(), o);
    ASSERT_TRUE(first) << error_text(first);
    EXPECT_TRUE(first->levels[0].rewritten);
    auto manifest1 = vusk::read_manifest(r.src());
    ASSERT_TRUE(manifest1 && *manifest1);

    const auto mtime = fs::last_write_time(r.src() / "a.zemt");
    auto second = share_images(r.paths(), o);
    ASSERT_TRUE(second) << error_text(second);
    EXPECT_FALSE(second->shared.rewritten);
    for (const auto& l : second->levels) {
        EXPECT_FALSE(l.rewritten) << l.name;
        EXPECT_FALSE(l.renamed) << l.name;
    }
    EXPECT_EQ(fs::last_write_time(r.src() / "a.zemt"), mtime);
    auto manifest2 = vusk::read_manifest(r.src());
    ASSERT_TRUE(manifest2 && *manifest2);
    EXPECT_EQ(**manifest2, **manifest1);
    EXPECT_EQ(second->shared.id, first->shared.id);
    EXPECT_EQ(second->shared.bytes, first->shared.bytes);
    EXPECT_EQ(loaded_textures(r.src() / "a.zemt"), r.img.la().textures);
}

TEST(ShareRun, AnOldSharedVuskIsCarriedIntoPartOneAndLetGoAtTheEnd) {
    ShareCase r;
    r.write(Form::Thin, Form::Thin, Form::Keyed);
    // The old store beside the outputs holds a and b's images, and one blob
    // that only a level outside the run names.
    const Image outside = share_image(77);
    fs::create_directories(r.out());
    write_store_of(r.out() / "shared.vusk", {r.img.a, r.img.b, r.img.c, r.img.ab, outside});
    write_level_as(r.out() / "outside.zemt", level_of({outside}), Form::Thin);
    // a and b find their blobs through ZEMT_VUSK_DIRS while they are read.
    blobstest::EnvGuard env(kVuskDirsVariable, r.out().string());
    ShareLog log;
    auto rep = share_images({r.src() / "a.zemt", r.src() / "b.zemt"}, r.options());
    ASSERT_TRUE(rep) << error_text(rep);
    EXPECT_EQ(rep->shared.carried, 3u);  // a, b and outside (c and ab are named by both)
    EXPECT_EQ(rep->shared.blobs, 5u);
    EXPECT_FALSE(fs::exists(r.out() / "shared.vusk"));
    ASSERT_TRUE(fs::exists(r.out() / "shared.001.vusk"));
    const std::string let_go = (r.out() / "shared.vusk").string() + ": let go";
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), let_go);  // after every level
    EXPECT_EQ(loaded_textures(r.out() / "outside.zemt"), level_of({outside}).textures);
    EXPECT_EQ(loaded_textures(r.out() / "a.zemt"), r.img.la().textures);
}

TEST(ShareRun, ContentTextsOfTheManifest) {
    ShareCase r;
    r.write();
    fs::create_directories(r.out());
    const auto part = write_store_of(r.out() / "shared.001.vusk", {r.img.c});
    struct Case {
        std::string content;
        bool ok;
    };
    const std::string id = fmt::format("{:016x}", part.content_id);
    std::string upper = id;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const Case& c : std::vector<Case>{{id, true}, {"+" + upper, true}, {"0" + id.substr(1), false}}) {
        vusk::Manifest m;
        m.parts.push_back(vusk::make_manifest_part("shared.001.vusk", part.bytes, 1, part.content_id));
        m.parts[0].content = c.content;
        ASSERT_TRUE(vusk::write_manifest(m, r.out()));
        ShareOptions o = r.options();
        o.dry_run = true;
        auto rep = share_images(r.paths(), o);
        if (c.ok) {
            EXPECT_TRUE(rep) << c.content << ": " << error_text(rep);
        } else {
            EXPECT_EQ(error_text(rep),
                      fmt::format("{} holds {}, where shared.json says {}; the repository is not what its manifest "
                                  "describes",
                                  (r.out() / "shared.001.vusk").string(), id, c.content));
        }
    }
    // "+00AB" matches a file whose id is 0xab: the reading, not the file, is what is tested here.
    vusk::Manifest m;
    m.parts.push_back(vusk::make_manifest_part("shared.001.vusk", part.bytes, 1, 0xab));
    m.parts[0].content = "+00AB";
    ASSERT_TRUE(vusk::write_manifest(m, r.out()));
    ShareOptions o = r.options();
    o.dry_run = true;
    EXPECT_EQ(error_text(share_images(r.paths(), o)),
              fmt::format("{} holds {}, where shared.json says +00AB; the repository is not what its manifest "
                          "describes",
                          (r.out() / "shared.001.vusk").string(), id));
}

TEST(ShareRun, ADryRunWritesNothingAndReportsTheKeptParts) {
    ShareCase r;
    r.write(Form::Inline, Form::Keyed, Form::Keyed);
    fs::create_directories(r.out());
    const auto p1 = write_store_of(r.out() / "shared.001.vusk", {r.img.c});
    write_manifest_of(r.out(), {p1});
    ShareOptions o = r.options();
    o.dry_run = true;
    const auto before = tree_listing(r.dir.path());
    ShareLog log;
    auto rep = share_images(r.paths(), o);
    ASSERT_TRUE(rep) << error_text(rep);
    EXPECT_EQ(tree_listing(r.dir.path()), before);
    EXPECT_FALSE(rep->shared.rewritten);
    EXPECT_EQ(rep->shared.bytes, p1.bytes);
    EXPECT_EQ(rep->shared.blobs, 2u);
    for (const auto& l : rep->levels) EXPECT_FALSE(l.rewritten);
    EXPECT_TRUE(rep->levels[0].renamed);
    EXPECT_TRUE(log.has("a: 3 images, 1 inside, 2 shared in 1 runs, renamed"));
}

TEST(ShareRun, PartNumbers) {
    struct Case {
        std::vector<std::uint32_t> listed;  // parts of the manifest, each holding c
        bool repack;
        std::vector<std::string> after;  // part files after the run
        std::size_t let_go;
    };
    const std::vector<Case> cases = {
        {{}, false, {"shared.001.vusk"}, 0},
        {{1, 3}, false, {"shared.001.vusk", "shared.003.vusk", "shared.004.vusk"}, 0},
        {{1, 2, 3}, true, {"shared.004.vusk"}, 3},
        {{999}, false, {"shared.1000.vusk", "shared.999.vusk"}, 0},
    };
    for (const Case& c : cases) {
        ShareCase r;
        r.write();
        fs::create_directories(r.out());
        std::vector<vusk::StoreWritten> parts;
        for (std::uint32_t n : c.listed)
            parts.push_back(write_store_of(r.out() / vusk::part_file_name(n), {r.img.c}));
        if (!parts.empty()) write_manifest_of(r.out(), parts);
        ShareOptions o = r.options();
        o.repack = c.repack;
        ShareLog log;
        auto rep = share_images(r.paths(), o);
        ASSERT_TRUE(rep) << error_text(rep);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(r.out()))
            if (e.path().extension() == ".vusk") files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.after);
        std::size_t let_go = 0;
        for (const auto& l : log.lines())
            if (l.ends_with(": let go")) ++let_go;
        EXPECT_EQ(let_go, c.let_go);
        auto m = vusk::read_manifest(r.out());
        ASSERT_TRUE(m && *m);
        std::vector<std::string> listed;
        for (const auto& p : (*m)->parts) listed.push_back(p.name);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.after);
        EXPECT_EQ(rep->shared.rewritten, true);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(loaded_textures(r.out() / r.paths()[i].filename()),
                      (std::vector<Level>{r.img.la(), r.img.lb(), r.img.lc()})[i].textures);
    }

    // part_bytes 0: a part per blob.
    ShareCase r;
    r.write();
    ShareOptions o = r.options();
    o.part_bytes = 0;
    auto rep = share_images(r.paths(), o);
    ASSERT_TRUE(rep) << error_text(rep);
    EXPECT_TRUE(fs::exists(r.out() / "shared.002.vusk"));
    EXPECT_FALSE(fs::exists(r.out() / "shared.003.vusk"));
    EXPECT_EQ(rep->levels[0].shared_runs, 2u);  // one run in each part
}

TEST(ShareRun, AStopWhileTheSecondLevelIsRewrittenLeavesTheRestLoading) {
    ShareCase r;
    // The child is made before this process starts its pool: it waits for
    // the levels, then runs the share and stops inside it.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 1) std::_Exit(2);
        ShareOptions o;
        o.shared_store = r.src() / "shared.vusk";
        o.prune = true;
        o.min_maps = 3;
        detail::set_share_level_hook([](std::size_t i) {
            if (i == 1) std::_Exit(7);
        });
        (void)share_images(r.paths(), o);
        std::_Exit(0);
    }
    ::close(go[0]);
    r.write(Form::Thin, Form::Thin, Form::Thin);
    // The old store: every image, and one that no level names any more.
    write_store_of(r.src() / "shared.vusk", {r.img.a, r.img.b, r.img.c, r.img.ab, r.img.x, share_image(60)});
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7);

    // Level a was rewritten (only c shared, the rest inside); b and c still
    // read the old store, which is still there.
    EXPECT_TRUE(fs::exists(r.src() / "shared.vusk"));
    EXPECT_TRUE(fs::exists(r.src() / "shared.001.vusk"));
    const std::vector<Level> sources = {r.img.la(), r.img.lb(), r.img.lc()};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded_textures(r.paths()[i]), sources[i].textures) << i;

    // Run again whole: "shared.json" lists the new part only, so the old
    // store is no longer the run's own; it stays where b and c read it from
    // while they are rewritten, and every level loads afterwards.
    ShareOptions o;
    o.shared_store = r.src() / "shared.vusk";
    o.prune = true;
    o.min_maps = 3;
    auto rep = share_images(r.paths(), o);
    ASSERT_TRUE(rep) << error_text(rep);
    EXPECT_TRUE(fs::exists(r.src() / "shared.vusk"));
    EXPECT_EQ(rep->shared.blobs, 1u);
    EXPECT_EQ(rep->shared.carried, 0u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded_textures(r.paths()[i]), sources[i].textures) << i;
}

TEST(ShareRun, APartWriterOutOfRoomLeavesTheOldStoresAndNoTemporaryFile) {
    ShareCase r;
    // Levels of incompressible images that cannot fit 64 KiB.
    const Image big1 = share_image(90, 128, 64), big2 = share_image(91, 128, 64);
    write_level_as(r.src() / "a.zemt", level_of({big1, big2, r.img.a}), Form::Keyed);
    write_level_as(r.src() / "b.zemt", level_of({big1, big2}), Form::Keyed);
    const fs::path small = r.dir.path() / "small";
    jobstest::SmallTmpfs fs_guard(small);
    if (!fs_guard.mounted()) ZEMT_SKIP_HERE("no tmpfs can be mounted here");
    const auto old = write_store_of(small / "shared.001.vusk", {r.img.c});
    write_manifest_of(small, {old});
    const auto before = tree_listing(small);
    ShareOptions o;
    o.shared_store = small / "shared.vusk";
    o.out_dir = r.out();
    auto rep = share_images({r.src() / "a.zemt", r.src() / "b.zemt"}, o);
    ASSERT_FALSE(rep);
    EXPECT_EQ(tree_listing(small), before) << error_text(rep);
}

TEST(ShareRun, OneAndEightThreadsWriteTheSameBytes) {
    auto run_with = [](unsigned threads, const fs::path& root) {
        platform::pool::with_threads(threads, [&] {
            Three img;
            write_level_as(root / "src" / "a.zemt", img.la(), Form::Inline);
            write_level_as(root / "src" / "b.zemt", img.lb(), Form::Keyed);
            write_level_as(root / "src" / "c.zemt", img.lc(), Form::Keyed);
            ShareOptions o;
            o.shared_store = root / "out" / "shared.vusk";
            o.out_dir = root / "out";
            o.part_bytes = 100;
            o.batch_bytes = 70;
            auto rep = share_images({root / "src" / "a.zemt", root / "src" / "b.zemt", root / "src" / "c.zemt"}, o);
            ASSERT_TRUE(rep) << error_text(rep);
        });
    };
    NoVuskDirs no_env;
    TempDir one, eight;
    run_with(1, one.path());
    run_with(8, eight.path());
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(one.path() / "out")) {
        ++files;
        auto a = platform::read_file(e.path(), 1 << 20);
        auto b = platform::read_file(eight.path() / "out" / e.path().filename(), 1 << 20);
        ASSERT_TRUE(a && b) << e.path();
        EXPECT_EQ(*a, *b) << e.path().filename();
    }
    EXPECT_GE(files, 5u);  // three levels, two parts, the manifest
}

TEST(ShareRun, TheReportFileHoldsTheRowsInOrder) {
    ShareCase r;
    r.write();
    ShareOptions o = r.options();
    o.report = r.dir.path() / "report.toml";
    auto rep = share_images(r.paths(), o);
    ASSERT_TRUE(rep) << error_text(rep);
    auto text = platform::read_file(*o.report, 1 << 20);
    ASSERT_TRUE(text);
    const std::string s(reinterpret_cast<const char*>(text->data()), text->size());
    EXPECT_EQ(s, format_share_report_toml(*rep));
    const LevelShareRow& a = rep->levels[0];
    const std::string a_rows = fmt::format(
        "[[levels]]\nsource = \"{}\"\nout = \"{}\"\nname = \"a\"\nsource_identity = \"{}\"\nidentity = \"{}\"\n"
        "renamed = false\nfat = false\nimages = 3\nraw = 192\nembedded = 1\nembedded_raw = 64\nshared = 2\n"
        "shared_runs = 1\nrewritten = true\n",
        a.source, a.out, a.source_identity, a.identity);
    EXPECT_NE(s.find(a_rows), std::string::npos) << s;
    EXPECT_TRUE(s.starts_with(fmt::format("[shared]\npath = \"{}\"\nid = \"{}\"\nblobs = 2\nbytes = {}\nraw = 128\n"
                                          "carried = 0\nrewritten = true\n",
                                          rep->shared.path, rep->shared.id, rep->shared.bytes)))
        << s;

    o.report = r.dir.path() / "no-such-folder" / "report.toml";
    auto failed = share_images(r.paths(), o);
    EXPECT_TRUE(error_text(failed).starts_with("write " + o.report->string() + ": ")) << error_text(failed);
}

}  // namespace
}  // namespace zemt::bake
