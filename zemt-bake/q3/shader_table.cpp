#include "zemt-bake/q3/shader_table.hpp"

#include <optional>

#include "platform/pool.hpp"

namespace zemt::bake::q3 {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ShaderTable load_shader_table(const Pk3Vfs& vfs) {
    ShaderTable table;
    const auto keys = pk3_vfs_list(
        vfs, [](std::string_view key) { return key.starts_with("scripts/") && key.ends_with(".shader"); });
    // Each script read and parsed on the pool on its own; the table is then
    // filled from them in key order, so a later definition still wins.
    auto parsed = platform::pool::map<std::optional<std::vector<Q3Shader>>>(keys.size(), [&](std::size_t i) {
        auto bytes = pk3_vfs_read(vfs, keys[i]);
        if (!bytes) return std::optional<std::vector<Q3Shader>>{};
        return std::optional(parse_shader_script(utf8_lossy(*bytes)));
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!parsed[i]) continue;
        const std::string& key = keys[i];
        for (auto& shader : *parsed[i]) {
            shader.script = key;
            std::string name = shader.name;
            table.shaders.insert_or_assign(std::move(name), std::move(shader));
        }
        parsed[i].reset();
        table.scripts.push_back(key);
    }
    return table;
}

const Q3Shader* find_shader(const ShaderTable& table, std::string_view name) {
    const auto it = table.shaders.find(ascii_lower(name));
    return it == table.shaders.end() ? nullptr : &it->second;
}

}  // namespace zemt::bake::q3
