#pragma once
// What a finished map's bake reports, as the job detail shows it: where the
// time went (a header and a four-column grid of phases), the report lines,
// and the duration and size texts the queue's views share.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zemt-app/ui/section_rows.hpp"  // mb_text
#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

// A duration: under 90 seconds the seconds with one decimal and "s"
// ("12.3s", "-0.5s"); from 90 seconds on the whole minutes, "m ", the whole
// seconds left as two digits and "s" ("1m 05s"), both truncated. Defined for
// every value: "NaN" for a NaN, "∞" and "-∞" for the infinities.
std::string format_seconds(float seconds);

// Bytes as "1.5 MB" (one decimal, ties to even), "1 KiB" (rounded down) and
// "1.25 GB" (two decimals).
std::string kib_text(std::uint64_t bytes);
std::string gb_text(std::uint64_t bytes);

// The header's weak text: "<total> in all", then ", <peak> GB at peak" when
// the peak is known.
std::string timings_total_text(const proto::Timings& timings);
// The bars' scale: the first phase's wall time, at least 0.001 s; 1 s
// without phases.
float timings_scale(const proto::Timings& timings);
// Whether a phase has a row: a wall time of 0.05 s or more.
bool phase_shown(const proto::Phase& phase);
// A phase's bar: its wall time over the scale, within 0..1.
float phase_bar(const proto::Phase& phase, float scale);

// A phase's CPU cell: empty without a CPU time; else "×r" with its hover,
// or "×r serial" in the warning colour when the phase took 2 s or more and
// r (CPU seconds per second of wall time) is under 2.
struct CpuCell {
    std::string text;
    std::string hover;  // empty: none
    bool warning = false;
    bool operator==(const CpuCell&) const = default;
};
CpuCell cpu_cell(const proto::Phase& phase);

// Whether a report line is drawn in the warning colour: it begins with
// "note:" once its leading Unicode white space is skipped, or it holds
// "unresolved" or "skipped" anywhere. Case matters.
bool report_line_warns(std::string_view line);

// ---- drawing, inside an ImGui window ----

// "Where the time went" in strong text, then the total in weak text.
void timings_header(const proto::Timings& timings);
// The rows of the four-column grid "timings" (the caller opens it).
void timings_rows(const proto::Timings& timings, float scale);
// One monospace label per line, coloured by `report_line_warns`.
void report_lines(std::span<const std::string> lines);

}  // namespace zemt::app::ui
