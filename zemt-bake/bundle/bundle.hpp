#pragma once
// Bundle folders for a server: the chosen levels written into one new folder
// (sharing their common images in numbered parts, each carrying all its
// images, or each carrying none), with an "index.json" that lists every file
// with its size and MD5 etag. The folder is built whole under a working name
// beside the target and moved into place when complete.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nettle/md5.h>

#include "platform/error.hpp"
#include "zemt-bake/share/share.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::bake {

// ---- The index ----

struct BundleObject {
    std::string name;  // file name in the folder, as text
    std::uint64_t bytes = 0;
    std::string etag;  // MD5 of the bytes, 32 lowercase hexadecimal digits

    bool operator==(const BundleObject&) const = default;
};

struct BundleIndex {
    std::uint32_t version = 1;
    std::string updated;  // "YYYY-MM-DDTHH:MM:SSZ", UTC
    std::vector<BundleObject> objects;  // by name, as bytes

    bool operator==(const BundleIndex&) const = default;
};

// Seconds since the Unix epoch; the indexes take the wall clock.
using BundleClock = std::function<std::int64_t()>;
std::int64_t bundle_clock_now();

// An incremental MD5 (RFC 1321).
class Md5 {
public:
    Md5();
    void update(std::span<const std::byte> bytes);
    std::array<std::uint8_t, 16> digest();
    // 32 lowercase hexadecimal digits.
    static std::string hex(const std::array<std::uint8_t, 16>& digest);

private:
    md5_ctx ctx_;
};

// "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z" of the seconds (before 1970: 0).
std::string bundle_updated_text(std::int64_t unix_seconds);

// Every regular file directly in the folder but "index.json", hashed in
// 1 MiB reads; the time is taken from the clock after the last file.
platform::Result<BundleIndex> index_bundle_folder(const std::filesystem::path& folder, const BundleClock& clock);

// A file's MD5, taken with the status the file had then.
struct KnownDigest {
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::string etag;
};
// By file name in a folder.
using KnownDigests = std::unordered_map<std::string, KnownDigest>;

// The MD5 and status of a file, hashed in 1 MiB reads.
platform::Result<KnownDigest> digest_file(const std::filesystem::path& path);

// As above, taking the etag of a file that `known` names, while its size,
// device, inode and modification time are still the ones recorded there,
// without reading it again.
platform::Result<BundleIndex> index_bundle_folder(const std::filesystem::path& folder, const BundleClock& clock,
                                                  const KnownDigests& known);
// The index's JSON text: two-space indents, no final line feed.
std::string format_bundle_index(const BundleIndex& index);

// ---- Fat and thin levels ----

struct EmbedRow {
    std::string out;
    std::string source_identity;
    std::string identity;
    std::uint64_t embedded = 0;
    std::uint64_t embedded_bytes = 0;

    bool operator==(const EmbedRow&) const = default;
};

struct FatLevelOptions {
    std::vector<std::filesystem::path> source_dirs;  // stores every level reads from
    std::vector<std::filesystem::path> shared_dirs;  // stores whose blobs the levels need not carry
    std::optional<std::filesystem::path> out;        // one output file
    std::optional<std::filesystem::path> out_dir;
    // When set, each written level's MD5 is taken while its file is flushed
    // and recorded here under its file name.
    KnownDigests* digests = nullptr;
};

// Each level written carrying every image it names that no store of
// `shared_dirs` holds; one row per level.
platform::Result<std::vector<EmbedRow>> write_fat_levels(const std::vector<std::filesystem::path>& levels,
                                                         const FatLevelOptions& options);

// Each keyed level written without its "zemt.assets" and "zemt.packs":
// (written path, identity) per level.
platform::Result<std::vector<std::pair<std::filesystem::path, std::uint64_t>>> write_thin_levels(
    const std::vector<std::filesystem::path>& levels, const std::optional<std::filesystem::path>& out,
    const std::optional<std::filesystem::path>& out_dir);

// ---- The bundle ----

struct BundleReport {
    std::string out;
    std::vector<EmbedRow> embed;
    std::vector<std::pair<std::string, std::string>> strip;  // (written path, identity)
    std::vector<BundleObject> files;
    std::optional<ShareReport> share;
    std::uint64_t bytes = 0;
    bool dry_run = false;

    bool operator==(const BundleReport&) const = default;
};

// The working folder of a bundle at `out`: "<last component>.partial" beside
// it, or `out`/".partial" when it has no last component.
std::filesystem::path bundle_working_folder(const std::filesystem::path& out);
// The share options of a shared bundle built in `folder`.
ShareOptions bundle_share_options(const proto::BundleOptions& options, const std::filesystem::path& folder);

platform::Result<BundleReport> make_bundle(const std::vector<std::filesystem::path>& levels,
                                           const proto::BundleOptions& options,
                                           const BundleClock& clock = bundle_clock_now);

}  // namespace zemt::bake
