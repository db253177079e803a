#include "zemt-bake/source2/vertex.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "zemt/bc/block.hpp"

namespace zemt::bake::source2 {

namespace {

template <typename T>
T vertex_le(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

std::array<float, 3> vertex_unit_or_up(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    if (l > 1e-6f) return {x / l, y / l, z / l};
    return {0, 0, 1};
}

}  // namespace

std::optional<AttributeValues> decode_vertex_attribute(std::span<const std::byte> bytes, std::uint32_t format) {
    AttributeValues out;
    const std::byte* p = bytes.data();
    const auto need = [&](std::size_t n, std::uint8_t count) {
        out.count = count;
        return bytes.size() >= n;
    };
    switch (format) {
        case 2:
        case 6:
        case 16:
        case 41: {
            const std::uint8_t n = format == 2 ? 4 : format == 6 ? 3 : format == 16 ? 2 : 1;
            if (!need(4u * n, n)) return std::nullopt;
            for (int i = 0; i < n; ++i) out.v[i] = std::bit_cast<float>(vertex_le<std::uint32_t>(p + 4 * i));
            return out;
        }
        case 10:
        case 34: {
            const std::uint8_t n = format == 10 ? 4 : 2;
            if (!need(2u * n, n)) return std::nullopt;
            for (int i = 0; i < n; ++i) out.v[i] = bc::half_to_float(vertex_le<std::uint16_t>(p + 2 * i));
            return out;
        }
        case 11:
        case 35: {
            const std::uint8_t n = format == 11 ? 4 : 2;
            if (!need(2u * n, n)) return std::nullopt;
            for (int i = 0; i < n; ++i) out.v[i] = static_cast<float>(vertex_le<std::uint16_t>(p + 2 * i)) / 65535.0f;
            return out;
        }
        case 13:
        case 37: {
            const std::uint8_t n = format == 13 ? 4 : 2;
            if (!need(2u * n, n)) return std::nullopt;
            for (int i = 0; i < n; ++i)
                out.v[i] = std::max(static_cast<float>(vertex_le<std::int16_t>(p + 2 * i)) / 32767.0f, -1.0f);
            return out;
        }
        case 28:
        case 29:
            if (!need(4, 4)) return std::nullopt;
            for (int i = 0; i < 4; ++i) out.v[i] = static_cast<float>(std::to_integer<std::uint8_t>(p[i])) / 255.0f;
            return out;
        case 31:
            if (!need(4, 4)) return std::nullopt;
            for (int i = 0; i < 4; ++i)
                out.v[i] = std::max(static_cast<float>(static_cast<std::int8_t>(p[i])) / 127.0f, -1.0f);
            return out;
        default:
            return std::nullopt;
    }
}

std::array<float, 3> decode_compressed_normal(std::uint8_t a, std::uint8_t b) {
    float x = static_cast<float>(a) - 128.0f;
    float y = static_cast<float>(b) - 128.0f;
    const float zsign = x < 0 ? -1.0f : 1.0f;
    x = x < 0 ? std::fabs(x) - 1.0f : x;
    y = y < 0 ? std::fabs(y) - 1.0f : y;
    x -= 64.0f;
    y -= 64.0f;
    const float xs = x < 0 ? -1.0f : 1.0f;
    const float ys = y < 0 ? -1.0f : 1.0f;
    x = (x < 0 ? std::fabs(x) - 1.0f : x) / 63.0f;
    y = (y < 0 ? std::fabs(y) - 1.0f : y) / 63.0f;
    const float z = 1.0f - x - y;
    const float l = std::sqrt(x * x + y * y + z * z);
    if (l > 1e-6f) return {xs * x / l, ys * y / l, zsign * z / l};
    return {0, 0, 1};
}

std::array<float, 3> decode_packed_normal(std::uint32_t v) {
    float x = static_cast<float>((v >> 12) & 1023u) / 1023.0f * 2.0f - 1.0f;
    float y = static_cast<float>(v >> 22) / 1023.0f * 2.0f - 1.0f;
    const float z = 1.0f - std::fabs(x) - std::fabs(y);
    const float t = std::min(std::max(-z, 0.0f), 1.0f);
    x += x >= 0 ? -t : t;
    y += y >= 0 ? -t : t;
    return vertex_unit_or_up(x, y, z);
}

DecodedNormal decode_normal(std::span<const std::byte> bytes, std::uint32_t format) {
    DecodedNormal out;
    if (format == 28) {
        const auto at = [&](std::size_t i) {
            return i < bytes.size() ? std::to_integer<std::uint8_t>(bytes[i]) : std::uint8_t{0};
        };
        out.normal = decode_compressed_normal(at(0), at(1));
        const auto t = decode_compressed_normal(at(2), at(3));
        out.tangent = std::array<float, 4>{t[0], t[1], t[2], at(3) >= 128 ? 1.0f : -1.0f};
        return out;
    }
    if (format == 42) {
        if (bytes.size() >= 4) out.normal = decode_packed_normal(vertex_le<std::uint32_t>(bytes.data()));
        return out;
    }
    const auto values = decode_vertex_attribute(bytes, format);
    if (!values || values->count < 3) return out;
    const float x = values->v[0], y = values->v[1], z = values->v[2];
    if (format == 11 || format == 29) {
        const float ux = 2 * x - 1, uy = 2 * y - 1, uz = 2 * z - 1;
        if (std::fabs(ux * ux + uy * uy + uz * uz - 1.0f) < 0.2f) {
            out.normal = {ux, uy, uz};
            return out;
        }
    }
    out.normal = vertex_unit_or_up(x, y, z);
    return out;
}

std::uint8_t byte_colour(float c) {
    if (std::isnan(c)) return 0;
    if (c > 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(std::max(c, 0.0f) * 255.0f));
}

}  // namespace zemt::bake::source2
