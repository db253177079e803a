#pragma once
// Small pieces the dump's source files share: number texts, guarded list
// access and the borrowed records of a view that may be missing.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "zemt-diag/dump.hpp"

namespace zemt::diag::dump_detail {

// "{:.0}" and its kin of the dump: fixed notation, rounded to that many decimals.
inline std::string f0(float v) { return fmt::format("{:.0f}", v); }
inline std::string f1(float v) { return fmt::format("{:.1f}", v); }
// "{:.0},{:.0},{:.0}".
inline std::string point_text(Vec3 p) { return fmt::format("{:.0f},{:.0f},{:.0f}", p.x, p.y, p.z); }
// "{:.2},{:.2},{:.2}" and "{:.4},{:.4},{:.4}".
inline std::string vec2d_text(Vec3 v) { return fmt::format("{:.2f},{:.2f},{:.2f}", v.x, v.y, v.z); }
inline std::string rgb4_text(Vec3 v) { return fmt::format("{:.4f},{:.4f},{:.4f}", v.x, v.y, v.z); }

// The element of a list, or none past its end.
template <typename T>
inline const T* at(std::span<const T> list, std::uint64_t i) {
    return i < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}
template <typename T>
inline const T* at(const std::vector<T>& list, std::uint64_t i) {
    return i < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

// The records a view points to, or empty stand-ins when it points nowhere.
const LevelMeta& meta_of(const DiagView& v);
const Props& props_of(const DiagView& v);
const LightingSummary& lighting_of(const DiagView& v);

// The part of a name after its last "/".
inline std::string_view short_name(std::string_view name) {
    const auto slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Writes the line make() gives, unless not even `shortest` bytes would fit:
// then the line is counted as refused without being made (the result is the
// same, the costly lines of a full dump are not formatted to be dropped).
template <typename Make>
void dump_lazy(DumpWriter& w, std::size_t shortest, Make&& make) {
    if (static_cast<std::uint64_t>(w.out.text.size()) + shortest + 1 > w.out.limit) {
        ++w.out.lines_dropped;
        return;
    }
    dump_line(w, make());
}
// The shortest line of a kind: "C0  (no such collider)", "S0  (no such batch)".
inline constexpr std::size_t kShortestColliderLine = 22;
inline constexpr std::size_t kShortestSurfaceLine = 19;
// "  at 0,0,0    ": no measure, no tags, no message.
inline constexpr std::size_t kShortestFindingLine = 14;
// "   problem:  ? \"\"": an empty id and message.
inline constexpr std::size_t kShortestProblemLine = 17;
inline std::size_t shortest_line_of(ElementKind k) {
    return k == ElementKind::Collider ? kShortestColliderLine : k == ElementKind::Surface ? kShortestSurfaceLine : 0;
}

// A hash of a text for the dump's counting tables: every byte counts, eight
// at a time (quicker than the standard one on the short names it counts).
struct TextHash {
    std::size_t operator()(std::string_view s) const noexcept {
        const char* p = s.data();
        std::size_t n = s.size();
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        auto mix = [&](std::uint64_t v) {
            h = (h ^ v) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        };
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            mix(v);
        }
        std::uint64_t v = 0;
        if (n) std::memcpy(&v, p, n);
        mix(v);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Counts of texts in an open-addressed table of borrowed views: one probe
// of a hash and, on a hash match, of the bytes (the names it counts are
// few, the texts counted many).
class TextCounter {
public:
    void add(std::string_view s) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::uint64_t h = TextHash{}(s);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            Slot& e = slots_[i];
            if (e.count == 0) {
                e = Slot{s, h, 1};
                ++used_;
                return;
            }
            if (e.hash == h && e.text == s) {
                ++e.count;
                return;
            }
        }
    }
    // Every text with its count, in no particular order.
    std::vector<std::pair<std::string_view, std::uint64_t>> items() const {
        std::vector<std::pair<std::string_view, std::uint64_t>> out;
        out.reserve(used_);
        for (const Slot& e : slots_)
            if (e.count) out.emplace_back(e.text, e.count);
        return out;
    }

private:
    struct Slot {
        std::string_view text;
        std::uint64_t hash = 0;
        std::uint64_t count = 0;  // 0: free
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& e : old) {
            if (!e.count) continue;
            std::size_t i = static_cast<std::size_t>(e.hash) & mask;
            while (slots_[i].count) i = (i + 1) & mask;
            slots_[i] = e;
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// IEEE total order of two floats, ascending.
inline bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

inline Vec3 grown(Vec3 v, float d) { return {v.x + d, v.y + d, v.z + d}; }

// Index counts divided by 3 over all batches, whole division per batch.
std::uint64_t batch_triangles(std::span<const Batch> batches);
// Triangles and batches per material, batches past the table counting nowhere.
struct MaterialCounts {
    std::vector<std::uint64_t> tris;
    std::vector<std::uint64_t> batches;
};
MaterialCounts count_materials(const DiagView& level);

// The floor triangles of one batch (the index files them batch by batch).
std::span<const FloorTri> floor_tris_of(const DiagIndex& index, std::uint32_t batch);
// The first of the batch's lowest floor centroids, or none; from the index's
// per-batch table when it has one.
const FloorTri* lowest_floor_tri(const DiagIndex& index, std::uint32_t batch);

// The lower-cased word of a blend mode, "?" past the four.
std::string_view blend_word(BlendMode b);
// An image encoding's name lower-cased.
std::string encoding_lower(ImageEncoding e);

// Whether the point lies inside a planes or hull collider (hulls by the
// planes the trace world bounds them with).
bool solid_holds_point(const DiagIndex& index, std::span<const Collider> colliders, std::uint32_t i, Vec3 p);

}  // namespace zemt::diag::dump_detail
