#include "zemt-bake/source/props.hpp"

#include <algorithm>
#include <array>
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

// One leaf's ledge at `ledge` (not before the surface's start): its distinct
// points as a piece when there are at least 4. Apart from the tree's walk:
// its 8 KiB of marks live only while one ledge is read.
Status read_ledge(std::span<const std::byte> surface, std::int64_t ledge,
                  std::vector<std::vector<std::array<float, 3>>>& pieces) {
    const auto points_rel = phy_value_at<std::int32_t>(surface, ledge);
    if (!points_rel) return platform::fail("truncated");
    if (*points_rel < 1) return platform::fail("ledge points behind the ledge");
    if (!phy_value_at<std::array<std::byte, 16>>(surface, ledge)) return platform::fail("truncated");
    const std::uint16_t triangles = *phy_value_at<std::uint16_t>(surface, ledge + 12);
    if (triangles < 1 || triangles > kLedgeMaxTriangles) return platform::failf("ledge with {} triangles", triangles);
    // The triangles' edges (at 4, 8 and 12 in each) lie in the surface when
    // the whole triangle array does: its last edge ends where it ends.
    const std::uint64_t first_triangle = static_cast<std::uint64_t>(ledge) + 16;
    if (first_triangle + 16 * std::uint64_t{triangles} > surface.size()) return platform::fail("truncated");
    // The distinct start points, ascending: a bit per point index, marked
    // over the range the edges name.
    const std::byte* const tri = surface.data() + first_triangle;
    const auto for_each_start = [&](auto&& f) {
        for (std::size_t t = 0; t < triangles; ++t)
            for (std::size_t e = 1; e <= 3; ++e) {
                std::uint16_t v;
                std::memcpy(&v, tri + 16 * t + 4 * e, 2);
                f(v);
            }
    };
    // First the indices below 64, in one register, and the highest one; a
    // ledge that names one past 63 is marked again over its whole range.
    std::array<std::uint64_t, 1024> seen;
    std::uint64_t low = 0;
    std::uint16_t hi = 0;
    for_each_start([&](std::uint16_t i) {
        low |= i < 64 ? std::uint64_t{1} << i : 0;
        hi = std::max(hi, i);
    });
    const std::size_t last_word = hi / 64;
    std::size_t first_word = 0;
    if (last_word == 0) {
        seen[0] = low;
    } else {
        std::uint16_t lo = 0xFFFF;
        for_each_start([&](std::uint16_t i) { lo = std::min(lo, i); });
        first_word = lo / 64;
        std::fill(seen.begin() + static_cast<std::ptrdiff_t>(first_word),
                  seen.begin() + static_cast<std::ptrdiff_t>(last_word) + 1, 0);
        for_each_start([&](std::uint16_t i) { seen[i / 64] |= std::uint64_t{1} << (i % 64); });
    }
    std::size_t distinct = 0;
    for (std::size_t w = first_word; w <= last_word; ++w)
        for (std::uint64_t bits = seen[w]; bits; bits &= bits - 1) ++distinct;
    if (distinct > kLedgeMaxPoints) return platform::fail("ledge with too many points");
    // Every point's 12 bytes lie in the surface when the highest one's do.
    const std::int64_t points = ledge + *points_rel;
    if (static_cast<std::uint64_t>(points) + 16 * std::uint64_t{hi} + 12 > surface.size()) return platform::fail("truncated");
    const float k = phy_metres_to_units();
    std::vector<std::array<float, 3>> piece;
    piece.reserve(distinct);
    const std::byte* const point = surface.data() + points;
    for (std::size_t w = first_word; w <= last_word; ++w)
        for (std::uint64_t bits = seen[w]; bits; bits &= bits - 1) {
            const std::byte* at = point + 16 * (64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
            float x, y, z;
            std::memcpy(&x, at, 4), std::memcpy(&y, at + 4, 4), std::memcpy(&z, at + 8, 4);
            piece.push_back({x * k, z * k, -y * k});
        }
    if (piece.size() >= 4) pieces.push_back(std::move(piece));
    return {};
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
    return read_ledge(surface, ledge, pieces);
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
