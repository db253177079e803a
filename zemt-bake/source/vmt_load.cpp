#include "zemt-bake/source/vmt_load.hpp"

#include "platform/log.hpp"
#include "platform/utf8.hpp"

namespace zemt::bake::source {

std::optional<std::string> source_vfs_read_text(const SourceVfs& vfs, std::string_view path) {
    auto bytes = source_vfs_read(vfs, path);
    if (!bytes) return std::nullopt;
    return platform::utf8_lossy(std::span<const std::byte>(*bytes));
}

std::optional<LoadedVmt> load_vmt(const SourceVfs& vfs, std::string_view name) {
    auto file = read_material_file(vfs, name, "vmt");
    if (!file) return std::nullopt;
    // Valid UTF-8 (nearly every material) is parsed where it lies; other
    // bytes are replaced in a copy first.
    const std::string_view raw(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
    auto parsed = platform::is_valid_utf8(raw) ? parse_vmt(raw) : parse_vmt(platform::utf8_lossy(raw));
    if (!parsed) {
        platform::log::warn(kSourceSceneLogTarget, "{}: {}", file->path, parsed.error().to_string());
        return std::nullopt;
    }
    std::vector<std::string> visited;
    auto resolved = resolve_vmt_patch(
        std::move(*parsed), [&vfs](std::string_view path) { return source_vfs_read_text(vfs, path); }, 0, visited);
    if (!resolved) {
        platform::log::warn(kSourceSceneLogTarget, "{}: {}", file->path, resolved.error().to_string());
        return std::nullopt;
    }
    return LoadedVmt{std::move(file->path), std::move(*resolved)};
}

}  // namespace zemt::bake::source
