// The bundle index: MD5 against RFC 1321's test strings and `md5sum`, the
// listing's rules (regular files only, "index.json" skipped by its bytes),
// the file's exact layout and the UTC text of the clock.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "zemt-bake/bundle/bundle.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

std::string md5_of(std::string_view s) {
    Md5 m;
    m.update(std::span(reinterpret_cast<const std::byte*>(s.data()), s.size()));
    return Md5::hex(m.digest());
}

// `md5sum`'s digest of a file.
std::string md5sum(const fs::path& p) {
    const std::string cmd = "md5sum '" + p.string() + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return {};
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, 32, f);
    ::pclose(f);
    return std::string(buf, n);
}

void write_text(const fs::path& p, std::string_view s) {
    blobstest::write_bytes(p, std::span(reinterpret_cast<const std::byte*>(s.data()), s.size()));
}

TEST(BundleIndex, Md5OfRfc1321sStrings) {
    struct Case {
        std::string text, digest;
    };
    for (const Case& c : std::vector<Case>{
             {"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"abc", "900150983cd24fb0d6963f7d28e17f72"},
             {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
             {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
             {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
              "57edf4a22be3c955ac49da2e2107b67a"},
         })
        EXPECT_EQ(md5_of(c.text), c.digest) << c.text;
}

TEST(BundleIndex, EtagsOfFilesEqualMd5sums) {
    TempDir dir;
    const std::vector<std::size_t> sizes = {0, 55, 56, 64, 1'048'576, 1'048'577};
    for (std::size_t n : sizes) {
        const Bytes b = leveltest::pattern(n, static_cast<std::uint32_t>(n));
        blobstest::write_bytes(dir.path() / fmt::format("f{:08}", n), b);
    }
    auto index = index_bundle_folder(dir.path(), [] { return std::int64_t{0}; });
    ASSERT_TRUE(index) << error_text(index);
    ASSERT_EQ(index->objects.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const BundleObject& o = index->objects[i];
        EXPECT_EQ(o.name, fmt::format("f{:08}", sizes[i]));
        EXPECT_EQ(o.bytes, sizes[i]);
        EXPECT_EQ(o.etag, md5sum(dir.path() / o.name)) << o.name;
    }
}

// A digest taken earlier stands for its file only while the file's size,
// inode and modification time are as they were; otherwise the file is read.
TEST(BundleIndex, AKnownDigestStandsOnlyForAnUnchangedFile) {
    TempDir dir;
    const fs::path f = dir.path() / "level.zemt";
    blobstest::write_bytes(f, leveltest::pattern(5000, 9));
    auto taken = digest_file(f);
    ASSERT_TRUE(taken) << error_text(taken);
    EXPECT_EQ(taken->etag, md5sum(f));
    EXPECT_EQ(taken->bytes, 5000u);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool kept;
    };
    const Case cases[] = {
        {"unchanged", [] {}, true},
        {"renamed away and back", [&] {
             fs::rename(f, dir.path() / "moved");
             fs::rename(dir.path() / "moved", f);
         }, true},
        {"grown", [&] { blobstest::write_bytes(f, leveltest::pattern(5001, 9)); }, false},
        {"rewritten at its size, another time", [&] {
             blobstest::write_bytes(f, leveltest::pattern(5000, 10));
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
         }, false},
        {"replaced by a copy with the old time", [&] {
             const auto when = fs::last_write_time(f);
             blobstest::write_bytes(dir.path() / "copy", leveltest::pattern(5000, 11));
             fs::last_write_time(dir.path() / "copy", when);
             fs::rename(dir.path() / "copy", f);
         }, false},
    };
    for (const Case& c : cases) {
        blobstest::write_bytes(f, leveltest::pattern(5000, 9));
        auto now = digest_file(f);
        ASSERT_TRUE(now);
        KnownDigest known = *now;
        known.etag = "taken before";  // shows whether the index used it
        c.change();
        auto index = index_bundle_folder(dir.path(), [] { return std::int64_t{0}; }, {{"level.zemt", known}});
        ASSERT_TRUE(index) << error_text(index);
        ASSERT_EQ(index->objects.size(), 1u) << c.what;
        EXPECT_EQ(index->objects[0].etag, c.kept ? "taken before" : md5sum(f)) << c.what;
        EXPECT_EQ(index->objects[0].bytes, fs::file_size(f)) << c.what;
    }
}

TEST(BundleIndex, ALiteralIndexAtAFixedClock) {
    TempDir dir;
    write_text(dir.path() / "a.txt", "abc");
    write_text(dir.path() / "B", "");
    auto index = index_bundle_folder(dir.path(), [] { return std::int64_t{951'782'400}; });
    ASSERT_TRUE(index) << error_text(index);
    EXPECT_EQ(format_bundle_index(*index),
              "{\n"
              "  \"version\": 1,\n"
              "  \"updated\": \"2000-02-29T00:00:00Z\",\n"
              "  \"objects\": [\n"
              "    {\n"
              "      \"name\": \"B\",\n"
              "      \"bytes\": 0,\n"
              "      \"etag\": \"d41d8cd98f00b204e9800998ecf8427e\"\n"
              "    },\n"
              "    {\n"
              "      \"name\": \"a.txt\",\n"
              "      \"bytes\": 3,\n"
              "      \"etag\": \"900150983cd24fb0d6963f7d28e17f72\"\n"
              "    }\n"
              "  ]\n"
              "}");

    TempDir empty;
    auto none = index_bundle_folder(empty.path(), [] { return std::int64_t{0}; });
    ASSERT_TRUE(none);
    EXPECT_EQ(format_bundle_index(*none),
              "{\n  \"version\": 1,\n  \"updated\": \"1970-01-01T00:00:00Z\",\n  \"objects\": []\n}");
}

TEST(BundleIndex, OnlyRegularFilesAndNotIndexJson) {
    TempDir dir;
    write_text(dir.path() / "index.json", "old");
    write_text(dir.path() / "INDEX.json", "x");
    write_text(dir.path() / "ab", "1");
    write_text(dir.path() / "a", "2");
    fs::create_directories(dir.path() / "sub");
    write_text(dir.path() / "sub" / "inside", "3");
    fs::create_symlink(dir.path() / "a", dir.path() / "link");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    auto index = index_bundle_folder(dir.path(), [] { return std::int64_t{0}; });
    ASSERT_TRUE(index) << error_text(index);
    std::vector<std::string> names;
    for (const auto& o : index->objects) names.push_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"INDEX.json", "a", "ab"}));

    EXPECT_EQ(error_text(index_bundle_folder(dir.path() / "none", [] { return std::int64_t{0}; })),
              fmt::format("list {}: No such file or directory", (dir.path() / "none").string()));
}

TEST(BundleIndex, UpdatedText) {
    struct Case {
        std::int64_t secs;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{0, "1970-01-01T00:00:00Z"},
                                           {-5, "1970-01-01T00:00:00Z"},
                                           {951'782'400, "2000-02-29T00:00:00Z"},
                                           {951'868'799, "2000-02-29T23:59:59Z"},
                                           {1'772'373'909, "2026-03-01T14:05:09Z"},
                                           {253'402'300'799, "9999-12-31T23:59:59Z"}}) {
        EXPECT_EQ(bundle_updated_text(c.secs), c.text);
        EXPECT_EQ(c.text.size(), 20u);
        EXPECT_TRUE(c.text.ends_with("Z"));
    }
}

}  // namespace
}  // namespace zemt::bake
