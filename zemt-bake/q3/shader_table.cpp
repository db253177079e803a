#include "zemt-bake/q3/shader_table.hpp"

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
    for (const auto& key : keys) {
        auto bytes = pk3_vfs_read(vfs, key);
        if (!bytes) continue;
        for (auto& shader : parse_shader_script(utf8_lossy(*bytes))) {
            shader.script = key;
            std::string name = shader.name;
            table.shaders.insert_or_assign(std::move(name), std::move(shader));
        }
        table.scripts.push_back(key);
    }
    return table;
}

const Q3Shader* find_shader(const ShaderTable& table, std::string_view name) {
    const auto it = table.shaders.find(ascii_lower(name));
    return it == table.shaders.end() ? nullptr : &it->second;
}

}  // namespace zemt::bake::q3
