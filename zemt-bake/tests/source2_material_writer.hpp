#pragma once
// Compiled Source 2 materials and plain textures for tests and benchmarks: a
// material's DATA block as binary KV3 (names, the six parameter lists) and
// RGBA8 vtex textures of one colour or of given texels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"

namespace zemt::bake::source2::test {

struct VmatIn {
    std::string material_name;  // m_materialName; none when empty
    std::string shader = "csgo_complex.vfx";
    std::vector<std::pair<std::string, std::string>> textures;
    std::vector<std::pair<std::string, double>> floats;
    std::vector<std::pair<std::string, std::int64_t>> ints;
    std::vector<std::pair<std::string, std::array<double, 4>>> vectors;
    std::vector<std::pair<std::string, std::int64_t>> int_attributes;
    std::vector<std::pair<std::string, std::string>> string_attributes;
};

inline Kv3Tree vmat_tree(const VmatIn& m) {
    const auto list = [](const auto& items, const char* value_key, auto make) {
        Kv3TreeArray out;
        for (const auto& [name, value] : items)
            out.push_back(Kv3Tree(Kv3TreeObject{{"m_name", Kv3Tree(name)}, {value_key, make(value)}}));
        return Kv3Tree(std::move(out));
    };
    const auto text = [](const std::string& s) { return Kv3Tree(s); };
    const auto integer = [](std::int64_t v) { return Kv3Tree(v); };
    Kv3TreeObject root;
    if (!m.material_name.empty()) root.push_back({"m_materialName", Kv3Tree(m.material_name)});
    root.push_back({"m_shaderName", Kv3Tree(m.shader)});
    root.push_back({"m_intParams", list(m.ints, "m_nValue", integer)});
    root.push_back({"m_floatParams", list(m.floats, "m_flValue", [](double v) { return Kv3Tree(v); })});
    root.push_back({"m_vectorParams", list(m.vectors, "m_value", [](const std::array<double, 4>& v) {
                        return Kv3Tree(Kv3TreeArray{Kv3Tree(v[0]), Kv3Tree(v[1]), Kv3Tree(v[2]), Kv3Tree(v[3])});
                    })});
    root.push_back({"m_textureParams", list(m.textures, "m_pValue", text)});
    root.push_back({"m_intAttributes", list(m.int_attributes, "m_nValue", integer)});
    root.push_back({"m_stringAttributes", list(m.string_attributes, "m_value", text)});
    return Kv3Tree(std::move(root));
}

inline std::vector<std::byte> write_vmat(const VmatIn& m) { return write_resource({{"DATA", write_kv3(vmat_tree(m))}}); }

// An RGBA8 (format 4) texture of one level.
inline std::vector<std::byte> rgba_vtex(std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t>& texels) {
    std::vector<std::byte> level(texels.size());
    for (std::size_t i = 0; i < texels.size(); ++i) level[i] = std::byte(texels[i]);
    return write_vtex({.width = w, .height = h, .format = 4, .levels = {std::move(level)}});
}
inline std::vector<std::byte> solid_vtex(std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 4> c) {
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{4} * w * h);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) texels.insert(texels.end(), c.begin(), c.end());
    return rgba_vtex(w, h, texels);
}

inline void put_source2_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zemt::bake::source2::test
