#include "zemt-bake/share/share.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt/resolve.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/thin.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Result;
using platform::Status;

namespace {

std::mutex g_hook_mu;
std::function<void(std::size_t)> g_level_hook;

void run_level_hook(std::size_t i) {
    std::function<void(std::size_t)> hook;
    {
        std::lock_guard lock(g_hook_mu);
        hook = g_level_hook;
    }
    if (hook) hook(i);
}

std::string hex16(std::uint64_t v) { return fmt::format("{:016x}", v); }

std::string path_text(const fs::path& p) { return p.string(); }

// The file stem as text, with U+FFFD for what cannot be shown.
std::string level_name(const fs::path& p) { return platform::utf8_lossy(p.stem().string()); }

// A manifest's content text as a u64: an optional "+", then hexadecimal
// digits of either case, the value within 64 bits.
std::optional<std::uint64_t> parse_content_text(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        if (v > (UINT64_MAX >> 4)) return std::nullopt;
        v = (v << 4) | d;
    }
    return v;
}

std::string canonical_key(const fs::path& p) { return canonical_or_given(p).string(); }

// Paths compared component by component.
bool same_path(const fs::path& a, const fs::path& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string toml_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{:04X}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

const char* toml_bool(bool b) { return b ? "true" : "false"; }

std::uint64_t sum_sizes(const BlobTable& table, const KeySet& keys) {
    std::uint64_t total = 0;
    for (const BlobKey& k : keys) total = platform::sat_add(total, table.at(k).size);
    return total;
}

}  // namespace

namespace detail {
void set_share_level_hook(std::function<void(std::size_t)> hook) {
    std::lock_guard lock(g_hook_mu);
    g_level_hook = std::move(hook);
}
}  // namespace detail

// ---- Levels and stores for sharing ----

fs::path canonical_or_given(const fs::path& path) {
    auto c = platform::canonical(path);
    return c ? *c : path;
}

fs::path level_output_path(const fs::path& level, const std::optional<fs::path>& out_dir) {
    return out_dir ? *out_dir / level.filename() : level;
}

fs::path share_temp_path(const fs::path& out) {
    fs::path p = out;
    p.replace_filename(fmt::format("{}.{}.share.tmp", out.filename().string(), platform::process_id()));
    return p;
}

void carry_symbols(const fs::path& level, const fs::path& out) {
    auto r = symbols::copy_symbols_sidecar(level, out);
    if (!r) platform::log::warn(kShareLog, "{}: symbols not carried over: {}", path_text(out), r.error());
}

Result<LevelFile> open_level_for_share(const fs::path& path, const BlobSourceList& shared_sources,
                                       StoreCache& cache, const StoreSkipSet& skip) {
    auto opened = LevelFile::open(path);
    if (!opened) return std::unexpected(std::move(opened).error().context(path_text(path)));
    LevelFile level = std::move(*opened);

    auto sources = std::make_shared<BlobSourceList>(shared_sources.sources());
    for (const fs::path& store_path : stores_at_hand(path, {})) {
        const std::string key = canonical_key(store_path);
        if (skip.contains(key)) continue;
        if (auto it = cache.find(key); it != cache.end()) {
            if (it->second) sources->push(it->second);
            continue;
        }
        auto store = vusk::open_store_file(store_path);
        if (!store) {
            cache.emplace(key, nullptr);
            platform::log::warn(kShareLog, "{}: {}", path_text(store_path), store.error());
            continue;
        }
        cache.emplace(key, *store);
        sources->push(std::move(*store));
    }
    level.fallback = std::move(sources);
    return level;
}

Result<std::vector<vusk::StorePtr>> open_store_dirs(const std::vector<fs::path>& dirs) {
    if (dirs.empty()) return std::vector<vusk::StorePtr>{};
    BlobSourceList list;
    std::vector<StoreOpenFailure> failures = open_stores(list, dirs);
    if (!failures.empty())
        return std::unexpected(std::move(failures.front().error).context(path_text(failures.front().path)));
    std::vector<vusk::StorePtr> out;
    for (const BlobSourcePtr& s : list.sources())
        if (auto store = std::dynamic_pointer_cast<const vusk::Store>(s)) out.push_back(std::move(store));
    return out;
}

// ---- The report file ----

std::string format_share_report_toml(const ShareReport& r) {
    std::string out = "[shared]\n";
    const SharedRow& s = r.shared;
    out += fmt::format("path = {}\nid = {}\nblobs = {}\nbytes = {}\nraw = {}\ncarried = {}\nrewritten = {}\n",
                       toml_string(s.path), toml_string(s.id), s.blobs, s.bytes, s.raw, s.carried,
                       toml_bool(s.rewritten));
    for (const LevelShareRow& l : r.levels) {
        out += "\n[[levels]]\n";
        out += fmt::format("source = {}\nout = {}\nname = {}\nsource_identity = {}\nidentity = {}\n",
                           toml_string(l.source), toml_string(l.out), toml_string(l.name),
                           toml_string(l.source_identity), toml_string(l.identity));
        out += fmt::format(
            "renamed = {}\nfat = {}\nimages = {}\nraw = {}\nembedded = {}\nembedded_raw = {}\nshared = {}\n"
            "shared_runs = {}\nrewritten = {}\n",
            toml_bool(l.renamed), toml_bool(l.fat), l.images, l.raw, l.embedded, l.embedded_raw, l.shared,
            l.shared_runs, toml_bool(l.rewritten));
    }
    return out;
}

// ---- The run ----

Result<ShareReport> share_images(const std::vector<fs::path>& level_paths, const ShareOptions& options) {
    // 1-2. Checks before anything is read.
    if (level_paths.empty()) return platform::fail("share needs the levels to share images between");
    if (options.min_maps < 2)
        return platform::fail("--min-maps must be at least 2: an image one level names is not shared");

    // 3-6. The existing shared store.
    fs::path shared_folder = options.shared_store.parent_path();
    if (shared_folder.empty()) shared_folder = ".";
    ZEMT_TRY(std::optional<vusk::Manifest> manifest, vusk::read_manifest(shared_folder));
    std::vector<ShareStoreEntry> existing;
    if (manifest) {
        for (const vusk::Part& part : manifest->parts) {
            const fs::path part_path = shared_folder / part.name;
            auto store = vusk::open_store_file(part_path);
            if (!store) return std::unexpected(std::move(store).error().context(path_text(part_path)));
            const std::uint64_t id = (*store)->header().content_id;
            const auto said = parse_content_text(part.content);
            if (!said || *said != id)
                return platform::failf(
                    "{} holds {:016x}, where {} says {}; the repository is not what its manifest describes",
                    path_text(part_path), id, vusk::kManifestName, part.content);
            existing.push_back(ShareStoreEntry{part_path, std::move(*store)});
        }
    } else if (platform::stat(options.shared_store)) {
        auto store = vusk::open_store_file(options.shared_store);
        if (!store) return std::unexpected(std::move(store).error().context(path_text(options.shared_store)));
        existing.push_back(ShareStoreEntry{options.shared_store, std::move(*store)});
    }

    // 7. The shared sources; 8. the skip set.
    BlobSourceList shared_sources;
    for (const ShareStoreEntry& e : existing) shared_sources.push(e.store);
    ZEMT_TRY(std::vector<vusk::StorePtr> dir_stores, open_store_dirs(options.store_dirs));
    for (vusk::StorePtr& s : dir_stores) shared_sources.push(std::move(s));
    StoreSkipSet skip;
    for (const ShareStoreEntry& e : existing) skip.insert(canonical_key(e.path));

    // 9-12. The levels.
    StoreCache cache;
    std::vector<ShareLevel> levels;
    levels.reserve(level_paths.size());
    std::unordered_set<std::string> names;
    for (const fs::path& path : level_paths) {
        ZEMT_TRY(LevelFile level, open_level_for_share(path, shared_sources, cache, skip));
        std::string name = level_name(path);
        if (!names.insert(name).second) return platform::failf("two levels given are called {}", name);
        auto images = collect_image_blobs(level);
        if (!images) return std::unexpected(std::move(images).error().context(path_text(path)));
        ShareLevel l{path, std::move(name), std::move(level), std::move(*images), {}, {}, 0, 0, false};
        for (const auto& [key, bytes] : l.images.new_blobs) l.inline_keys.insert(key);
        l.identity = identity_with_new_images(l.level, l.images);
        l.images.new_blobs.clear();
        l.source_identity = l.level.identity();
        l.fat = std::find(options.fat.begin(), options.fat.end(), l.name) != options.fat.end();
        for (std::size_t i = 0; i < l.images.refs.size(); ++i) l.positions.emplace(l.images.refs[i].key, i);
        levels.push_back(std::move(l));
    }
    // 13.
    for (const std::string& f : options.fat)
        if (!names.contains(f)) return platform::failf("--fat {} names no level given", f);

    // 14-15. The blob table and the naming lists.
    BlobTable table;
    std::unordered_map<BlobKey, std::vector<std::uint64_t>> naming;
    std::vector<BlobKey> table_order;  // keys in the order they entered the table
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const ShareLevel& l = levels[i];
        for (const LevelBlobRef& r : l.images.refs) {
            auto [it, fresh] = table.try_emplace(r.key);
            if (fresh) {
                std::uint16_t kind = kBlobKindImage;
                if (auto k = l.images.kinds.find(r.key); k != l.images.kinds.end()) kind = k->second;
                it->second = vusk::PlannedBlob{r.key, r.meta, r.size, kind};
                table_order.push_back(r.key);
            } else if (it->second.size != r.size) {
                return platform::failf("blob {} is named at {} B and at {} B", r.key, it->second.size, r.size);
            }
            naming[r.key].push_back(i);
        }
    }

    // 16-17. The selection.
    KeySet selected;
    std::vector<BlobKey> selected_order;
    for (const BlobKey& k : table_order)
        if (naming[k].size() >= options.min_maps && selected.insert(k).second) selected_order.push_back(k);
    std::uint64_t carried = 0;
    if (!options.prune) {
        for (const ShareStoreEntry& e : existing)
            for (const vusk::StoreEntry& se : e.store->entries()) {
                if (!selected.insert(se.key).second) continue;
                selected_order.push_back(se.key);
                ++carried;
                table.try_emplace(se.key, vusk::PlannedBlob{se.key, se.meta, se.unpacked, se.kind});
            }
    }

    // 18. The keep sets.
    const std::vector<KeySet> keep = level_key_sets(levels, selected);

    // 19-21. Origins, and what cannot be found.
    std::unordered_map<BlobKey, ShareOrigin> origins;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> missing;
    auto add_missing = [&](const std::string& label, std::uint64_t count, std::uint64_t bytes) {
        auto& m = missing[label];
        m.first += count;
        m.second = platform::sat_add(m.second, bytes);
    };
    for (const BlobKey& k : selected_order) {
        const std::uint64_t raw = table.at(k).size;
        if (auto info = shared_sources.blob_info(k); info && info->unpacked == raw) {
            origins.emplace(k, ShareOrigin{ShareOrigin::Kind::SharedSources, 0});
            continue;
        }
        bool found = false;
        const auto& names_k = naming[k];
        for (std::uint64_t i : names_k) {
            ZEMT_TRY(std::optional<BlobInfo> info, level_blob_info(levels[i].level, k));
            if (info && info->unpacked == raw) {
                origins.emplace(k, ShareOrigin{ShareOrigin::Kind::LevelStored, static_cast<std::size_t>(i)});
                found = true;
                break;
            }
            if (levels[i].inline_keys.contains(k)) {
                origins.emplace(k, ShareOrigin{ShareOrigin::Kind::LevelInline, static_cast<std::size_t>(i)});
                found = true;
                break;
            }
        }
        if (!found) add_missing(names_k.empty() ? "the old shared.vusk" : levels[names_k.front()].name, 1, raw);
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::uint64_t count = 0, bytes = 0;
        for (const LevelBlobRef& r : levels[i].images.refs) {
            if (!keep[i].contains(r.key) || levels[i].inline_keys.contains(r.key)) continue;
            const std::uint64_t raw = table.at(r.key).size;
            ZEMT_TRY(std::optional<BlobInfo> info, level_blob_info(levels[i].level, r.key));
            if (!info || info->unpacked != raw) {
                ++count;
                bytes = platform::sat_add(bytes, raw);
            }
        }
        if (count > 0) add_missing(levels[i].name, count, bytes);
    }
    if (!missing.empty()) {
        std::vector<std::pair<std::uint64_t, std::string>> lines;
        const std::vector<std::string> texts = share_level_lines(missing);
        std::size_t n = 0;
        for (const auto& [label, counts] : missing) lines.emplace_back(counts.second, texts[n++]);
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) joined += "\n  ";
            joined += lines[i].second;
        }
        return platform::failf(
            "images that no level carries and no blob file at hand holds, so nothing was written:\n  {}", joined);
    }

    // 22. The planned list in layout order, and the shared set's id.
    std::vector<std::unordered_map<BlobKey, std::uint64_t>> positions;
    positions.reserve(levels.size());
    for (const ShareLevel& l : levels) positions.push_back(l.positions);
    std::vector<BlobOwners> owners = shared_blob_owners(selected_order, naming, positions);
    layout_order(owners);
    std::vector<BlobKey> layout_keys;
    layout_keys.reserve(owners.size());
    for (const BlobOwners& o : owners) layout_keys.push_back(o.key);
    std::vector<BlobOwners>().swap(owners);
    const std::vector<vusk::PlannedBlob> planned = keys_with_entries(layout_keys, table);
    SharedRow shared_row;
    shared_row.path = path_text(options.shared_store);
    shared_row.blobs = planned.size();
    {
        std::vector<vusk::StoreEntry> by_key;
        by_key.reserve(planned.size());
        for (const vusk::PlannedBlob& b : planned) {
            vusk::StoreEntry e;
            e.key = b.key;
            e.unpacked = b.size;
            by_key.push_back(e);
            shared_row.raw = platform::sat_add(shared_row.raw, b.size);
        }
        std::sort(by_key.begin(), by_key.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        shared_row.id = hex16(vusk::store_content_id(by_key));
    }
    shared_row.carried = options.prune ? 0 : carried;

    // 23. The shared store.
    std::vector<SharePart> parts;
    std::vector<fs::path> let_go;
    std::uint64_t blobs_written = 0;
    if (!options.dry_run) {
        SharedWriteInput in;
        in.shared_folder = shared_folder;
        in.planned = planned;
        in.table = &table;
        in.origins = &origins;
        in.levels = levels;
        in.shared_sources = &shared_sources;
        in.existing = existing;
        in.manifest = &manifest;
        in.part_bytes = options.part_bytes;
        in.batch_bytes = options.batch_bytes;
        in.repack = options.repack;
        in.prune = options.prune;
        ZEMT_TRY(SharedWriteResult written, write_shared_parts(in));
        parts = std::move(written.parts);
        let_go = std::move(written.let_go);
        blobs_written = written.blobs_written;
    } else {
        for (ShareStoreEntry& k : kept_parts(existing, options.repack, options.prune))
            parts.push_back(SharePart{k.path, k.store, k.store->header().blob_count, 0});
    }

    // 24-30. The levels.
    ShareReport report;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        ShareLevel& l = levels[i];
        const fs::path out = level_output_path(l.path, options.out_dir);
        const bool in_place = same_path(canonical_or_given(out), canonical_or_given(l.path));
        ZEMT_TRY(std::vector<vusk::StoreEntry> assets, asset_entries(l.level));
        bool final_state = in_place && l.inline_keys.empty() && l.level.find("zemt.packs") == nullptr &&
                           assets.size() == keep[i].size();
        if (final_state)
            for (const vusk::StoreEntry& e : assets)
                if (!keep[i].contains(e.key)) {
                    final_state = false;
                    break;
                }
        const bool untouched = options.dry_run || final_state;
        const std::vector<BlobKey> shared_keys =
            keys_not_in_set(std::span<const LevelBlobRef>(l.images.refs), keep[i]);
        const std::uint64_t runs = level_read_runs(shared_keys, parts, planned);

        if (!untouched) {
            run_level_hook(i);
            if (out.has_parent_path() && !out.parent_path().empty()) {
                auto made = platform::create_dirs(out.parent_path());
                if (!made)
                    return std::unexpected(platform::Error(made.error().message())
                                               .context(fmt::format("create {}", path_text(out.parent_path()))));
            }
            const CollectedImages* images = &l.images;
            std::optional<CollectedImages> again;
            if (!l.inline_keys.empty()) {
                auto collected = collect_image_blobs(l.level);
                if (!collected) return std::unexpected(std::move(collected).error().context(path_text(l.path)));
                again = std::move(*collected);
                images = &*again;
            }
            const KeySet& keeps = keep[i];
            const fs::path tmp = share_temp_path(out);
            auto embedded =
                embed_level(l.level, *images, [&](const LevelBlobRef& r) { return keeps.contains(r.key); }, tmp);
            if (!embedded) {
                (void)platform::remove_file(tmp);
                return std::unexpected(std::move(embedded).error().context(path_text(l.path)));
            }
            again.reset();
            if (embedded->identity != l.identity) {
                (void)platform::remove_file(tmp);
                return platform::failf("{}: the level came out as {:016x}, where {:016x} was worked out; it is left "
                                       "as it was",
                                       path_text(l.path), embedded->identity, l.identity);
            }
            if (auto renamed = platform::rename_replace(tmp, out); !renamed) {
                (void)platform::remove_file(tmp);
                return std::unexpected(platform::Error(renamed.error().message())
                                           .context(fmt::format("rename {}", path_text(tmp))));
            }
            if (!(in_place && embedded->identity == l.source_identity)) carry_symbols(l.path, out);
        }

        const bool renamed_images = !l.inline_keys.empty();
        platform::log::info(kShareLog, "{}: {} images, {} inside, {} shared in {} runs{}", l.name,
                            l.images.refs.size(), keep[i].size(), shared_keys.size(), runs,
                            renamed_images ? ", renamed" : "");

        LevelShareRow row;
        row.source = path_text(l.path);
        row.out = path_text(out);
        row.name = l.name;
        row.source_identity = hex16(l.source_identity);
        row.identity = hex16(l.identity);
        row.renamed = l.identity != l.source_identity;
        row.fat = l.fat;
        row.images = l.images.refs.size();
        for (const LevelBlobRef& r : l.images.refs) row.raw = platform::sat_add(row.raw, r.size);
        row.embedded = keep[i].size();
        row.embedded_raw = sum_sizes(table, keep[i]);
        row.shared = shared_keys.size();
        row.shared_runs = runs;
        row.rewritten = !untouched;
        report.levels.push_back(std::move(row));
    }

    // 31. The shared row.
    for (const SharePart& p : parts) {
        std::uint64_t bytes = p.store->length();
        if (auto m = platform::stat(p.path)) bytes = m->size;
        shared_row.bytes = platform::sat_add(shared_row.bytes, bytes);
    }
    shared_row.rewritten = !options.dry_run && (blobs_written > 0 || options.repack || options.prune);
    report.shared = std::move(shared_row);

    // 32. The report file.
    if (options.report) {
        const std::string text = format_share_report_toml(report);
        auto written = platform::write_file_atomic(
            *options.report, std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()));
        if (!written)
            return std::unexpected(platform::Error(written.error().message())
                                       .context(fmt::format("write {}", path_text(*options.report))));
    }

    // The stores "shared.json" no longer lists go last: until every level is
    // written, levels not yet rewritten still read their images from them.
    ZEMT_TRY_VOID(let_go_of_stores(let_go));
    return report;
}

}  // namespace zemt::bake
