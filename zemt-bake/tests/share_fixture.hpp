#pragma once
// Levels and stores for the sharing tests: small levels of chosen images
// written keyed (with their own store), inline (textures at version 0),
// thin (no store), with a "zemt.packs" section or a `.qelt`; part files of
// chosen blobs; the share log captured; a folder's listing with mtimes.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "zemt-bake/share/share.hpp"
#include "zemt/keying.hpp"
#include "zemt/level_read.hpp"
#include "zemt/payload.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt/vusk/shared.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt::bake::sharetest {

namespace fs = std::filesystem;
using blobstest::error_text;
using blobstest::NoVuskDirs;
using blobstest::open_ok;
using blobstest::TempDir;
using blobstest::write_inline_level;
using blobstest::write_ok;

// An RGBA8 image of w x h texels whose bytes come from the seed.
inline Image share_image(std::uint32_t seed, std::uint32_t w = 4, std::uint32_t h = 4) {
    Image i;
    i.width = w;
    i.height = h;
    i.encoding = ImageEncoding::Rgba8;
    i.mips = 1;
    i.layers = 1;
    i.bytes = leveltest::pattern(std::size_t{w} * h * 4, seed);
    return i;
}

inline BlobKey key_of(const Image& i) { return blob_key_of(i.bytes); }

inline Level level_of(const std::vector<Image>& images) {
    Level l = leveltest::minimal_level();
    l.textures = images;
    return l;
}

enum class Form { Keyed, Inline, Thin };

// Writes the level at `path` in the form asked for. A thin level's blobs go
// nowhere: the caller puts them in a store.
inline void write_level_as(const fs::path& path, const Level& level, Form form) {
    fs::create_directories(path.parent_path());
    switch (form) {
        case Form::Keyed: write_ok(path, level); break;
        case Form::Inline: write_inline_level(path, level); break;
        case Form::Thin: {
            const fs::path keyed = path.string() + ".keyed";
            write_ok(keyed, level);
            {
                LevelFile k = open_ok(keyed);
                auto id = thin_level(k, path);
                ASSERT_TRUE(id) << error_text(id);
            }
            fs::remove(keyed);
            break;
        }
    }
}

// Adds a "zemt.packs" section to a level in place.
inline void add_packs_section(const fs::path& path) {
    const fs::path tmp = path.string() + ".packs";
    {
        LevelFile f = open_ok(path);
        RewriteEdits edits;
        Bytes packs = leveltest::pattern(24, 99);
        edits.replacements.push_back({std::move(packs), "zemt.packs", 0, false, false});
        auto r = rewrite_level(f, tmp, edits);
        ASSERT_TRUE(r) << error_text(r);
    }
    fs::rename(tmp, path);
}

// A sealed store of the images' bytes at `path`.
inline vusk::StoreWritten write_store_of(const fs::path& path, const std::vector<Image>& images) {
    std::vector<vusk::StoreBlob> blobs;
    for (const Image& i : images) {
        vusk::StoreBlob b;
        b.key = key_of(i);
        b.meta = BlobMeta::image(i.width, i.height, static_cast<std::uint8_t>(i.encoding), 0, 1, 1);
        b.size = i.bytes.size();
        b.kind = kBlobKindImage;
        b.stored = encode_payload(i.bytes);
        blobs.push_back(std::move(b));
    }
    std::vector<vusk::PlannedBlob> planned;
    for (const auto& b : blobs) planned.push_back({b.key, b.meta, b.size, b.kind});
    auto w = vusk::StoreWriter::create(path, planned);
    EXPECT_TRUE(w) << error_text(w);
    for (const auto& b : blobs) EXPECT_TRUE(w->write_blob(b.key, b.stored));
    auto done = std::move(*w).finish();
    EXPECT_TRUE(done) << error_text(done);
    return *done;
}

// Writes "shared.json" in `folder` listing the part files given.
inline void write_manifest_of(const fs::path& folder, const std::vector<vusk::StoreWritten>& parts) {
    vusk::Manifest m;
    for (const auto& p : parts)
        m.parts.push_back(vusk::make_manifest_part(p.path.filename().string(), p.bytes,
                                                   static_cast<std::uint32_t>(p.blobs), p.content_id));
    auto r = vusk::write_manifest(m, folder);
    ASSERT_TRUE(r) << error_text(r);
}

// The share log's lines while the guard lives.
class ShareLog {
public:
    ShareLog() {
        platform::log::set_min_level(platform::log::Level::Info);
        platform::log::set_sink([this](platform::log::Level, std::string_view target, std::string_view text) {
            if (target != kShareLog) return;
            std::lock_guard lock(mu_);
            lines_.emplace_back(text);
        });
    }
    ~ShareLog() { platform::log::set_sink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// Every file below `root` with its size and mtime.
inline std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> tree_listing(const fs::path& root) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return out;
}

// The textures a level loads with its stores at hand.
inline std::vector<Image> loaded_textures(const fs::path& level) {
    auto f = open_level_with_stores(level);
    EXPECT_TRUE(f) << error_text(f);
    if (!f) return {};
    auto l = load_level(*f);
    EXPECT_TRUE(l) << level << ": " << error_text(l);
    if (!l) return {};
    return l->textures;
}

}  // namespace zemt::bake::sharetest
