#include "zemt-trace/bvh.hpp"

#include <array>

#include "platform/saturating.hpp"

namespace zemt::trace {

namespace {

constexpr int bins = 16;
// Levels split by the surface-area estimate; deeper ones split at the median
// item, so that no tree is deeper than this plus log8 of its items.
constexpr int sah_levels = 10;

struct Item {
    Aabb box;
    Vec3 centre;
    std::uint32_t number;
};

Aabb empty_box() {
    const float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

void grow(Aabb& a, const Aabb& b) {
    a.lo = {std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)};
    a.hi = {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)};
}

float half_area(const Aabb& b) {
    const Vec3 e = b.hi - b.lo;
    if (!(e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f)) return 0.0f;
    return e.x * e.y + e.y * e.z + e.z * e.x;
}

// A node with no child in use: every bound the empty box.
Bvh8Node empty_node() {
    Bvh8Node n{};
    const float inf = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 8; ++c) {
            n.bound[0][a][c] = inf;
            n.bound[1][a][c] = -inf;
        }
    return n;
}

void set_child_box(Bvh8Node& n, int c, const Aabb& box) {
    for (int a = 0; a < 3; ++a) {
        n.bound[0][a][c] = axis(box.lo, a);
        n.bound[1][a][c] = axis(box.hi, a);
    }
}

struct Builder {
    std::vector<Item>& items;
    std::vector<Bvh8Node>& nodes;
    std::uint32_t max_leaf;

    struct Range {
        std::size_t begin, end;
        std::size_t size() const { return end - begin; }
    };

    void median(Range r, int a) {
        const std::size_t mid = r.begin + r.size() / 2;
        std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(r.begin),
                         items.begin() + static_cast<std::ptrdiff_t>(mid),
                         items.begin() + static_cast<std::ptrdiff_t>(r.end), [a](const Item& x, const Item& y) {
                             const float cx = axis(x.centre, a), cy = axis(y.centre, a);
                             return cx < cy || (cx == cy && x.number < y.number);
                         });
    }

    // Splits a range in two and answers where the second part starts.
    std::size_t split(Range r, int depth) {
        const std::size_t n = r.size();
        Aabb cb = empty_box();
        for (std::size_t i = r.begin; i < r.end; ++i) grow(cb, {items[i].centre, items[i].centre});
        const Vec3 ext = cb.hi - cb.lo;
        int a = 0;
        if (ext.y > ext.x) a = 1;
        if (ext.z > axis(ext, a)) a = 2;
        const float lo = axis(cb.lo, a), width = axis(ext, a);
        const std::size_t mid = r.begin + n / 2;
        if (!(width > 0.0f) || depth >= sah_levels) {
            median(r, a);
            return mid;
        }
        std::array<Aabb, bins> box;
        std::array<std::size_t, bins> count{};
        box.fill(empty_box());
        const float scale = static_cast<float>(bins) / width;
        // Centres of finite boxes near the float limits can be infinite, and
        // a span of centres past the largest float makes the scale 0: the bin
        // position is then not a number (bin 0) or past the int range.
        auto bin_of = [&](const Item& it) {
            const int b = platform::saturating_cast<int>((axis(it.centre, a) - lo) * scale);
            return std::clamp(b, 0, bins - 1);
        };
        for (std::size_t i = r.begin; i < r.end; ++i) {
            const int b = bin_of(items[i]);
            ++count[b];
            grow(box[b], items[i].box);
        }
        std::array<float, bins> right_cost{};
        Aabb acc = empty_box();
        std::size_t acc_n = 0;
        for (int b = bins - 1; b > 0; --b) {
            grow(acc, box[b]);
            acc_n += count[b];
            right_cost[b] = half_area(acc) * static_cast<float>(acc_n);
        }
        acc = empty_box();
        acc_n = 0;
        float best = std::numeric_limits<float>::infinity();
        int best_bin = -1;
        for (int b = 1; b < bins; ++b) {
            grow(acc, box[b - 1]);
            acc_n += count[b - 1];
            if (acc_n == 0 || acc_n == n) continue;
            const float cost = half_area(acc) * static_cast<float>(acc_n) + right_cost[b];
            if (cost < best) {
                best = cost;
                best_bin = b;
            }
        }
        if (best_bin < 0) {
            median(r, a);
            return mid;
        }
        const auto it = std::partition(items.begin() + static_cast<std::ptrdiff_t>(r.begin),
                                       items.begin() + static_cast<std::ptrdiff_t>(r.end),
                                       [&](const Item& x) { return bin_of(x) < best_bin; });
        return static_cast<std::size_t>(it - items.begin());
    }

    Aabb bounds(Range r) const {
        Aabb b = empty_box();
        for (std::size_t i = r.begin; i < r.end; ++i) grow(b, items[i].box);
        return b;
    }

    // Fills node `slot` with the children of a range: the range split in
    // two, and the largest part split again, until there are eight parts or
    // every part fits what one child can hold: a leaf when the whole fits
    // eight leaves, else the leaves of a tree one level less deep than the
    // whole needs (so that the nodes below are few and full, not many with
    // two or three leaves each).
    void build(std::uint32_t slot, Range whole, int depth) {
        std::size_t cap = max_leaf;
        while (8 * cap < whole.size()) cap *= 8;
        std::array<Range, 8> parts;
        int k = 0;
        parts[k++] = whole;
        while (k < 8) {
            int widest = -1;
            for (int c = 0; c < k; ++c)
                if (parts[c].size() > cap && (widest < 0 || parts[c].size() > parts[widest].size())) widest = c;
            if (widest < 0) break;
            const Range r = parts[widest];
            const std::size_t m = split(r, depth);
            parts[widest] = {r.begin, m};
            parts[k++] = {m, r.end};
        }
        Bvh8Node node = empty_node();
        std::array<bool, 8> inner{};
        for (int c = 0; c < k; ++c) {
            set_child_box(node, c, bounds(parts[c]));
            node.used |= static_cast<std::uint8_t>(1u << c);
            if (parts[c].size() <= max_leaf) {
                node.child[c] = static_cast<std::uint32_t>(parts[c].begin);
                node.count[c] = static_cast<std::uint8_t>(parts[c].size());
            } else {
                node.child[c] = static_cast<std::uint32_t>(nodes.size());
                nodes.emplace_back();
                inner[c] = true;
            }
        }
        nodes[slot] = node;
        for (int c = 0; c < k; ++c)
            if (inner[c]) build(node.child[c], parts[c], depth + 1);
    }
};

}  // namespace

Bvh8 build_bvh8(std::span<const Aabb> boxes, std::uint32_t max_leaf) {
    Bvh8 tree;
    if (boxes.empty()) return tree;
    std::vector<Item> items(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        items[i] = {boxes[i], (boxes[i].lo + boxes[i].hi) * 0.5f, static_cast<std::uint32_t>(i)};
    tree.nodes.reserve(boxes.size() / 4 + 1);
    tree.nodes.emplace_back();
    Builder b{items, tree.nodes, std::clamp<std::uint32_t>(max_leaf, 1, 127)};
    b.build(0, {0, items.size()}, 0);
    tree.order.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) tree.order[i] = items[i].number;
    return tree;
}

std::vector<Bvh8Node> join_bvh8(std::vector<Bvh8Node> a, std::vector<Bvh8Node> b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const auto off_a = static_cast<std::uint32_t>(1), off_b = static_cast<std::uint32_t>(1 + a.size());
    for (auto* t : {&a, &b}) {
        const std::uint32_t off = t == &a ? off_a : off_b;
        for (Bvh8Node& n : *t)
            for (int c = 0; c < 8; ++c)
                if ((n.used >> c & 1u) && n.count[c] == 0) n.child[c] += off;
    }
    // The root's two children: the box of each tree's root.
    Bvh8Node root = empty_node();
    for (int c = 0; c < 2; ++c) {
        const Bvh8Node& top = c == 0 ? a[0] : b[0];
        Aabb box = empty_box();
        for (int k = 0; k < 8; ++k) {
            if (!(top.used >> k & 1u)) continue;
            grow(box, {{top.bound[0][0][k], top.bound[0][1][k], top.bound[0][2][k]},
                       {top.bound[1][0][k], top.bound[1][1][k], top.bound[1][2][k]}});
        }
        set_child_box(root, c, box);
        root.child[c] = c == 0 ? off_a : off_b;
        root.used |= static_cast<std::uint8_t>(1u << c);
    }
    std::vector<Bvh8Node> out;
    out.reserve(1 + a.size() + b.size());
    out.push_back(root);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace zemt::trace
