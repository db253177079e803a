// The chunk lookups over a read level (level.hpp).

#include <algorithm>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/swbf2/level.hpp"

namespace zemt::bake::swbf2 {

namespace {

bool by_place(const ChunkRef& a, const ChunkRef& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
}

const ModeLayer* mode_layer(const UcfbLevel& level, std::optional<std::uint32_t> mode) {
    if (!mode) return nullptr;
    const auto it = level.sublevels.find(*mode);
    return it == level.sublevels.end() ? nullptr : &it->second;
}

}  // namespace

UcfbChunk chunk_at(const UcfbLevel& level, const ChunkRef& ref) {
    if (ref.file >= level.files.size()) return UcfbChunk{{}, ref.offset, ref.id};
    const Bytes file(level.files[ref.file]);
    if (ref.offset > file.size() || ref.length > file.size() - ref.offset) return UcfbChunk{{}, ref.offset, ref.id};
    return UcfbChunk{file.subspan(ref.offset, ref.length), ref.offset, ref.id};
}

std::vector<ChunkRef> layer_chunks(const ModeLayer& layer, std::uint32_t id) {
    std::vector<ChunkRef> out;
    if (id == fourcc("wrld")) {
        out = layer.worlds;
    } else {
        for (const auto& [key, ref] : layer.chunks)
            if (key.id == id) out.push_back(ref);
    }
    std::sort(out.begin(), out.end(), by_place);
    return out;
}

std::vector<UcfbChunk> chunks_of_kind(const UcfbLevel& level, std::uint32_t id, std::optional<std::uint32_t> mode) {
    std::vector<ChunkRef> refs = layer_chunks(level.base, id);
    if (const ModeLayer* layer = mode_layer(level, mode)) {
        const std::vector<ChunkRef> more = layer_chunks(*layer, id);
        refs.insert(refs.end(), more.begin(), more.end());
    }
    std::vector<UcfbChunk> out;
    out.reserve(refs.size());
    for (const ChunkRef& r : refs) out.push_back(chunk_at(level, r));
    return out;
}

std::optional<UcfbChunk> find_chunk(const UcfbLevel& level, std::uint32_t id, std::string_view name,
                                    std::optional<std::uint32_t> mode) {
    const ChunkKey key{id, ascii_lower(name)};
    if (const ModeLayer* layer = mode_layer(level, mode)) {
        if (const auto it = layer->chunks.find(key); it != layer->chunks.end()) return chunk_at(level, it->second);
    }
    if (const auto it = level.base.chunks.find(key); it != level.base.chunks.end()) return chunk_at(level, it->second);
    return std::nullopt;
}

std::optional<UcfbChunk> first_chunk(const UcfbLevel& level, std::uint32_t id) {
    switch (id) {
        case fourcc("bnd_"):
        case fourcc("sky_"):
        case fourcc("path"):
        case fourcc("plan"):
        case fourcc("lght"):
            break;
        default:
            return std::nullopt;
    }
    const ChunkRef* best = nullptr;
    for (const auto& [key, ref] : level.base.chunks)
        if (key.id == id && (!best || by_place(ref, *best))) best = &ref;
    if (!best) return std::nullopt;
    return chunk_at(level, *best);
}

std::vector<std::string> mode_list(const UcfbLevel& level) {
    std::vector<std::string> out;
    for (const auto& [hash, word] : level.mode_names) out.push_back(word);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::uint32_t> find_mode(const UcfbLevel& level, std::string_view word) {
    for (const auto& [hash, name] : level.mode_names)
        if (ascii_iequal(name, word)) return hash;
    return std::nullopt;
}

std::vector<std::uint32_t> unnamed_sublevels(const UcfbLevel& level) {
    std::vector<std::uint32_t> out;
    for (const auto& [hash, layer] : level.sublevels)
        if (!level.mode_names.contains(hash)) out.push_back(hash);
    return out;
}

}  // namespace zemt::bake::swbf2
