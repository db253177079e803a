#include "zemt-bake/swbf2/level.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::swbf2 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSwbf2LevelLog = "zemt_bake::swbf2::level";

// The child whose text names a chunk of this kind, or 0 for a kind that is
// not recorded by name.
std::uint32_t name_child(std::uint32_t id) {
    switch (id) {
        case fourcc("bnd_"):
        case fourcc("tex_"):
        case fourcc("sky_"):
        case fourcc("path"):
        case fourcc("modl"):
        case fourcc("coll"):
        case fourcc("plan"):
        case fourcc("tern"):
        case fourcc("lght"):
            return fourcc("NAME");
        case fourcc("entc"):
        case fourcc("ordc"):
        case fourcc("expc"):
            return fourcc("TYPE");
        case fourcc("prim"):
            return fourcc("INFO");
        default:
            return 0;
    }
}

bool has_root(const std::vector<std::byte>& file) {
    return file.size() >= 8 && std::memcmp(file.data(), "ucfb", 4) == 0;
}

// The error of a file that cannot be read: "read {path}" over the system's text.
platform::Error read_error(const fs::path& path, const platform::Error& e) {
    platform::Error out(e.message());
    out.context("read " + path.string());
    return out;
}

// The file's bytes, at most 8 + its root size: a file without the root keeps
// the bytes the root test needs.
platform::Result<std::vector<std::byte>> read_level_file(const fs::path& path) {
    auto file = platform::File::open_regular(path);
    if (!file) return std::unexpected(read_error(path, file.error()));
    auto size = file->size();
    if (!size) return std::unexpected(read_error(path, size.error()));
    std::vector<std::byte> bytes(std::min<std::uint64_t>(*size, 8));
    if (auto r = file->read_exact_at(0, bytes); !r) return std::unexpected(read_error(path, r.error()));
    if (!has_root(bytes)) return bytes;
    const std::uint64_t want = std::min<std::uint64_t>(*size, 8 + std::uint64_t{u32_at(bytes, 4)});
    bytes.resize(want);
    if (auto r = file->read_exact_at(0, bytes); !r) return std::unexpected(read_error(path, r.error()));
    return bytes;
}

// Gives each sublevel whose hash is that of "{prefix}_{word}" its mode word,
// for the map's name, its stem without trailing digits and the base worlds'
// names up to their first "_" as base names, each also with "c" and "g".
void name_sublevels(UcfbLevel& level) {
    if (level.sublevels.empty()) return;
    std::vector<std::string> bases{level.name};
    std::unordered_set<std::string> seen{level.name};
    std::string_view stem = level.name;
    while (!stem.empty() && is_ascii_digit(stem.back())) stem.remove_suffix(1);
    if (!stem.empty() && stem != level.name && seen.emplace(stem).second) bases.emplace_back(stem);
    for (const ChunkRef& w : level.base.worlds) {
        const auto name = chunk_name(chunk_at(level, w));
        if (!name) continue;
        std::string base = name->substr(0, name->find('_'));
        if (base.empty() || !seen.insert(base).second) continue;
        bases.push_back(std::move(base));
    }
    std::string text;
    for (std::string_view word : kModeWords) {
        for (const std::string& base : bases) {
            for (std::string_view suffix : {"", "c", "g"}) {
                // Once every sublevel is named no further text can change anything.
                if (level.mode_names.size() == level.sublevels.size()) return;
                text.assign(base).append(suffix).append("_").append(word);
                const std::uint32_t hash = swbf2_name_hash(text);
                if (level.sublevels.contains(hash)) level.mode_names.try_emplace(hash, word);
            }
        }
    }
}

}  // namespace

void register_chunk(ModeLayer& layer, std::uint32_t file, std::uint64_t offset, const UcfbChunk& chunk) {
    if (chunk.id == fourcc("wrld")) {
        layer.worlds.push_back(ChunkRef{file, offset, chunk.data.size(), chunk.id});
        return;
    }
    const std::uint32_t child = name_child(chunk.id);
    if (child == 0) return;
    std::string name = child_text_lower(chunk.data, child).value_or(std::string());
    if (name.empty()) name = fmt::format("@{}:{}", file, offset);
    layer.chunks.try_emplace(ChunkKey{chunk.id, std::move(name)}, ChunkRef{file, offset, chunk.data.size(), chunk.id});
}

std::string level_file_name(const UcfbLevel& level, std::uint32_t file) {
    if (file < level.file_names.size()) return level.file_names[file];
    return fmt::format("file {}", file);
}

DamagedChunkWarnings::DamagedChunkWarnings(const UcfbLevel& level)
    : level_(level), scope_([this](const UcfbDamage& damage) { warn(damage); }) {}

void DamagedChunkWarnings::warn(const UcfbDamage& damage) {
    // The walked bytes borrow one of the level's files: which one, and where.
    const std::byte* at = damage.payload.data();
    for (std::size_t i = 0; i < level_.files.size(); ++i) {
        const std::vector<std::byte>& file = level_.files[i];
        if (file.empty() || at < file.data() || at > file.data() + file.size()) continue;
        const std::uint64_t offset = std::uint64_t(at - file.data()) + damage.header;
        if (!seen_.emplace(std::uint32_t(i), offset).second) return;
        std::string id;
        for (int k = 0; k < 4; ++k) {
            const auto c = char((damage.id >> (8 * k)) & 0xFF);
            id.push_back(c >= 0x20 && c < 0x7F ? c : '?');
        }
        platform::log::warn(kSwbf2LevelLog,
                            "{}: chunk `{}` at {} claims {} bytes, {} are left in its parent; it and the chunks "
                            "after it there are dropped",
                            level_file_name(level_, std::uint32_t(i)), id, offset, damage.size,
                            damage.payload.size() - damage.header - 8);
        return;
    }
}

platform::Result<UcfbLevel> index_ucfb_level(std::vector<std::vector<std::byte>> files, std::string_view name,
                                             std::vector<std::string> file_names) {
    UcfbLevel level;
    level.files = std::move(files);
    level.file_names = std::move(file_names);
    level.name = ascii_lower(name);
    const DamagedChunkWarnings warnings(level);
    for (std::size_t i = 0; i < level.files.size(); ++i) {
        const std::vector<std::byte>& file = level.files[i];
        if (!has_root(file)) {
            platform::Error e("not a `ucfb` container");
            e.context(fmt::format("file {} is not a `ucfb` container", i));
            if (i < level.file_names.size()) e.context(level.file_names[i]);
            return std::unexpected(std::move(e));
        }
        const auto number = static_cast<std::uint32_t>(i);
        const Bytes bytes(file);
        const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), 8 + std::uint64_t{u32_at(bytes, 4)});
        const Bytes root = bytes.subspan(8, end - 8);
        for (const UcfbChunk& c : ucfb_children(root)) {
            if (c.id != fourcc("lvl_") || c.data.size() < 8) {
                register_chunk(level.base, number, 8 + c.offset, c);
                continue;
            }
            const std::uint32_t hash = u32_at(c.data, 0);
            const std::uint64_t inner = u32_at(c.data, 4);
            const Bytes region = c.data.subspan(8, std::min<std::uint64_t>(c.data.size(), inner + 8) - 8);
            ModeLayer& layer = level.sublevels[hash];
            for (const UcfbChunk& s : ucfb_children(region)) register_chunk(layer, number, 8 + c.offset + 8 + s.offset, s);
        }
    }
    name_sublevels(level);
    return level;
}

std::optional<fs::path> map_path(const Swbf2Install& install, std::string_view name) {
    const auto it = install.maps.find(ascii_lower(name));
    if (it == install.maps.end()) return std::nullopt;
    return it->second;
}

platform::Result<UcfbLevel> read_ucfb_level(const Swbf2Install& install, std::string_view name) {
    const auto path = map_path(install, name);
    if (!path)
        return platform::failf("{}: no such map under {}. `zemt list --swbf2 <dir>` names the ones there are", name,
                               install.folder.string());
    std::vector<std::vector<std::byte>> files;
    std::vector<std::string> names;
    files.reserve(1 + install.shared.size());
    names.reserve(1 + install.shared.size());
    ZEMT_TRY(std::vector<std::byte> own, read_level_file(*path));
    files.push_back(std::move(own));
    names.push_back(path->string());
    for (const fs::path& shared : install.shared) {
        ZEMT_TRY(std::vector<std::byte> bytes, read_level_file(shared));
        files.push_back(std::move(bytes));
        names.push_back(shared.string());
    }
    return index_ucfb_level(std::move(files), name, std::move(names));
}

}  // namespace zemt::bake::swbf2
