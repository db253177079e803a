#pragma once
// What the dump tests share: a level model with its index, its check run,
// its facts and symbols, ready to dump any scope or to hand a DumpWriter to
// the pieces of the dump; small builders of colliders and batches; and the
// lines of a dump text.

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-diag/dump.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/tests/quads.hpp"
#include "zemt-trace/tests/fixtures.hpp"
#include "zemt/level/level.hpp"

namespace zemt::diag::dumptest {

// A model, its index and a check run (empty unless asked for), with the
// facts and options the dump callers pass.
struct Prepared {
    DiagLevel level;
    DiagIndex index;
    Findings findings;
    DumpFacts facts;
    DumpOptions options;
    std::optional<symbols::Symbols> symbols;
    std::optional<Vec3> eye;
    std::optional<Vec3> dir;

    const symbols::Symbols* sym() const { return symbols ? &*symbols : nullptr; }
    DiagView v() const { return view(level); }
    DiagMesh m() const { return mesh(level); }

    // Rebuilds the index after the model changed.
    void reindex() { index = build_diag_index(view(level), mesh(level)); }
    void check() { findings = run_checks(index, view(level), mesh(level), sym(), CheckOptions{}); }

    std::string dump(const DumpScope& scope) const {
        const DiagView lv = view(level);
        const DiagMesh lm = mesh(level);
        const DumpContext ctx{eye, dir, facts, findings, index};
        return write_dump(scope, lv, lm, sym(), ctx, options);
    }
};

inline Prepared prepare(const Level& l, std::optional<symbols::Symbols> sy = std::nullopt, bool checks = false) {
    Prepared p;
    p.level = build_diag_level(l);
    p.symbols = std::move(sy);
    p.reindex();
    if (checks) p.check();
    return p;
}

// A writer over a prepared level, for calling one piece of the dump.
class Scratch {
public:
    explicit Scratch(const Prepared& p)
        : lv_(view(p.level)), lm_(mesh(p.level)), ctx_{p.eye, p.dir, p.facts, p.findings, p.index},
          writer_(lv_, lm_, p.sym(), ctx_, p.options) {}
    DumpWriter& w() { return writer_; }
    const std::string& text() const { return writer_.out.text; }

private:
    DiagView lv_;
    DiagMesh lm_;
    DumpContext ctx_;
    DumpWriter writer_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Whether some line equals `line`.
inline bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// The first line that starts with `prefix`, or "<none>".
inline std::string line_starting(const std::string& text, const std::string& prefix) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(prefix, 0) == 0) return l;
    return "<none>";
}

using trace::testing::box_hull;
using trace::testing::box_planes;
inline Collider box_collider(Vec3 lo, Vec3 hi, std::uint32_t flags = 0) { return trace::testing::box_brush(lo, hi, flags); }

// A batch of quads (two triangles a b c, a c d each) with its bounds; the
// lightmap coordinates of the vertices spread unless `flat_lightmap`.
inline std::uint32_t add_quads(Level& l, const std::vector<std::array<Vec3, 4>>& quads, std::uint32_t material,
                               bool flat_lightmap = false) {
    return diagtest::add_quad_batch(l, quads, material, [&](Vec3 p) {
        Vertex v{};
        v.pos = p;
        v.normal = {0, 1, 0};
        v.lm_uv = flat_lightmap ? Vec2{0.25f, 0.25f} : Vec2{p.x / 1024.0f, p.z / 1024.0f};
        return v;
    });
}

// An upward-facing square floor quad at height y.
inline std::array<Vec3, 4> floor_quad(float x0, float z0, float x1, float z1, float y) {
    return {Vec3{x0, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z1}, Vec3{x1, y, z0}};
}

inline Material material(std::string name, std::uint32_t texture = 0) {
    Material m;
    m.name = std::move(name);
    m.texture = texture;
    return m;
}

}  // namespace zemt::diag::dumptest
