#include "zemt/keying.hpp"

#include <atomic>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/payload.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt {

using platform::Result;
using platform::Status;

KeyedImage key_image(const Image& image) {
    KeyedImage k;
    k.width = image.width;
    k.height = image.height;
    k.encoding = image.encoding;
    k.color = image.color;
    k.mips = image.mips;
    k.layers = image.layers;
    if (!image.bytes.empty()) k.blob = BlobRef{blob_key_of(image.bytes), image.bytes.size()};
    return k;
}

std::vector<KeyedImage> key_images(std::vector<Image> images, std::unordered_map<BlobKey, Bytes>& new_blobs) {
    std::vector<KeyedImage> keyed =
        platform::pool::map<KeyedImage>(images.size(), [&](std::size_t i) { return key_image(images[i]); });
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (keyed[i].blob && !new_blobs.contains(keyed[i].blob->key))
            new_blobs.emplace(keyed[i].blob->key, std::move(images[i].bytes));
        Bytes().swap(images[i].bytes);
    }
    return keyed;
}

namespace {
constexpr const char* kEncodingNames[] = {"PNG", "JPEG", "RGBA8", "BC1", "BC3", "BC4", "BC5", "BC6H", "BC7"};
std::string_view encoding_name(ImageEncoding e) {
    auto i = static_cast<std::size_t>(e);
    return i < std::size(kEncodingNames) ? kEncodingNames[i] : "unknown";
}
bool is_block_compressed(ImageEncoding e) {
    return e >= ImageEncoding::Bc1 && e <= ImageEncoding::Bc7;
}
}  // namespace

Status check_image_bytes(const Image& image, std::string_view label) {
    const std::uint64_t have = image.bytes.size();
    if (is_block_compressed(image.encoding)) {
        std::optional<std::uint64_t> need = bc::image_byte_size(image);
        if (!need || *need != have)
            return platform::failf("{} holds {} B where its {}x{} {} image with {} mips and {} layers needs {}", label,
                                   have, image.width, image.height, encoding_name(image.encoding), image.mips,
                                   image.layers, need ? fmt::format("{} B", *need) : std::string("more than fits"));
        return {};
    }
    if (have == 0 && image.width != 0 && image.height != 0)
        return platform::failf("{} holds no bytes for its {}x{} {} image", label, image.width, image.height,
                               encoding_name(image.encoding));
    return {};
}

std::span<const std::byte> origin_bytes(const Level& level, const BlobOrigin& origin) {
    if (origin.kind == BlobOrigin::Kind::Blob) {
        if (origin.index < level.blobs.size() && level.blobs[origin.index].bytes) return *level.blobs[origin.index].bytes;
        return {};
    }
    if (origin.index < level.textures.size()) return level.textures[origin.index].bytes;
    std::size_t s = origin.index - level.textures.size();
    if (s < level.skies.size()) return level.skies[s].cube.bytes;
    return {};
}

Result<AssetsPlan> plan_level_assets(const Level& level) {
    Result<PackedAssetsPlan> packed = plan_level_assets_packed(level, 0);
    if (!packed) return std::unexpected(std::move(packed).error());
    return std::move(packed->plan);
}

Result<PackedAssetsPlan> plan_level_assets_packed(const Level& level, std::uint64_t keep_bytes) {
    ZEMT_TRY(AssetsDraft draft, draft_level_assets(level));
    return pack_level_assets(std::move(draft), keep_bytes);
}

namespace {
std::vector<vusk::PlannedBlob> planned_blobs(const AssetsDraft& draft) {
    std::vector<vusk::PlannedBlob> planned;
    planned.reserve(draft.payloads.size());
    for (const AssetsDraft::Payload& e : draft.payloads) planned.push_back(e.blob);
    return planned;
}
}  // namespace

Result<AssetsDraft> draft_level_assets(const Level& level) {
    // 1. The image list: textures, then sky cubes.
    std::vector<const Image*> images;
    images.reserve(level.textures.size() + level.skies.size());
    for (const Image& t : level.textures) images.push_back(&t);
    for (const Sky& s : level.skies) images.push_back(&s.cube);

    for (std::size_t i = 0; i < level.textures.size(); ++i)
        ZEMT_TRY_VOID(check_image_bytes(level.textures[i], fmt::format("texture {}", i)));
    for (std::size_t i = 0; i < level.skies.size(); ++i)
        ZEMT_TRY_VOID(check_image_bytes(level.skies[i].cube, fmt::format("the cube of sky {} (\"{}\")", i,
                                                                         level.skies[i].name)));

    // 2. Key them on the pool.
    std::vector<KeyedImage> keyed =
        platform::pool::map<KeyedImage>(images.size(), [&](std::size_t i) { return key_image(*images[i]); });

    // 3, 4. Entries, de-duplicated by key in list order.
    AssetsDraft draft;
    std::vector<AssetsDraft::Payload>& entries = draft.payloads;
    std::unordered_set<BlobKey> seen;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const KeyedImage& k = keyed[i];
        if (!k.blob || !seen.insert(k.blob->key).second) continue;
        const Image& img = *images[i];
        entries.push_back(AssetsDraft::Payload{BlobOrigin{BlobOrigin::Kind::Image, i}, img.bytes,
                                               vusk::PlannedBlob{k.blob->key,
                                                                 BlobMeta::image(img.width, img.height,
                                                                                 static_cast<std::uint8_t>(img.encoding),
                                                                                 static_cast<std::uint8_t>(img.color),
                                                                                 img.mips, img.layers),
                                                                 k.blob->size, kBlobKindImage}});
    }
    for (std::size_t i = 0; i < level.blobs.size(); ++i) {
        const ListedBlob& b = level.blobs[i];
        if (!b.bytes) continue;
        if (b.bytes->size() != b.size || blob_key_of(*b.bytes) != b.key)
            return platform::failf("blob {} does not match the key and size the level gives it", i);
        if (!seen.insert(b.key).second) continue;
        entries.push_back(AssetsDraft::Payload{BlobOrigin{BlobOrigin::Kind::Blob, i}, *b.bytes,
                                               vusk::PlannedBlob{b.key, BlobMeta{}, b.size, b.kind}});
    }

    AssetsPlan& plan = draft.plan;
    plan.textures.assign(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(level.textures.size()));
    plan.skies.reserve(level.skies.size());
    for (std::size_t i = 0; i < level.skies.size(); ++i)
        plan.skies.push_back(
            KeyedSky{level.skies[i].name, keyed[level.textures.size() + i], level.skies[i].cloud_height});
    if (entries.empty()) return draft;

    // 5. The store's limits, against the largest length each payload can
    // encode to (every chunk raw): the encoded lengths lie between 4 B and
    // these, and a limit on lengths refuses neither (it refuses under 4 B, or
    // past the address space, which bytes held in memory never reach).
    std::vector<std::uint64_t> largest;
    largest.reserve(entries.size());
    for (const AssetsDraft::Payload& e : entries) largest.push_back(raw_payload_size(e.bytes.size()));
    ZEMT_TRY_VOID(vusk::plan_sealed_store(planned_blobs(draft), largest));
    plan.head = Bytes{};
    return draft;
}

Result<PackedAssetsPlan> pack_level_assets(AssetsDraft draft, std::uint64_t keep_bytes, const std::atomic<bool>* stop) {
    PackedAssetsPlan out;
    out.plan = std::move(draft.plan);
    out.plan.head.reset();
    const std::vector<AssetsDraft::Payload>& entries = draft.payloads;
    if (entries.empty()) return out;
    AssetsPlan& plan = out.plan;

    // 6. Stored lengths, measured by encoding once; the encoded bytes are
    // kept while they fit the budget.
    out.packed.resize(entries.size());
    std::atomic<std::uint64_t> kept{0};
    std::vector<std::uint64_t> stored = platform::pool::map<std::uint64_t>(entries.size(), [&](std::size_t i) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::uint64_t{0};
        Bytes b = encode_payload(entries[i].bytes);
        const std::uint64_t n = b.size();
        if (keep_bytes != 0 && kept.fetch_add(n, std::memory_order_relaxed) + n <= keep_bytes)
            out.packed[i] = std::move(b);
        else if (keep_bytes != 0)
            kept.fetch_sub(n, std::memory_order_relaxed);
        return n;
    });

    if (stop && stop->load()) return platform::fail("the asset plan was stopped");

    // 7. The store's head.
    ZEMT_TRY(Bytes head, vusk::plan_sealed_store(planned_blobs(draft), stored));

    // 8. Payloads and total.
    plan.total = head.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        plan.payloads.push_back(PlannedPayload{entries[i].origin, entries[i].blob.key, stored[i]});
        plan.total += stored[i];
    }
    plan.head = std::move(head);
    return out;
}

}  // namespace zemt
