#pragma once
// What the Black Ops scene tests check alike: the stage labels and
// fractions a build reports, in order, and whether the report holds a note.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace bo1test {

struct StageCalls final : zemt::bake::StageProgress {
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(label, fraction); }
};

inline bool has_note(const zemt::bake::BakeStats& r, std::string_view text) {
    return std::find(r.notes.begin(), r.notes.end(), text) != r.notes.end();
}
inline bool has_note_starting(const zemt::bake::BakeStats& r, std::string_view start) {
    return std::any_of(r.notes.begin(), r.notes.end(), [&](const std::string& n) { return n.starts_with(start); });
}

}  // namespace bo1test
