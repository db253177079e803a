#include "zemt-bake/source/props.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/keyvalues.hpp"

namespace zemt::bake::source {

namespace {

using platform::Result;
using platform::Status;

// A little-endian value at `at` when its bytes lie within `bytes`.
template <typename T>
std::optional<T> phy_value_at(std::span<const std::byte> bytes, std::int64_t at) {
    if (at < 0 || static_cast<std::uint64_t>(at) > bytes.size() || sizeof(T) > bytes.size() - static_cast<std::size_t>(at))
        return std::nullopt;
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

std::string phy_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first pair of a block with the key (ASCII case-insensitively).
const KvPair* phy_first_pair(const std::vector<KvPair>& pairs, std::string_view key) {
    for (const KvPair& p : pairs)
        if (ascii_iequal(p.key, key)) return &p;
    return nullptr;
}
const std::string* phy_first_text(const std::vector<KvPair>& pairs, std::string_view key) {
    const KvPair* p = phy_first_pair(pairs, key);
    return p ? p->value.text() : nullptr;
}
std::optional<float> phy_number(const std::string* text) {
    if (!text) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*text));
}

std::uint64_t phy_index_from(float v) {
    if (!(v > 0)) return 0;  // negative and NaN
    if (v >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

void read_phy_text(std::string_view text, PhyCollision& out, std::size_t solids) {
    auto kv = parse_keyvalues(text);
    if (!kv) return;
    float mass_sum = 0;
    bool any_mass = false;
    std::optional<float> total;
    std::vector<std::pair<std::uint64_t, std::string>> names;
    for (const KvPair& pair : *kv) {
        if (ascii_iequal(pair.key, "solid")) {
            const auto* block = pair.value.block();
            if (!block) continue;
            if (auto m = phy_number(phy_first_text(*block, "mass"))) {
                mass_sum += *m;
                any_mass = true;
            }
            if (auto i = phy_number(phy_first_text(*block, "index"))) {
                if (const std::string* name = phy_first_text(*block, "name"))
                    names.emplace_back(phy_index_from(*i), phy_lower(trim_unicode_space(*name)));
            }
            if (!out.surface_prop) {
                if (const std::string* sp = phy_first_text(*block, "surfaceprop")) {
                    const std::string_view t = trim_unicode_space(*sp);
                    if (!t.empty()) out.surface_prop = phy_lower(t);
                }
            }
        } else if (ascii_iequal(pair.key, "editparams")) {
            total.reset();
            if (const auto* block = pair.value.block()) total = phy_number(phy_first_text(*block, "totalmass"));
        }
    }
    if (total) out.mass = total;
    else if (any_mass) out.mass = mass_sum;
    out.solid_names.assign(solids, std::nullopt);
    for (auto& [index, name] : names)
        if (index < solids) out.solid_names[static_cast<std::size_t>(index)] = std::move(name);
}

}  // namespace

float phy_metres_to_units() { return std::bit_cast<float>(std::uint32_t{0x421D7AF6}); }

Status read_ledge_tree(std::span<const std::byte> surface, std::uint64_t node, std::uint32_t depth,
                       std::vector<std::vector<std::array<float, 3>>>& pieces) {
    if (depth > kLedgeMaxDepth) return platform::fail("ledge tree too deep");
    if (pieces.size() > kPhyMaxPieces) return platform::fail("too many convex pieces");
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(node, surface.size() + 1));
    const auto right = phy_value_at<std::int32_t>(surface, at);
    if (!right) return platform::fail("truncated");
    if (*right != 0) {
        ZEMT_TRY_VOID(read_ledge_tree(surface, static_cast<std::uint64_t>(at) + 28, depth + 1, pieces));
        const std::int64_t r = at + *right;
        if (r < 0) return platform::fail("right node overflow");
        return read_ledge_tree(surface, static_cast<std::uint64_t>(r), depth + 1, pieces);
    }
    const auto ledge_rel = phy_value_at<std::int32_t>(surface, at + 4);
    if (!ledge_rel) return platform::fail("truncated");
    const std::int64_t ledge = at + *ledge_rel;
    if (ledge < 0) return platform::fail("ledge offset overflow");
    const auto points_rel = phy_value_at<std::int32_t>(surface, ledge);
    if (!points_rel) return platform::fail("truncated");
    if (*points_rel < 1) return platform::fail("ledge points behind the ledge");
    if (!phy_value_at<std::array<std::byte, 16>>(surface, ledge)) return platform::fail("truncated");
    const std::uint16_t triangles = *phy_value_at<std::uint16_t>(surface, ledge + 12);
    if (triangles < 1 || triangles > kLedgeMaxTriangles) return platform::failf("ledge with {} triangles", triangles);
    // The distinct start points, ascending.
    std::vector<std::uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(triangles) * 3);
    for (std::int64_t t = 0; t < triangles; ++t) {
        for (std::int64_t e = 1; e <= 3; ++e) {
            const auto edge = phy_value_at<std::uint32_t>(surface, ledge + 16 + 16 * t + 4 * e);
            if (!edge) return platform::fail("truncated");
            indices.push_back(static_cast<std::uint16_t>(*edge & 0xFFFF));
        }
    }
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    if (indices.size() > kLedgeMaxPoints) return platform::fail("ledge with too many points");
    const std::int64_t points = ledge + *points_rel;
    const float k = phy_metres_to_units();
    std::vector<std::array<float, 3>> piece;
    piece.reserve(indices.size());
    for (const std::uint16_t i : indices) {
        const auto p = phy_value_at<std::array<float, 3>>(surface, points + 16 * static_cast<std::int64_t>(i));
        if (!p) return platform::fail("truncated");
        piece.push_back({(*p)[0] * k, (*p)[2] * k, -(*p)[1] * k});
    }
    if (piece.size() >= 4) pieces.push_back(std::move(piece));
    return {};
}

Result<PhyCollision> read_vphy(std::span<const std::byte> file) {
    const auto header_size = phy_value_at<std::int32_t>(file, 0);
    if (!header_size) return platform::fail("truncated");
    if (*header_size < 16 || *header_size > 64) return platform::failf("phy header size {}", *header_size);
    const auto solids = phy_value_at<std::int32_t>(file, 8);
    if (!solids) return platform::fail("truncated");
    if (*solids < 1 || *solids > static_cast<std::int32_t>(kPhyMaxSolids))
        return platform::failf("phy with {} solids", *solids);
    PhyCollision out;
    std::int64_t at = *header_size;
    for (std::int32_t s = 0; s < *solids; ++s) {
        const auto size = phy_value_at<std::int32_t>(file, at);
        if (!size) return platform::fail("truncated");
        if (*size < 49) return platform::failf("phy solid size {}", *size);
        const std::int64_t end = at + 4 + *size;
        if (end > static_cast<std::int64_t>(file.size())) return platform::fail("truncated solid");
        if (std::memcmp(file.data() + at + 4, "VPHY", 4) != 0) return platform::fail("not a VPHY solid");
        if (*size < 64) return platform::fail("truncated");
        const auto root = *phy_value_at<std::int32_t>(file, at + 64);
        if (root < 1) return platform::fail("bad ledge tree root");
        const auto surface = file.subspan(static_cast<std::size_t>(at + 32), static_cast<std::size_t>(end - at - 32));
        const std::size_t before = out.pieces.size();
        ZEMT_TRY_VOID(read_ledge_tree(surface, static_cast<std::uint64_t>(root), 0, out.pieces));
        out.piece_solid.resize(out.pieces.size(), static_cast<std::uint64_t>(s));
        (void)before;
        at = end;
    }
    if (out.pieces.empty()) return platform::fail("no convex pieces");
    const auto rest = file.subspan(static_cast<std::size_t>(at));
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != std::byte{0}) ++n;
    out.solid_names.assign(static_cast<std::size_t>(*solids), std::nullopt);
    read_phy_text(platform::utf8_lossy(rest.first(n)), out, static_cast<std::size_t>(*solids));
    return out;
}

}  // namespace zemt::bake::source
