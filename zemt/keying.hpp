#pragma once
// Keying images: an image that carries its bytes becomes one that names a
// blob, keyed by the first 16 bytes of BLAKE3 over exactly those bytes; and
// the plan of the store a level writer embeds in "zemt.assets".

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/skies.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt {

// The keyed form of one image; no blob when it has no bytes.
KeyedImage key_image(const Image& image);

// Keys a list of images on the pool. The bytes of every key not yet in
// `new_blobs` move into it (the first image of a key supplies them); the
// other images' bytes are released.
std::vector<KeyedImage> key_images(std::vector<Image> images, std::unordered_map<BlobKey, Bytes>& new_blobs);

// Tests that an image's bytes can be its pixels: block-compressed images hold
// exactly the bytes their size, mips and layers need; any image with a width
// and a height holds at least one byte. `label` names it in the message.
platform::Status check_image_bytes(const Image& image, std::string_view label);

// One payload of the planned store, in write order.
struct PlannedPayload {
    BlobOrigin origin;
    BlobKey key;
    std::uint64_t stored = 0;  // length of the encoded payload
};

struct AssetsPlan {
    std::vector<KeyedImage> textures;  // one per texture, same order
    std::vector<KeyedSky> skies;       // one per sky, same order
    std::optional<Bytes> head;         // store header, index and fill; none without blobs
    std::vector<PlannedPayload> payloads;
    std::uint64_t total = 0;  // head + every stored length: the raw size of "zemt.assets"
};

// Keys every texture and sky cube of the level, adds the listed blobs that
// carry their bytes, and plans the embedded store. Changes nothing in the level.
platform::Result<AssetsPlan> plan_level_assets(const Level& level);

// The plan with the encoded payloads its stored lengths were measured from,
// one per payload in write order. A payload is kept while the kept total
// stays within `keep_bytes` (which ones depends on the pool's timing); the
// others are empty and are encoded again when the store is written.
struct PackedAssetsPlan {
    AssetsPlan plan;
    std::vector<Bytes> packed;
};
platform::Result<PackedAssetsPlan> plan_level_assets_packed(const Level& level, std::uint64_t keep_bytes);

// The same plan in two steps, for a writer that encodes the payloads while it
// writes other sections. `draft_level_assets` keys the images and makes every
// test plan_level_assets makes, the store's limits tested against each
// payload's largest encoded length (they pass exactly when the encoded
// lengths pass); its plan has the keyed lists, and a head (empty) when there
// are payloads. `pack_level_assets` encodes the payloads and completes it.
struct AssetsDraft {
    struct Payload {
        BlobOrigin origin;
        std::span<const std::byte> bytes;
        vusk::PlannedBlob blob;
    };
    AssetsPlan plan;
    std::vector<Payload> payloads;
};
platform::Result<AssetsDraft> draft_level_assets(const Level& level);
// With `stop` set (by another thread), the payloads not yet started are not
// encoded and the result is an error.
platform::Result<PackedAssetsPlan> pack_level_assets(AssetsDraft draft, std::uint64_t keep_bytes,
                                                     const std::atomic<bool>* stop = nullptr);

// The bytes a payload origin names in the level: a texture (counted first),
// a sky cube, or a listed blob; empty when there are none.
std::span<const std::byte> origin_bytes(const Level& level, const BlobOrigin& origin);

}  // namespace zemt
