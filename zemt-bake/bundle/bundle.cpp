#include "zemt-bake/bundle/bundle.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-proto/json.hpp"
#include "zemt/resolve.hpp"
#include "zemt/thin.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Result;
using platform::Status;

namespace {

constexpr std::size_t kIndexReadBytes = 1'048'576;
constexpr const char* kIndexName = "index.json";

std::string display(const fs::path& p) { return platform::utf8_lossy(p.string()); }
std::string id_text(std::uint64_t v) { return fmt::format("{:016x}", v); }

// An error whose message is the context line over the system's text.
platform::Error fs_error(const std::error_code& ec, const std::string& what) {
    return platform::os_error(ec.value(), what);
}

void json_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

std::string json_text(std::string_view s) {
    proto::JsonOut o;
    proto::json_string(o, s);
    return std::move(o.text);
}

Status create_parent(const fs::path& target) {
    const fs::path parent = target.parent_path();
    if (parent.empty()) return {};
    auto made = platform::create_dirs(parent);
    if (!made) return std::unexpected(platform::Error(made.error().message()).context(fmt::format("create {}", display(parent))));
    return {};
}

Status rename_into(const fs::path& tmp, const fs::path& target) {
    auto r = platform::rename_replace(tmp, target);
    if (!r) {
        (void)platform::remove_file(tmp);
        return std::unexpected(platform::Error(r.error().message()).context(fmt::format("rename {}", display(tmp))));
    }
    return {};
}

fs::path target_of(const fs::path& level, const std::optional<fs::path>& out, const std::optional<fs::path>& out_dir) {
    if (out) return *out;
    return level_output_path(level, out_dir);
}

}  // namespace

// ---- The index ----

std::int64_t bundle_clock_now() { return platform::now_unix_ns() / 1'000'000'000; }

Md5::Md5() { md5_init(&ctx_); }

void Md5::update(std::span<const std::byte> bytes) {
    md5_update(&ctx_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::array<std::uint8_t, 16> Md5::digest() {
    std::array<std::uint8_t, 16> out{};
    md5_digest(&ctx_, MD5_DIGEST_SIZE, out.data());
    return out;
}

std::string Md5::hex(const std::array<std::uint8_t, 16>& digest) {
    std::string s;
    s.reserve(32);
    for (std::uint8_t b : digest) s += fmt::format("{:02x}", b);
    return s;
}

std::string bundle_updated_text(std::int64_t unix_seconds) {
    const std::int64_t t = std::max<std::int64_t>(unix_seconds, 0);
    const std::int64_t days = t / 86'400;
    const std::int64_t secs = t % 86'400;
    // Days since 1970-01-01 to a proleptic Gregorian date, in eras of 400 years.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = z / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, secs / 3600, secs / 60 % 60,
                       secs % 60);
}

Result<KnownDigest> digest_file(const fs::path& path) {
    auto file = platform::File::open(path, platform::Access::Read);
    if (!file)
        return std::unexpected(platform::Error(file.error().message()).context(fmt::format("open {}", display(path))));
    ZEMT_TRY(platform::FileMeta meta, file->meta());
    Bytes buffer(kIndexReadBytes);
    Md5 md5;
    std::uint64_t at = 0;
    for (;;) {
        ZEMT_TRY(std::size_t n, file->read_at(at, buffer));
        if (n == 0) break;
        md5.update(std::span(buffer).first(n));
        at += n;
    }
    return KnownDigest{meta.size, meta.device, meta.inode, meta.modified_ns, Md5::hex(md5.digest())};
}

Result<BundleIndex> index_bundle_folder(const fs::path& folder, const BundleClock& clock) {
    return index_bundle_folder(folder, clock, {});
}

Result<BundleIndex> index_bundle_folder(const fs::path& folder, const BundleClock& clock, const KnownDigests& known) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(fs_error(ec, fmt::format("list {}", display(folder))));
    BundleIndex index;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(platform::Error(ec.message()));
        const fs::directory_entry& entry = *it;
        // Folders, links, FIFOs and devices are passed over; links are not followed.
        const fs::file_status st = entry.symlink_status(ec);
        if (ec) return std::unexpected(platform::Error(ec.message()));
        if (!fs::is_regular_file(st)) continue;
        const std::string raw_name = entry.path().filename().string();
        if (raw_name == kIndexName) continue;
        const std::uint64_t bytes = entry.file_size(ec);
        if (ec) return std::unexpected(platform::Error(ec.message()));
        if (auto k = known.find(raw_name); k != known.end()) {
            const KnownDigest& d = k->second;
            auto now = platform::stat(entry.path());
            if (now && now->size == bytes && d.bytes == bytes && now->device == d.device && now->inode == d.inode &&
                now->modified_ns == d.modified_ns) {
                index.objects.push_back(BundleObject{platform::utf8_lossy(raw_name), bytes, d.etag});
                continue;
            }
        }
        ZEMT_TRY(KnownDigest digest, digest_file(entry.path()));
        index.objects.push_back(BundleObject{platform::utf8_lossy(raw_name), bytes, std::move(digest.etag)});
    }
    std::stable_sort(index.objects.begin(), index.objects.end(),
                     [](const BundleObject& a, const BundleObject& b) { return a.name < b.name; });
    index.updated = bundle_updated_text(clock());
    return index;
}

std::string format_bundle_index(const BundleIndex& index) {
    std::string out = "{\n";
    json_indent(out, 1);
    out += fmt::format("\"version\": {},\n", index.version);
    json_indent(out, 1);
    out += "\"updated\": " + json_text(index.updated) + ",\n";
    json_indent(out, 1);
    out += "\"objects\": ";
    if (index.objects.empty()) {
        out += "[]\n";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < index.objects.size(); ++i) {
            const BundleObject& o = index.objects[i];
            json_indent(out, 2);
            out += "{\n";
            json_indent(out, 3);
            out += "\"name\": " + json_text(o.name) + ",\n";
            json_indent(out, 3);
            out += fmt::format("\"bytes\": {},\n", o.bytes);
            json_indent(out, 3);
            out += "\"etag\": " + json_text(o.etag) + "\n";
            json_indent(out, 2);
            out += i + 1 < index.objects.size() ? "},\n" : "}\n";
        }
        json_indent(out, 1);
        out += "]\n";
    }
    out += "}";
    return out;
}

// ---- Fat and thin levels ----

Result<std::vector<EmbedRow>> write_fat_levels(const std::vector<fs::path>& levels, const FatLevelOptions& options) {
    if (options.out && levels.size() != 1)
        return platform::fail("--out names one file; give --out-dir for several levels");
    ZEMT_TRY(std::vector<vusk::StorePtr> source_stores, open_store_dirs(options.source_dirs));
    ZEMT_TRY(std::vector<vusk::StorePtr> shared_stores, open_store_dirs(options.shared_dirs));
    BlobSourceList sources;
    for (auto& s : source_stores) sources.push(std::move(s));

    StoreCache cache;
    const StoreSkipSet skip;
    std::vector<EmbedRow> rows;
    for (const fs::path& path : levels) {
        ZEMT_TRY(LevelFile level, open_level_for_share(path, sources, cache, skip));
        auto images = collect_image_blobs(level);
        if (!images) return std::unexpected(std::move(images).error().context(display(path)));
        const fs::path target = target_of(path, options.out, options.out_dir);
        ZEMT_TRY_VOID(create_parent(target));
        const fs::path tmp = share_temp_path(target);
        // The MD5 is taken while the written level goes to storage.
        std::optional<KnownDigest> digest;
        platform::FlushSideTask take_digest;
        if (options.digests)
            take_digest = [&digest](const fs::path& written) -> Status {
                if (auto d = digest_file(written)) digest = std::move(*d);
                return {};  // without it the index reads the file itself
            };
        auto written = embed_level(
            level, *images,
            [&](const LevelBlobRef& r) {
                for (const auto& s : shared_stores)
                    if (s->contains(r.key)) return false;
                return true;
            },
            tmp, take_digest);
        if (!written) {
            (void)platform::remove_file(tmp);
            return std::unexpected(std::move(written).error().context(display(path)));
        }
        ZEMT_TRY_VOID(rename_into(tmp, target));
        if (digest) (*options.digests)[target.filename().string()] = std::move(*digest);
        const bool over_itself = canonical_or_given(target) == canonical_or_given(path);
        if (!(over_itself && written->identity == level.identity())) carry_symbols(path, target);
        rows.push_back(EmbedRow{display(target), id_text(level.identity()), id_text(written->identity), written->blobs,
                                written->stored_bytes});
    }
    return rows;
}

Result<std::vector<std::pair<fs::path, std::uint64_t>>> write_thin_levels(const std::vector<fs::path>& levels,
                                                                          const std::optional<fs::path>& out,
                                                                          const std::optional<fs::path>& out_dir) {
    if (out && levels.size() != 1) return platform::fail("--out names one file; give --out-dir for several levels");
    std::vector<std::pair<fs::path, std::uint64_t>> written;
    for (const fs::path& path : levels) {
        auto level = LevelFile::open(path);
        if (!level) return std::unexpected(std::move(level).error().context(display(path)));
        const fs::path target = target_of(path, out, out_dir);
        ZEMT_TRY_VOID(create_parent(target));
        auto id = thin_level(*level, target);
        if (!id) return std::unexpected(std::move(id).error().context(display(path)));
        if (canonical_or_given(target) != canonical_or_given(path)) carry_symbols(path, target);
        written.emplace_back(target, *id);
    }
    return written;
}

// ---- The bundle ----

fs::path bundle_working_folder(const fs::path& out) {
    fs::path p = out;
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
    const fs::path last = p.filename();
    if (last.empty() || last == "." || last == "..") return p / ".partial";
    return p.parent_path() / (last.string() + ".partial");
}

ShareOptions bundle_share_options(const proto::BundleOptions& options, const fs::path& folder) {
    ShareOptions o;
    o.shared_store = folder / "shared.vusk";
    o.fat = options.fat;
    o.out_dir = folder;
    o.min_maps = options.min_maps;
    o.part_bytes = options.part_bytes;
    o.dry_run = options.dry_run;
    return o;
}

namespace {

Status fill_working_folder(const std::vector<fs::path>& levels, const proto::BundleOptions& options,
                           const fs::path& work, const BundleClock& clock, BundleReport& report) {
    KnownDigests known;
    switch (options.mode) {
        case proto::BundleMode::Thin: {
            ZEMT_TRY(auto written, write_thin_levels(levels, std::nullopt, work));
            for (const auto& [path, id] : written) report.strip.emplace_back(display(path), id_text(id));
            break;
        }
        case proto::BundleMode::Fat: {
            FatLevelOptions fat;
            fat.out_dir = work;
            fat.digests = &known;
            ZEMT_TRY(report.embed, write_fat_levels(levels, fat));
            break;
        }
        case proto::BundleMode::Shared: {
            ZEMT_TRY(ShareReport share, share_images(levels, bundle_share_options(options, work)));
            report.share = std::move(share);
            break;
        }
    }
    ZEMT_TRY(BundleIndex index, index_bundle_folder(work, clock, known));
    const std::string text = format_bundle_index(index);
    auto wrote = platform::write_file_atomic(work / kIndexName,
                                             std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
    if (!wrote) return std::unexpected(platform::Error(wrote.error().message()).context("write index.json"));
    for (const BundleObject& o : index.objects) report.bytes = platform::sat_add(report.bytes, o.bytes);
    report.files = std::move(index.objects);
    return {};
}

}  // namespace

Result<BundleReport> make_bundle(const std::vector<fs::path>& levels, const proto::BundleOptions& options,
                                 const BundleClock& clock) {
    if (levels.empty()) return platform::fail("a bundle needs at least one level");
    if (options.out.empty()) return platform::fail("a bundle needs a folder to go in");
    if (options.mode == proto::BundleMode::Shared && levels.size() == 1)
        return platform::fail("sharing images needs two levels or more");
    {
        std::error_code ec;
        fs::directory_iterator it(options.out, ec);
        if (!ec && it != fs::directory_iterator())
            return platform::failf("{} is not empty; choose a new folder", display(options.out));
    }
    // Two levels of one file name would land on one file of the folder.
    std::unordered_set<std::string> names;
    for (const fs::path& l : levels) {
        const std::string name = platform::utf8_lossy(l.stem().string());
        if (!names.insert(name).second) return platform::failf("two levels given are called {}", name);
    }

    BundleReport report;
    report.out = display(options.out);
    report.dry_run = options.dry_run;
    if (options.dry_run) {
        if (options.mode == proto::BundleMode::Shared) {
            ZEMT_TRY(ShareReport share, share_images(levels, bundle_share_options(options, options.out)));
            report.share = std::move(share);
        }
        return report;
    }

    const fs::path work = bundle_working_folder(options.out);
    std::error_code ec;
    if (fs::symlink_status(work, ec).type() != fs::file_type::not_found && !ec) {
        fs::remove_all(work, ec);
        if (ec) return std::unexpected(fs_error(ec, fmt::format("clear {}", display(work))));
    }
    fs::create_directories(work, ec);
    if (ec) return std::unexpected(fs_error(ec, fmt::format("make {}", display(work))));

    if (auto filled = fill_working_folder(levels, options, work, clock, report); !filled) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        return std::unexpected(std::move(filled).error());
    }

    const fs::file_status out_status = fs::symlink_status(options.out, ec);
    if (!ec && out_status.type() != fs::file_type::not_found) {
        const std::string what = fmt::format("replace {}", display(options.out));
        if (!fs::is_directory(out_status)) return std::unexpected(platform::os_error(ENOTDIR, what));
        fs::remove(options.out, ec);
        if (ec) return std::unexpected(fs_error(ec, what));
    }
    fs::rename(work, options.out, ec);
    if (ec) return std::unexpected(fs_error(ec, fmt::format("move {} into place", display(options.out))));
    return report;
}

}  // namespace zemt::bake
