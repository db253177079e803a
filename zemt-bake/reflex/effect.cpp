#include "zemt-bake/reflex/effect.hpp"

#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/reflex/fields.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr std::size_t kTextField = 128;

std::string text_at(std::span<const std::byte> body, std::size_t at) {
    return reflex_text_field(body.subspan(at, kTextField));
}

Vec3f vec3_at(std::span<const std::byte> body, std::size_t at) {
    return {reflex_le<float>(body, at), reflex_le<float>(body, at + 4), reflex_le<float>(body, at + 8)};
}

}  // namespace

EffectMeshNode read_effect_mesh_node(std::span<const std::byte, 2140> body) {
    EffectMeshNode n;
    n.mesh = text_at(body, 0);
    for (std::size_t slot = 0; slot < 8; ++slot) {
        for (std::size_t c = 0; c < 4; ++c) n.tints[slot][c] = reflex_le<float>(body, 768 + 16 * slot + 4 * c);
        n.materials[slot] = text_at(body, 1024 + kTextField * slot);
    }
    n.tail_byte_0 = reflex_le<std::uint8_t>(body, 2135);
    n.tail_byte_1 = reflex_le<std::uint8_t>(body, 2136);
    n.tail_word = reflex_le<std::uint16_t>(body, 2137);
    return n;
}

EffectPointLight read_effect_point_light(std::span<const std::byte, 168> body) {
    return {.mount = text_at(body, 32),
            .color = vec3_at(body, 0),
            .intensity = reflex_le<float>(body, 16),
            .inner_radius = reflex_le<float>(body, 20),
            .radius = reflex_le<float>(body, 24)};
}

EffectSpotLight read_effect_spot_light(std::span<const std::byte, 184> body) {
    return {.mount = text_at(body, 44),
            .color = vec3_at(body, 0),
            .intensity = reflex_le<float>(body, 16),
            .inner_radius = reflex_le<float>(body, 20),
            .radius = reflex_le<float>(body, 24),
            .inner_angle = reflex_le<float>(body, 36),
            .outer_angle = reflex_le<float>(body, 40),
            .flag = reflex_le<std::uint8_t>(body, 172) != 0};
}

platform::Result<ReflexEffect> parse_reflex_effect(std::span<const std::byte> file) {
    const std::uint64_t length = file.size();
    if (length < kEffectHeaderBytes)
        return platform::failf("effect of {} bytes is shorter than its {} byte header", length, kEffectHeaderBytes);
    const auto format = reflex_le<std::uint16_t>(file, 0), tag = reflex_le<std::uint16_t>(file, 2);
    if (format != kEffectFormat || tag != kEffectTag)
        return platform::failf("effect header {}/{:#x} is not {}/{:#x}", format, tag, kEffectFormat, kEffectTag);
    // Three counts at 8, three offsets at 20: inside the header.
    ByteReader header(file, 8);
    std::array<std::uint32_t, 6> words{};
    for (auto& w : words) {
        ZEMT_TRY(w, header.read_u32());
    }
    const std::array<std::uint32_t, 3> counts{words[0], words[1], words[2]}, offsets{words[3], words[4], words[5]};
    int section = 2;
    while (section >= 0 && offsets[static_cast<std::size_t>(section)] < kEffectHeaderBytes) --section;
    if (section < 0) return platform::fail("effect has no node section inside the file");

    ReflexEffect effect;
    std::uint64_t p = offsets[static_cast<std::size_t>(section)];
    const std::uint32_t count = counts[static_cast<std::size_t>(section)];
    for (std::uint32_t n = 0; n < count; ++n) {
        // p stays within the file (every body ends inside it) or is the
        // section's offset, below 2^32: p + 1 + size cannot wrap.
        ByteReader node(file, p);
        const auto type = node.read_u8();
        if (!type) return std::unexpected(platform::Error(type.error()).context(fmt::format("effect node {} at {}", n, p)));
        if (*type >= kEffectNodeBodyBytes.size())
            return platform::failf("effect node {} at {} has unknown type {}", n, p, *type);
        const std::size_t size = kEffectNodeBodyBytes[*type];
        const auto body = node.read_bytes(size);
        if (!body)
            return std::unexpected(
                platform::Error(body.error()).context(fmt::format("effect node {} of type {} at {}", n, *type, p)));
        switch (*type) {
            case kEffectMeshNode: effect.mesh_nodes.push_back(read_effect_mesh_node(body->first<2140>())); break;
            case kEffectPointLight: effect.point_lights.push_back(read_effect_point_light(body->first<168>())); break;
            case kEffectSpotLight: effect.spot_lights.push_back(read_effect_spot_light(body->first<184>())); break;
            default: break;
        }
        p += 1 + size;
    }
    return effect;
}

}  // namespace zemt::bake::reflex
