#pragma once
// Findings of the diagnostic checks, the per-id caps and totals of a run, the
// settings of a run, and the runner that makes the four check passes run
// side by side on the pool.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-diag/lib.hpp"
#include "zemt/level/types.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::diag {

struct DiagIndex;  // zemt-diag/index.hpp

// A lower value is more severe and sorts first.
enum class Severity : std::uint8_t { Error = 0, Warn = 1, Info = 2 };
// "ERROR", "WARN", "INFO".
std::string_view severity_name(Severity s);

// The 256-unit ground cell of a position: floor(x / 256), floor(z / 256),
// saturated to i32, NaN giving 0.
std::array<std::int32_t, 2> ground_cell(Vec3 position);

// One problem found. Built in steps: Finding(id, severity, message), then
// at(), with_element(), with_box() and with_measure() as the check needs.
struct Finding {
    std::string_view id;  // static text
    Severity severity = Severity::Info;
    std::string message;
    std::vector<ElementRef> elements;
    std::optional<float> measure;
    Vec3 position;
    std::array<std::int32_t, 2> cell{};
    std::optional<Aabb> aabb;

    Finding() = default;
    Finding(std::string_view id_, Severity s, std::string msg) : id(id_), severity(s), message(std::move(msg)) {}

    Finding at(Vec3 p) && {
        position = p;
        cell = ground_cell(p);
        return std::move(*this);
    }
    Finding with_element(ElementRef e) && {
        elements.push_back(e);
        return std::move(*this);
    }
    // Sets the box; a position still exactly (0, 0, 0) becomes its centre.
    Finding with_box(Vec3 lo, Vec3 hi) && {
        aabb = Aabb{lo, hi};
        if (position.x == 0.0f && position.y == 0.0f && position.z == 0.0f) {
            position = {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
            cell = ground_cell(position);
        }
        return std::move(*this);
    }
    Finding with_measure(float m) && {
        measure = m;
        return std::move(*this);
    }
};

struct SkippedCheck {
    std::string_view id;
    std::string reason;
    bool operator==(const SkippedCheck&) const = default;
};

struct FindingTotal {
    std::uint64_t count = 0;
    double sum = 0.0;
    bool operator==(const FindingTotal&) const = default;
};

// The findings one pass fills, or the merged result of a run.
struct Findings {
    std::vector<Finding> findings;
    std::vector<SkippedCheck> skipped;
    std::uint64_t max_per_id = 2000;
    std::map<std::string, std::uint64_t> seen;
    std::map<std::string, std::uint64_t> dropped;
    std::map<std::string, FindingTotal> totals;
    std::uint32_t check_ms = 0;  // set by run_checks

    Findings() = default;
    explicit Findings(std::uint64_t max) : max_per_id(max) {}

    // Counts the finding in seen and totals; keeps it while its id is under the cap.
    void push(Finding f);
    void skip(std::string_view id, std::string reason);
    // Moves another set into this one.
    void merge(Findings other);
    // Sets one id's totals outright (for a check whose findings are not
    // one-to-one with what it measured).
    void set_totals(std::string_view id, std::uint64_t count, double sum);
};

struct CheckOptions {
    std::uint64_t max_per_id = 2000;
    std::optional<Aabb> region;  // none: the index's play region
    Vec3 stand{15.0f, 28.0f, 15.0f};
    Vec3 crouch{15.0f, 20.0f, 15.0f};
    float step = 18.0f;
    float skin = 0.125f;
    float eye = 50.0f;
};

// The sort of a run: severity, id, measure descending (absent as negative
// infinity), position x, y, z, then the element lists; floats in the IEEE
// total order; stable.
bool finding_less(const Finding& a, const Finding& b);
void sort_findings(std::vector<Finding>& findings);

// Every check over one level; the four passes run as a nested fork-join on
// the pool, their sets merged in pass order and sorted. Never fails.
Findings run_checks(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                    const symbols::Symbols* symbols, const CheckOptions& options);

// The four passes (zemt-diag/checks/).
Findings collider_pass(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                       const symbols::Symbols* symbols, const CheckOptions& options);
Findings check_surfaces(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                        const symbols::Symbols* symbols, const CheckOptions& options);
Findings check_gameplay(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                        const symbols::Symbols* symbols, const CheckOptions& options);
Findings check_content(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                       const symbols::Symbols* symbols, const CheckOptions& options);

// Whole milliseconds of a duration in nanoseconds, saturating at 4294967295.
std::uint32_t whole_ms(std::uint64_t seconds, std::uint64_t nanos);

}  // namespace zemt::diag
