#include "zemt-bake/source/places.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/source/nav_cursor.hpp"

namespace zemt::bake::source {

namespace {

using platform::Result;
using platform::Status;

// The file's fields read one after another with no error path per field:
// the first read that does not fit records how many bytes it lacks and
// leaves the cursor where it was; it and every read after it give 0 (so
// every count read after it is 0 and no loop runs on), and the reader
// answers the first failure when asked.
class NavFields {
public:
    explicit NavFields(std::span<const std::byte> data) : c_{data, 0} {}

    [[gnu::always_inline]] std::uint32_t u32() {
        if (!fits(4)) return short_u32();
        std::uint32_t v;
        std::memcpy(&v, c_.data.data() + c_.pos, 4);
        c_.pos += 4;
        return v;
    }
    [[gnu::always_inline]] std::uint16_t u16() {
        if (!fits(2)) return short_u16();
        std::uint16_t v;
        std::memcpy(&v, c_.data.data() + c_.pos, 2);
        c_.pos += 2;
        return v;
    }
    [[gnu::always_inline]] std::uint8_t u8() {
        if (!fits(1)) {
            short_skip(1);
            return 0;
        }
        return std::to_integer<std::uint8_t>(c_.data[static_cast<std::size_t>(c_.pos++)]);
    }
    [[gnu::always_inline]] float f32() { return std::bit_cast<float>(u32()); }
    // Three 4-byte reads: the components before one that does not fit stay read.
    [[gnu::always_inline]] std::array<float, 3> vec3() {
        std::array<float, 3> v{};
        if (!fits(12)) {
            for (float& f : v) f = f32();
            return v;
        }
        std::memcpy(v.data(), c_.data.data() + c_.pos, 12);
        c_.pos += 12;
        return v;
    }
    [[gnu::always_inline]] void skip(std::uint64_t n) {
        if (!fits(n)) return short_skip(n);
        c_.pos += n;
    }
    // A count of 32-bit values, then the values.
    [[gnu::always_inline]] void skip_u32_list() { skip(std::uint64_t{u32()} * 4); }

    std::uint64_t pos() const { return c_.pos; }
    std::uint64_t left() const { return c_.data.size() - c_.pos; }
    bool failed() const { return failed_; }
    platform::Error error() const { return error_; }

private:
    [[gnu::always_inline]] bool fits(std::uint64_t n) const { return !failed_ && n <= c_.data.size() - c_.pos; }
    // The reads that do not fit, kept out of line so the ones that do stay small.
    [[gnu::noinline, gnu::cold]] std::uint32_t short_u32() {
        if (!failed_) note(nav_read_u32(c_).error());
        return 0;
    }
    [[gnu::noinline, gnu::cold]] std::uint16_t short_u16() {
        if (!failed_) note(nav_read_u16(c_).error());
        return 0;
    }
    [[gnu::noinline, gnu::cold]] void short_skip(std::uint64_t n) {
        if (!failed_) note(nav_skip(c_, n).error());
    }
    void note(platform::Error e) {
        failed_ = true;
        error_ = std::move(e);
    }
    NavCursor c_;
    bool failed_ = false;
    platform::Error error_;
};

// Whether every coordinate is finite with an absolute value below 1,000,000
// (a NaN fails the comparison).
inline bool nav_corners_in_range(const std::array<std::array<float, 3>, 3>& points) {
    bool in = true;
    for (const auto& p : points)
        for (float f : p) in &= std::fabs(f) < 1000000.0f;
    return in;
}

}  // namespace

Result<std::vector<NavArea>> read_nav(std::span<const std::byte> file) {
    NavFields r(file);
    const std::uint32_t magic = r.u32();
    if (r.failed()) return std::unexpected(r.error());
    if (magic != 0xFEEDFACEu) return platform::fail("not a nav file");
    const std::uint32_t version = r.u32();
    if (r.failed()) return std::unexpected(r.error());
    if (version < 5 || version > 16) return platform::failf("nav version {} is not one the bake reads", version);
    if (version >= 10) {
        const std::uint32_t sub = r.u32();
        if (r.failed()) return std::unexpected(r.error());
        if (version == 16 && sub != 1)
            return platform::failf("nav subversion {} keeps area data the bake does not read", sub);
    }
    r.skip(4);  // the map's size
    if (version >= 14) r.skip(1);

    std::vector<std::string> places;
    const std::uint16_t place_count = r.u16();
    for (std::uint32_t p = 0; p < place_count; ++p) {
        const std::uint16_t n = r.u16();
        const std::uint64_t at = r.pos();
        r.skip(n);
        if (r.failed()) return std::unexpected(r.error());
        auto bytes = file.subspan(static_cast<std::size_t>(at), n);
        std::size_t len = 0;
        while (len < bytes.size() && bytes[len] != std::byte{0}) ++len;
        places.push_back(platform::utf8_lossy(bytes.first(len)));
    }
    if (version >= 12) r.skip(1);

    const std::uint32_t area_count = r.u32();
    if (r.failed()) return std::unexpected(r.error());
    std::vector<NavArea> out;
    const std::uint64_t flag_bytes = version <= 8 ? 1 : version <= 12 ? 2 : 4;
    // An area takes at least 50 bytes, so the file bounds what is reserved.
    out.reserve(std::min<std::uint64_t>(area_count, r.left() / 50));
    for (std::uint32_t a = 0; a < area_count; ++a) {
        r.skip(4 + flag_bytes);
        const auto nw = r.vec3();
        const auto se = r.vec3();
        const float ne_height = r.f32();
        const float sw_height = r.f32();
        for (int d = 0; d < 4; ++d) r.skip_u32_list();
        r.skip(std::uint64_t{r.u8()} * 17);  // hiding spots
        if (version <= 14) r.skip(std::uint64_t{r.u8()} * 14);  // approach spots
        const std::uint32_t paths = r.u32();
        for (std::uint32_t p = 0; p < paths && !r.failed(); ++p) {
            r.skip(10);
            r.skip(std::uint64_t{r.u8()} * 5);
        }
        const std::uint16_t place = r.u16();
        if (version >= 7)
            for (int d = 0; d < 2; ++d) r.skip_u32_list();
        if (version >= 8) r.skip(8);
        if (version >= 11) r.skip(16);
        if (version >= 16) {
            const std::uint32_t visible = r.u32();
            r.skip(std::uint64_t{visible} * 5 + 4);
            r.skip(1);
        }
        if (r.failed()) return std::unexpected(r.error());
        const std::array<std::array<float, 3>, 3> corners = {nw, se, {ne_height, sw_height, 0}};
        if (!nav_corners_in_range(corners))
            return platform::failf("an area with corners [{}, {}, {}], [{}, {}, {}] is not a nav area", nw[0], nw[1],
                                   nw[2], se[0], se[1], se[2]);
        if (place == 0 || place > places.size()) continue;
        NavArea area;
        area.place = places[place - 1];
        area.min = {std::min(nw[0], se[0]), std::min(nw[1], se[1]),
                    std::min({nw[2], se[2], ne_height, sw_height})};
        area.max = {std::max(nw[0], se[0]), std::max(nw[1], se[1]),
                    std::max({nw[2], se[2], ne_height, sw_height})};
        out.push_back(std::move(area));
    }
    return out;
}

namespace {

constexpr float kPlaceCell = 64.0f;

struct PlaceRange {
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    void take(float a, float b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
};

std::int32_t place_cell_of(float v, bool up) {
    const float q = v / kPlaceCell;
    return platform::saturating_cast<std::int32_t>(up ? std::ceil(q) : std::floor(q));
}
std::int32_t place_plus_one(std::int32_t v) { return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1; }

struct PlaceCellSpan {
    std::int32_t x0, x1, y0, y1;
};
PlaceCellSpan place_cells_of(const NavArea& a) {
    PlaceCellSpan s{place_cell_of(a.min[0], false), place_cell_of(a.max[0], true), place_cell_of(a.min[1], false), place_cell_of(a.max[1], true)};
    s.x1 = std::max(s.x1, place_plus_one(s.x0));
    s.y1 = std::max(s.y1, place_plus_one(s.y0));
    return s;
}

// The runs of a row are the unions of the area spans that cover it, spans
// that overlap or touch merged, each with the union of its areas' heights;
// between two rows where an area starts or ends every row has the same runs.
// So the rows are taken band by band: a band's first row meets the
// rectangles as a single row would, and its further rows only grow the ones
// it touched. The work follows the areas and bands, not the cells.
void boxes_of_place(const std::string& name, const std::vector<const NavArea*>& areas, std::vector<NavArea>& out) {
    struct Span {
        std::int32_t x0, x1, y0, y1;
        PlaceRange r;
    };
    std::vector<Span> spans;
    std::vector<std::int32_t> edges;
    for (const NavArea* a : areas) {
        const PlaceCellSpan s = place_cells_of(*a);
        if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
        PlaceRange r;
        r.take(a->min[2], a->max[2]);
        spans.push_back({s.x0, s.x1, s.y0, s.y1, r});
        edges.push_back(s.y0);
        edges.push_back(s.y1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::size_t> order(spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return spans[p].y0 < spans[q].y0; });

    struct Rect {
        std::int32_t y0, y1, x0, x1;
        PlaceRange r;
    };
    std::vector<Rect> rects;
    // The rectangle that ends at a row with given columns: at most one does,
    // since the runs of a row are disjoint.
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> open;
    std::vector<std::size_t> active;
    std::vector<std::pair<std::int32_t, std::size_t>> row;  // (x0, span) of the band
    std::size_t next = 0;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const std::int32_t ya = edges[e], yb = edges[e + 1];
        while (next < order.size() && spans[order[next]].y0 <= ya) active.push_back(order[next++]);
        std::erase_if(active, [&](std::size_t i) { return spans[i].y1 <= ya; });
        if (active.empty()) continue;
        row.clear();
        for (std::size_t i : active) row.emplace_back(spans[i].x0, i);
        std::sort(row.begin(), row.end());
        auto place_run = [&](std::int32_t x0, std::int32_t x1, const PlaceRange& r) {
            const auto it = open.find({ya, x0, x1});
            if (it != open.end()) {
                const std::size_t i = it->second;
                open.erase(it);
                rects[i].y1 = yb;
                rects[i].r.take(r.lo, r.hi);
                open[{yb, x0, x1}] = i;
            } else {
                rects.push_back({ya, yb, x0, x1, r});
                open[{yb, x0, x1}] = rects.size() - 1;
            }
        };
        std::int32_t x0 = spans[row[0].second].x0, x1 = spans[row[0].second].x1;
        PlaceRange r = spans[row[0].second].r;
        for (std::size_t k = 1; k < row.size(); ++k) {
            const Span& s = spans[row[k].second];
            if (s.x0 <= x1) {
                x1 = std::max(x1, s.x1);
                r.take(s.r.lo, s.r.hi);
                continue;
            }
            place_run(x0, x1, r);
            x0 = s.x0;
            x1 = s.x1;
            r = s.r;
        }
        place_run(x0, x1, r);
    }
    for (const Rect& r : rects)
        out.push_back({name,
                       {static_cast<float>(r.x0) * kPlaceCell, static_cast<float>(r.y0) * kPlaceCell, r.r.lo},
                       {static_cast<float>(r.x1) * kPlaceCell, static_cast<float>(r.y1) * kPlaceCell, r.r.hi + 72.0f}});
}

}  // namespace

PlaceBoxes place_boxes_from_nav(std::span<const NavArea> areas) {
    std::map<std::string, std::vector<const NavArea*>> by_place;
    for (const NavArea& a : areas) by_place[a.place].push_back(&a);
    PlaceBoxes out;
    for (const auto& [name, list] : by_place) {
        // The cells the place's areas cover, counted before any is made.
        std::uint64_t cells = 0;
        for (const NavArea* a : list) {
            const PlaceCellSpan s = place_cells_of(*a);
            if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
            cells = platform::sat_add(cells, platform::sat_mul(static_cast<std::uint64_t>(std::int64_t{s.x1} - s.x0),
                                                               static_cast<std::uint64_t>(std::int64_t{s.y1} - s.y0)));
        }
        if (cells > kPlaceMaxCells) {
            out.left_out.push_back(name);
            continue;
        }
        boxes_of_place(name, list, out.boxes);
    }
    return out;
}

}  // namespace zemt::bake::source
