#include "zemt-diag/findings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <limits>

#include "platform/pool.hpp"
#include "zemt-diag/index.hpp"

namespace zemt::diag {

std::string_view severity_name(Severity s) {
    switch (s) {
    case Severity::Error: return "ERROR";
    case Severity::Warn: return "WARN";
    case Severity::Info: return "INFO";
    }
    return "?";
}

namespace {
std::int32_t floor_div_i32(float v, float d) {
    const float f = std::floor(v / d);
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}
}  // namespace

std::array<std::int32_t, 2> ground_cell(Vec3 p) { return {floor_div_i32(p.x, 256.0f), floor_div_i32(p.z, 256.0f)}; }

void Findings::push(Finding f) {
    const std::string id(f.id);
    const std::uint64_t n = ++seen[id];
    FindingTotal& t = totals[id];
    t.count += 1;
    t.sum += f.measure ? static_cast<double>(*f.measure) : 0.0;
    if (n > max_per_id) {
        ++dropped[id];
        return;
    }
    findings.push_back(std::move(f));
}

void Findings::skip(std::string_view id, std::string reason) { skipped.push_back({id, std::move(reason)}); }

void Findings::merge(Findings other) {
    for (Finding& f : other.findings) {
        const std::uint64_t n = ++seen[std::string(f.id)];
        if (n > max_per_id) {
            ++dropped[std::string(f.id)];
            continue;
        }
        findings.push_back(std::move(f));
    }
    for (const auto& [id, n] : other.dropped) dropped[id] += n;
    for (const auto& [id, t] : other.totals) {
        FindingTotal& mine = totals[id];
        mine.count += t.count;
        mine.sum += t.sum;
    }
    for (SkippedCheck& s : other.skipped) skipped.push_back(std::move(s));
}

void Findings::set_totals(std::string_view id, std::uint64_t count, double sum) {
    totals[std::string(id)] = FindingTotal{count, sum};
}

namespace {
std::strong_ordering total(float a, float b) { return std::strong_order(a, b); }
}  // namespace

bool finding_less(const Finding& a, const Finding& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    if (a.id != b.id) return a.id < b.id;
    const float inf = -std::numeric_limits<float>::infinity();
    const float ma = a.measure ? *a.measure : inf;
    const float mb = b.measure ? *b.measure : inf;
    if (auto c = total(ma, mb); c != 0) return c > 0;  // larger first
    if (auto c = total(a.position.x, b.position.x); c != 0) return c < 0;
    if (auto c = total(a.position.y, b.position.y); c != 0) return c < 0;
    if (auto c = total(a.position.z, b.position.z); c != 0) return c < 0;
    return std::lexicographical_compare(a.elements.begin(), a.elements.end(), b.elements.begin(), b.elements.end());
}

void sort_findings(std::vector<Finding>& findings) { std::stable_sort(findings.begin(), findings.end(), finding_less); }

std::uint32_t whole_ms(std::uint64_t seconds, std::uint64_t nanos) {
    const std::uint64_t ms = seconds > 4294967295ull ? 4294967295ull : seconds * 1000 + nanos / 1000000;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 4294967295ull));
}

Findings run_checks(const DiagIndex& index, const DiagView& view, const DiagMesh& mesh,
                    const symbols::Symbols* symbols, const CheckOptions& options) {
    const auto t0 = std::chrono::steady_clock::now();
    auto pass = [&](auto fn) { return [&, fn] { return fn(index, view, mesh, symbols, options); }; };
    auto [p1, rest] = platform::pool::join(pass(collider_pass), [&] {
        return platform::pool::join(pass(check_surfaces),
                                    [&] { return platform::pool::join(pass(check_gameplay), pass(check_content)); });
    });
    Findings out = std::move(p1);
    out.merge(std::move(rest.first));
    out.merge(std::move(rest.second.first));
    out.merge(std::move(rest.second.second));
    sort_findings(out.findings);
    out.seen.clear();
    const auto d = std::chrono::steady_clock::now() - t0;
    const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    out.check_ms = whole_ms(ns / 1000000000ull, ns % 1000000000ull);
    return out;
}

}  // namespace zemt::diag
