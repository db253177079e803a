#pragma once
// progress.toml: how long each bake stage took, per engine (a running mean)
// and per map and preset (the last bake), so the queue can weight the stages
// of a map's progress bar.

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-app/settings.hpp"

namespace zemt::app {

// Stage name to seconds, ordered by the names' bytes.
using StageTimes = std::map<std::string, float>;

struct ProgressFile {
    std::map<std::string, StageTimes> engines;  // engine id -> running estimate
    std::map<std::string, StageTimes> maps;     // progress_key -> last bake's times
    bool operator==(const ProgressFile&) const = default;
};

// One phase of a finished map as the worker reports it: only the name and the
// wall time are used.
struct PhaseTime {
    std::string_view name;
    float wall = 0;
};

inline constexpr std::string_view kProgressFile = "progress.toml";
inline constexpr std::string_view kProgressPartial = "progress.toml.partial";
inline constexpr std::uint64_t kMaxProgressBytes = 256ull << 20;

// The engine id of a bake source's kind word ("pk3" -> "q3", "source1" ->
// "source", ...); none for a word outside the thirteen kinds.
std::optional<std::string_view> engine_id_of_source_kind(std::string_view kind);

// "<engine>/<map>/<fast|default>", nothing escaped.
std::string progress_key(std::string_view engine, std::string_view map, BakePreset preset);

// Folds one finished map's phases into the record: the later of two equal
// names wins; the engine entry takes the mean of old and new per stage (new
// stages inserted, others kept); the map entry is replaced whole.
void record_timings(ProgressFile& p, std::string_view engine, std::string_view map,
                    BakePreset preset, std::span<const PhaseTime> phases);

// read_stage_times, the reading half, takes a toml++ node: settings_toml.hpp.
// Appends the entries of one table: "[<name>.<key>]" and its stage lines per
// entry, tables separated by one empty line; "[<name>]" alone when there are none.
void write_stage_times(std::string& out, std::string_view name,
                       const std::map<std::string, StageTimes>& table);

// The record as text; the empty record is "[engines]\n\n[maps]\n".
std::string write_progress_toml(const ProgressFile& p);
// The record from a text; none when it is not TOML or a value has the wrong type.
std::optional<ProgressFile> read_progress_toml(std::string_view text);

// The record in `file`: empty when it is missing, unreadable, not UTF-8, not
// TOML or of the wrong shape. Nothing is reported or moved.
ProgressFile load_progress_from(const std::filesystem::path& file);
// The same for progress.toml in the data folder; empty when there is none.
ProgressFile load_progress();

// Writes the record through "<file>.partial", flushed and renamed over `file`
// (the folder is made first); returns what failed.
platform::Status save_progress_to(const std::filesystem::path& file, const ProgressFile& p);
// The same for progress.toml in the data folder; failures are ignored.
void save_progress(const ProgressFile& p);

}  // namespace zemt::app
