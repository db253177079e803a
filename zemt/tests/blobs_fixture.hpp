#pragma once
// Levels and stores on disk for the tests of finding, embedding, thinning and
// verifying: a keyed level with its own store, the same level thinned with
// its blobs in a "shared.vusk" beside it, and a level whose textures and
// skies carry their bytes.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/resolve.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/tests/level_fixture.hpp"
#include "zemt/thin.hpp"

namespace zemt::blobstest {

namespace fs = std::filesystem;
using leveltest::bc1;
using leveltest::error_text;
using leveltest::png;
using platform::testutil::TempDir;

// A level with three textures (the third repeats the first) and one sky:
// three distinct image blobs.
inline Level image_level() {
    Level l = leveltest::minimal_level();
    l.textures = {bc1(1), png(2), bc1(1)};
    l.skies.push_back(Sky{"space", bc1(4, 6), 512.0f});
    return l;
}

inline LevelFile open_ok(const fs::path& p) {
    auto f = LevelFile::open(p);
    EXPECT_TRUE(f) << error_text(f);
    return std::move(*f);
}

inline void write_ok(const fs::path& p, const Level& level) {
    auto r = write_level_file(p, level);
    ASSERT_TRUE(r) << error_text(r);
}

inline void write_bytes(const fs::path& p, std::span<const std::byte> data) {
    auto r = platform::write_file_atomic(p, data);
    ASSERT_TRUE(r) << error_text(r);
}

// The level's embedded store as a store file of its own: the "zemt.assets"
// section is a whole store.
inline void export_assets(const fs::path& level_path, const fs::path& store_path) {
    LevelFile f = open_ok(level_path);
    const SectionEntry* e = f.find("zemt.assets");
    ASSERT_NE(e, nullptr);
    auto bytes = fetch_section_payload(f, *e);
    ASSERT_TRUE(bytes) << error_text(bytes);
    write_bytes(store_path, *bytes);
}

// In `dir`: "keyed.zemt" written whole, and "level.zemt", the same level
// thinned; its blobs go to `store` when one is given.
inline void write_thin_level(const fs::path& dir, const Level& level, const fs::path& store = {}) {
    write_ok(dir / "keyed.zemt", level);
    LevelFile keyed = open_ok(dir / "keyed.zemt");
    auto id = thin_level(keyed, dir / "level.zemt");
    ASSERT_TRUE(id) << error_text(id);
    if (!store.empty()) export_assets(dir / "keyed.zemt", store);
}

// A version 0 skies section: the cubes carry their bytes.
inline Bytes inline_skies_section(const std::vector<Sky>& skies) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::Sky>> tables;
    for (const Sky& s : skies) {
        const auto name = b.CreateString(s.name);
        const auto cube = codecs::encode_image(b, s.cube);
        tables.push_back(fb::CreateSky(b, name, cube, s.cloud_height));
    }
    const auto items = b.CreateVector(tables);
    return schema::finish(b, fb::CreateSkies(b, items));
}

// `out`: the level written whole, then its textures and skies put back at
// version 0 with their bytes inline and its "zemt.assets" dropped.
inline void write_inline_level(const fs::path& out, const Level& level) {
    const fs::path keyed_path = out.string() + ".keyed";
    write_ok(keyed_path, level);
    LevelFile keyed = open_ok(keyed_path);
    RewriteEdits edits;
    if (!level.textures.empty())
        edits.replacements.push_back({codecs::encode_cubemaps_section(level.textures), "textures", 0, true, false});
    if (!level.skies.empty())
        edits.replacements.push_back({inline_skies_section(level.skies), "skies", 0, true, false});
    edits.drops = {"zemt.assets"};
    auto r = rewrite_level(keyed, out, edits);
    ASSERT_TRUE(r) << error_text(r);
    ASSERT_TRUE(platform::remove_file(keyed_path));
}

// Sets an environment variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Clears ZEMT_VUSK_DIRS for a test that must not see stores from outside.
class NoVuskDirs {
public:
    NoVuskDirs() {
        if (const char* old = std::getenv(kVuskDirsVariable)) old_ = old;
        ::unsetenv(kVuskDirsVariable);
    }
    ~NoVuskDirs() {
        if (old_) ::setenv(kVuskDirsVariable, old_->c_str(), 1);
    }

private:
    std::optional<std::string> old_;
};

}  // namespace zemt::blobstest
