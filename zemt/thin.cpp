#include "zemt/thin.hpp"

#include <fmt/format.h>

#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/embed.hpp"
#include "zemt/keying.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level_read.hpp"
#include "zemt/payload.hpp"

namespace zemt {

using platform::Result;
using platform::Status;

namespace {

BlobMeta meta_of(const KeyedImage& k) {
    return BlobMeta::image(k.width, k.height, static_cast<std::uint8_t>(k.encoding),
                           static_cast<std::uint8_t>(k.color), k.mips, k.layers);
}

// A section of a version this build cannot read would be lost if it were
// written again from what the readers make of it (nothing): refuse it.
Status refuse_unread_version(const SectionEntry& e, SectionKind kind) {
    if (section_version_read(kind, e.version)) return {};
    return platform::failf("`.zemt` {} section is v{}, this build reads v{}: re-bake the map", e.tag_str(),
                           e.version, section_versions_text(kind));
}

}  // namespace

Result<CollectedImages> collect_image_blobs(const LevelFile& level) {
    CollectedImages out;

    ZEMT_TRY(out.textures, read_textures_section(level));
    if (!out.textures) {
        if (const SectionEntry* e = level.find("textures")) {
            ZEMT_TRY_VOID(refuse_unread_version(*e, SectionKind::Textures));
            ZEMT_TRY(std::vector<Image> images, read_textures(level, false));
            out.textures = key_images(std::move(images), out.new_blobs);
            out.keyed = true;
        }
    }

    ZEMT_TRY(out.skies, read_skies_section(level));
    if (!out.skies) {
        if (const SectionEntry* e = level.find("skies")) {
            ZEMT_TRY_VOID(refuse_unread_version(*e, SectionKind::Skies));
            ZEMT_TRY(std::vector<Sky> skies, read_skies(level, false));
            std::vector<Image> cubes;
            cubes.reserve(skies.size());
            for (Sky& s : skies) cubes.push_back(std::move(s.cube));
            std::vector<KeyedImage> keyed = key_images(std::move(cubes), out.new_blobs);
            std::vector<KeyedSky> thin;
            thin.reserve(skies.size());
            for (std::size_t i = 0; i < skies.size(); ++i)
                thin.push_back(KeyedSky{std::move(skies[i].name), std::move(keyed[i]), skies[i].cloud_height});
            out.skies = std::move(thin);
            out.keyed = true;
        }
    }

    ZEMT_TRY(std::vector<ListedBlob> listed, read_blob_index_section(level));

    std::unordered_map<BlobKey, std::size_t> seen;
    auto add = [&](const BlobKey& key, std::uint64_t size, const BlobMeta& meta) {
        if (seen.emplace(key, out.refs.size()).second) out.refs.push_back(LevelBlobRef{key, size, meta});
    };
    if (out.textures)
        for (const KeyedImage& k : *out.textures)
            if (k.blob) add(k.blob->key, k.blob->size, meta_of(k));
    if (out.skies)
        for (const KeyedSky& s : *out.skies)
            if (s.cube.blob) add(s.cube.blob->key, s.cube.blob->size, meta_of(s.cube));
    for (const ListedBlob& b : listed) add(b.key, b.size, BlobMeta{});
    for (const ListedBlob& b : listed) out.kinds[b.key] = b.kind;

    out.identity = level.identity();
    return out;
}

std::uint64_t identity_with_new_images(const LevelFile& level, const CollectedImages& collected) {
    std::vector<SectionEntry> entries = level.entries();
    auto put = [&](std::string_view tag, const Bytes& contents) {
        const auto want = make_section_tag(tag);
        for (SectionEntry& e : entries) {
            if (e.tag != *want) continue;
            const Bytes payload = encode_payload(contents);
            e.version = 1;
            e.unpacked = contents.size();
            e.stored = payload.size();
            e.digest = section_digest(payload);
            return;
        }
    };
    if (collected.textures) put("textures", codecs::encode_textures_section(*collected.textures));
    if (collected.skies) put("skies", codecs::encode_skies_section(*collected.skies));
    return level_identity(entries);
}

Result<std::vector<vusk::StoreBlob>> gather_embed_blobs(const LevelFile& level, const CollectedImages& collected,
                                                       const EmbedFilter& filter) {
    std::vector<LevelBlobRef> selected;
    for (const LevelBlobRef& r : collected.refs)
        if (filter(r)) selected.push_back(r);

    // Every chosen blob is checked before any is fetched.
    std::vector<BlobRef> missing;
    for (const LevelBlobRef& r : selected) {
        if (collected.new_blobs.contains(r.key)) continue;
        ZEMT_TRY(std::optional<BlobInfo> info, level_blob_info(level, r.key));
        if (!info || info->unpacked != r.size) missing.push_back(BlobRef{r.key, r.size});
    }
    if (!missing.empty())
        return std::unexpected(MissingBlobs{"textures, skies and blobs", std::move(missing)}.to_error());

    return gather_store_blobs(level, selected, collected.kinds, collected.new_blobs);
}

Result<EmbedReport> embed_level(const LevelFile& level, const CollectedImages& collected, const EmbedFilter& filter,
                                const std::filesystem::path& out, const platform::FlushSideTask& while_flushing) {
    ZEMT_TRY(std::vector<vusk::StoreBlob> blobs, gather_embed_blobs(level, collected, filter));

    EmbedReport report;
    report.blobs = blobs.size();
    for (const vusk::StoreBlob& b : blobs) report.stored_bytes += b.stored.size();

    RewriteEdits edits;
    if (collected.textures)
        edits.replacements.push_back(
            SectionReplacement{codecs::encode_textures_section(*collected.textures), "textures", 1, true, false});
    if (collected.skies)
        edits.replacements.push_back(
            SectionReplacement{codecs::encode_skies_section(*collected.skies), "skies", 1, true, false});
    edits.drops.push_back("zemt.packs");
    if (!blobs.empty()) {
        ZEMT_TRY(Bytes store, vusk::build_sealed_store(blobs));
        std::vector<vusk::StoreBlob>().swap(blobs);  // the store holds their bytes now
        edits.replacements.push_back(SectionReplacement{std::move(store), "zemt.assets", 0, false, true});
    } else {
        edits.drops.push_back("zemt.assets");
    }

    ZEMT_TRY(report.identity, rewrite_level(level, out, edits, while_flushing));
    return report;
}

Result<std::uint64_t> thin_level(const LevelFile& level, const std::filesystem::path& out) {
    for (std::string_view tag : {std::string_view("textures"), std::string_view("skies")}) {
        for (const SectionEntry& e : level.entries())
            if (e.tag_str() == tag && e.version != 1)
                return platform::failf("the level carries its {} inline: key it with `zemt embed` first", tag);
    }
    RewriteEdits edits;
    edits.drops = {"zemt.assets", "zemt.packs"};
    return rewrite_level(level, out, edits);
}

}  // namespace zemt
