#pragma once
// The request dispatcher: carries out the worker's one request through the
// services and writes the messages the window waits for, in a fixed order.
// A bake request is a loop of jobs, each baked into a staging folder of its
// own inside its output folder (".zemt-partial-" and the worker's process
// id) and moved into place only when it succeeded; a job that fails or
// faults ends with its `job_done` and never stops the jobs after it.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-app/worker/services.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::worker {

// Where the dispatcher's output goes.
struct Output {
    std::function<void(const proto::Wire&)> wire;  // one message
    PrintLine print;                               // one report line
    PrintText raw;                                 // report text as it stands
    // Messages on standard error, report lines on standard output.
    static Output standard();
};

// Carries out the request. An error fails the whole request; the failures of
// single bake jobs travel in their `job_done` and are never returned.
platform::Status dispatch_request(const proto::Request& request, Services& services, const Output& out);

// The report object of "bundled": every member always present, the value
// tree keeping each object's keys in ascending order.
proto::JsonValue bundle_report_value(const bake::BundleReport& report);
// Its "files" and "strip" members.
void put_bundle_files(proto::JsonObject& object, std::span<const bake::BundleObject> files);
void put_strip_pairs(proto::JsonObject& object, std::span<const std::pair<std::string, std::string>> pairs);

// The folder the job's files end up in: the parent of `out`, "." when it
// has none.
std::filesystem::path job_output_folder(const std::filesystem::path& out);
// The staging folder of this process's jobs inside an output folder.
std::filesystem::path staging_folder(const std::filesystem::path& output_folder, std::uint32_t pid);
// Removes the staging folders inside an output folder whose workers no
// longer run (a worker killed before it could clean up); this process's own,
// those of running processes and anything not a folder are left alone.
void remove_stale_staging(const std::filesystem::path& output_folder);
// For a process about to end on an exception nothing caught (std::terminate):
// when it is a std::bad_alloc raised during a bake job, on whichever thread,
// the staging folder is removed and the job ends with the refusal it gets
// when its own thread runs out of memory ("the bake ran out of memory (it
// plans with {})"); false, and nothing done, for anything else.
bool end_running_job_out_of_memory(std::exception_ptr error, const Output& out, std::uint64_t memory);
// Removes the staging folder of the job running now, if any, and holds the
// lock on it so that no job makes one again: only for a process about to end.
void remove_running_staging();
// The file name of a job's `out`; none when it names no file (empty, or
// ending in "." or "..").
std::optional<std::filesystem::path> job_file_name(const std::filesystem::path& out);

// The text of folder/name when `path` has a file name, else the path's own
// text (invalid UTF-8 replaced either way).
std::string output_path_text(const std::filesystem::path& folder, const std::filesystem::path& path);

// Whether the source is mounted anew for every job with that job's options
// (source1, source2, apex); every other kind is mounted once per request.
bool mounted_per_job(const proto::Source& source);

// The options of one job: the defaults, the fast preset's values when the
// job asks for it, the job's overrides, and then its map.
platform::Result<bake::Options> job_options(const proto::BakeJob& job);

}  // namespace zemt::app::worker
