#include "zemt-bake/assemble/sky_cache.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/code_identity.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/publish.hpp"
#include "zemt-bake/assemble/assemble_skies.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt/digest.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSkyCacheLog = "zemt_bake::sky_cache";
constexpr std::string_view kSkyEntrySuffix = ".sky";
constexpr std::string_view kSkyTempSuffix = ".tmp";
constexpr auto kStaleSkyTemp = std::chrono::hours(1);

std::mutex g_sky_cache_mutex;
std::optional<fs::path> g_sky_cache_folder;
std::atomic<bool> g_sky_cache_warned{false};

using SkyDigest = std::array<std::uint8_t, 32>;

// One warning per process: a cache that does not work costs only time.
void warn_sky_cache_once(const fs::path& folder, const std::string& why) {
    if (g_sky_cache_warned.exchange(true)) return;
    platform::log::warn(kSkyCacheLog, "sky cube cache {}: {}; skies are made afresh", folder.string(), why);
}

// The digest of the program's code and its libraries, read once per process.
const std::optional<SkyDigest>& sky_code_identity() {
    static const std::optional<SkyDigest> identity = []() -> std::optional<SkyDigest> {
        Hasher h;
        if (!platform::read_code_identity([&](std::span<const std::byte> b) { h.update(b); })) return std::nullopt;
        SkyDigest d{};
        h.finalize(d);
        return d;
    }();
    return identity;
}

template <typename T>
void hash_sky_value(Hasher& h, T v) {
    h.update(&v, sizeof v);
}

}  // namespace

void set_sky_cache_folder(std::optional<fs::path> folder) {
    std::lock_guard lock(g_sky_cache_mutex);
    g_sky_cache_folder = std::move(folder);
}

std::optional<fs::path> sky_cache_folder() {
    std::lock_guard lock(g_sky_cache_mutex);
    return g_sky_cache_folder;
}

std::optional<fs::path> user_sky_cache_folder(const platform::EnvLookup& env) {
    if (const auto v = env("ZEMT_SKY_CACHE"); v && (*v == "off" || *v == "0")) return std::nullopt;
    const auto dirs = platform::user_dirs_from(env);
    if (!dirs || !dirs->cache) return std::nullopt;
    return *dirs->cache / "skies";
}

platform::Result<SkyProducts> make_sky_products(const CubeFaces& cube, std::uint32_t samples) {
    ZEMT_TRY(Image image, cube_mip_images(cube, samples));
    SkyProducts p;
    p.cube = std::move(image);
    p.ambient_color = sky_ambient_color(cube);
    p.ambient_light = sky_ambient_light(cube);
    p.mean_luminance = sky_mean_luminance(cube);
    return p;
}

void pin_sky_code_identity() { (void)sky_code_identity(); }

std::optional<SkyCacheKey> sky_cache_key(const CubeFaces& cube, std::uint32_t samples) {
    const auto& identity = sky_code_identity();
    if (!identity) return std::nullopt;
    const std::vector<SkyDigest> faces = platform::pool::map<SkyDigest>(cube.faces.size(), [&](std::size_t f) {
        Hasher h;
        h.update(cube.faces[f].data(), cube.faces[f].size() * sizeof(float));
        SkyDigest d{};
        h.finalize(d);
        return d;
    });
    Hasher h;
    static constexpr std::string_view kTag = "zemt sky cube cache 1";
    h.update(kTag.data(), kTag.size());
    h.update(identity->data(), identity->size());
    hash_sky_value(h, cube.size);
    hash_sky_value(h, samples);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        hash_sky_value(h, static_cast<std::uint64_t>(cube.faces[f].size()));
        h.update(faces[f].data(), faces[f].size());
    }
    SkyCacheKey key{};
    h.finalize(key);
    return key;
}

fs::path sky_cache_entry_path(const fs::path& folder, const SkyCacheKey& key) {
    return folder / (hex(key) + std::string(kSkyEntrySuffix));
}

void trim_sky_cache(const fs::path& folder, std::uint64_t cap) {
    struct Entry {
        fs::file_time_type when;
        std::uint64_t bytes;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        std::error_code e;
        if (!it->is_regular_file(e) || e) continue;
        const auto when = it->last_write_time(e);
        if (e) continue;
        if (name.ends_with(kSkyTempSuffix)) {
            // A temporary file a bake that stopped midway left behind.
            if (now - when >= kStaleSkyTemp) fs::remove(p, e);
            continue;
        }
        if (!name.ends_with(kSkyEntrySuffix)) continue;
        const std::uint64_t bytes = it->file_size(e);
        if (e) continue;
        entries.push_back({when, bytes, p});
        total += bytes;
    }
    if (total <= cap) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.when != b.when ? a.when < b.when : a.path < b.path;
    });
    for (const Entry& e : entries) {
        if (total <= cap) break;
        std::error_code r;
        if (fs::remove(e.path, r)) total -= e.bytes;
    }
}

platform::Result<SkyProducts> sky_products(const CubeFaces& cube, std::uint32_t samples) {
    const auto folder = sky_cache_folder();
    const auto size = sky_cache_entry_size(cube.size);
    if (!folder || !size) return make_sky_products(cube, samples);
    const auto key = sky_cache_key(cube, samples);
    if (!key) {
        warn_sky_cache_once(*folder, "the program's own file could not be read");
        return make_sky_products(cube, samples);
    }
    const fs::path path = sky_cache_entry_path(*folder, *key);
    if (auto bytes = platform::read_regular_file(path, *size)) {
        if (auto hit = read_sky_cache_entry(*bytes, *key, cube.size)) {
            // Marked as used now, so that the cap drops the entries used longest ago.
            std::error_code ec;
            fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
            return std::move(*hit);
        }
    }

    ZEMT_TRY(SkyProducts made, make_sky_products(cube, samples));
    const std::vector<std::byte> entry = encode_sky_cache_entry(*key, made);
    platform::Status stored = platform::create_dirs(*folder);
    if (stored)
        stored = platform::publish_file(path, [&](const fs::path& temp) -> platform::Status {
            ZEMT_TRY(platform::File f, platform::File::open(temp, platform::Access::Truncate));
            return f.write_all_at(0, entry);
        });
    if (!stored)
        warn_sky_cache_once(*folder, stored.error().to_string());
    else
        trim_sky_cache(*folder, kSkyCacheCapBytes);
    return made;
}

}  // namespace zemt::bake
