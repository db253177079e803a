#include "zemt-bake/q3/sky.hpp"

#include <map>
#include <string>

#include <fmt/format.h>

#include "platform/pool.hpp"

#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/sky_faces.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::array<std::string_view, 6> kFaceSuffixes = {"ft", "bk", "up", "dn", "rt", "lf"};

}  // namespace

float mean_luminance(const RgbaImage& image) {
    double sum = 0.0;
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < n && i * 4 + 2 < image.pixels.size(); ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
    return static_cast<float>(sum / (static_cast<double>(n) * 255.0));
}

namespace {

// The sky boxes of the file set, their front faces read with `read`.
std::vector<SkyCandidate> list_sky_boxes_with(const Pk3Vfs& vfs, const SkyFaceReader& read) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& key : pk3_vfs_list(vfs, [](std::string_view k) { return k.starts_with("env/"); })) {
        std::string_view stem = key;
        if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
        const auto us = stem.rfind('_');
        if (us == std::string_view::npos) continue;
        const std::string_view suffix = stem.substr(us + 1);
        for (auto s : kFaceSuffixes)
            if (suffix == s) {
                ++counts[std::string(stem.substr(0, us))];
                break;
            }
    }
    std::vector<std::string> bases;
    for (const auto& [base, count] : counts)
        if (count >= 6) bases.push_back(base);
    // The front faces read on the pool; the candidates stay in name order.
    auto found = platform::pool::map<std::optional<SkyCandidate>>(bases.size(), [&](std::size_t i) -> std::optional<SkyCandidate> {
        const SkyFacePtr front = read(bases[i] + "_ft");
        if (!front || !front->image) return std::nullopt;
        return SkyCandidate{bases[i], mean_luminance(*front->image)};
    });
    std::vector<SkyCandidate> out;
    for (auto& c : found)
        if (c) out.push_back(std::move(*c));
    return out;
}

// The sky box `name` from its six faces read with `read`.
platform::Result<CubeFaces> load_sky_with(const SkyFaceReader& read, std::string_view name, std::uint32_t limit) {
    // The faces read and fitted on the pool; the first face in order that fails names the failure.
    ZEMT_TRY(const std::vector<RgbaImage> faces,
             platform::pool::try_map<RgbaImage>(kFaceSuffixes.size(), [&](std::size_t i) -> platform::Result<RgbaImage> {
                 const std::string face = fmt::format("{}_{}", name, kFaceSuffixes[i]);
                 const SkyFacePtr found = read(face);
                 if (!found) return platform::failf("no {} for sky {}", face, name);
                 const std::string context = fmt::format("sky face {}", found->key);
                 if (!found->image) return std::unexpected(platform::Error(found->image.error()).context(context));
                 // A copy of its own, as the face may be asked for again.
                 auto held = platform::reserve_memory("textures", found->key, found->image->pixels.size());
                 if (!held) return std::unexpected(std::move(held.error()).context(context));
                 RgbaImage fitted = *found->image;
                 if (auto halved = halve_to_limit(fitted, *held, found->key, limit); !halved)
                     return std::unexpected(std::move(halved.error()).context(context));
                 return fitted;
             }));
    return sky_from_face_images(faces, limit);
}

}  // namespace

SkyFacePtr read_sky_face(const Pk3Vfs& vfs, std::string_view name) {
    auto found = find_q3_image(vfs, name);
    if (!found) return nullptr;
    auto face = std::make_shared<SkyFace>();
    face->image = decode_named_image(found->key, found->bytes, &face->held);
    face->key = std::move(found->key);
    return face;
}

SkyFacePtr SkyFaceCache::face(std::string_view name) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mu_);
        std::string key = vfs_key(name);
        auto it = entries_.find(key);
        if (it == entries_.end()) it = entries_.emplace(std::move(key), std::make_shared<Entry>()).first;
        entry = it->second;
    }
    // Read outside the lock: other faces are read meanwhile.
    entry->once.call([&] { entry->face = read_(name); });
    return entry->face;
}

void SkyFaceCache::clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
}

std::vector<SkyCandidate> list_sky_boxes(const Pk3Vfs& vfs) {
    return list_sky_boxes_with(vfs, [&](std::string_view name) { return read_sky_face(vfs, name); });
}

std::optional<SkyCandidate> counterpart_sky_q3(const Pk3Vfs& vfs, bool bright, std::string_view current) {
    const auto candidates = list_sky_boxes(vfs);
    return pick_counterpart(candidates, bright, current);
}

platform::Result<CubeFaces> load_sky_q3(const Pk3Vfs& vfs, std::string_view name, std::uint32_t limit) {
    return load_sky_with([&](std::string_view face) { return read_sky_face(vfs, face); }, name, limit);
}

Pk3SkySource::Pk3SkySource(Pk3Vfs vfs)
    : vfs_(std::move(vfs)), faces_([vfs = vfs_](std::string_view name) { return read_sky_face(vfs, name); }) {}

std::optional<SkyCandidate> Pk3SkySource::counterpart_sky(bool want_day, std::string_view current) {
    const auto candidates = list_sky_boxes_with(vfs_, [this](std::string_view name) { return faces_.face(name); });
    return pick_counterpart(candidates, want_day, current);
}

platform::Result<CubeFaces> Pk3SkySource::load_sky(std::string_view name, std::uint32_t max_face) {
    return load_sky_with([this](std::string_view face) { return faces_.face(face); }, name, max_face);
}

}  // namespace zemt::bake::q3
