#pragma once
// The JSON forms of the protocol records: the window writes a Request on a
// worker's standard input, the worker writes one Wire per line on its
// standard error. Writers never fail, except a bundle folder that is not
// UTF-8; readers give the record or one message.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-proto/json.hpp"
#include "zemt-proto/read.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/file.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::proto {

// ------------------------------------------------------------ names

// "list", "bake", "probe", "shots", "bundle", "vusk", "edit".
std::span<const std::string_view> request_op_names();
// "hello", "log", "mounted", "list", "job_start", "bake", "job_done", "failed",
// "probed", "bundled", "edited", "rendered", "bye".
std::span<const std::string_view> wire_tag_names();
// "stage", "progress", "cameras", "symbols", "shots", "report", "plan",
// "sections", "timings", "wrote".
std::span<const std::string_view> event_tag_names();
// "pk3", "source1", "source2", "valorant", "ow2", "apex", "cod4", "bo1",
// "bo3", "halo2", "mw2", "reflex", "swbf2".
std::span<const std::string_view> source_tag_names();

std::string_view request_op_name(const Request& r);
std::string_view wire_tag(const Wire& w);
std::string_view event_tag(const Event& e);
std::string_view source_tag(const Source& s);
std::string_view bake_preset_name(BakePreset p);        // "fast", "default"
std::string_view camera_purpose_wire_name(CameraPurpose p);  // "Other", "Thumbnail", ...
std::string_view bundle_mode_name(BundleMode m);        // "shared", "fat", "thin"
std::string_view failure_kind_name(FailureKind k);      // "refused", "panic"

// The importer id and command-line option of a source's kind:
// "q3"/"--pk3", "source"/"--source", "source2"/"--source2", and for the
// other kinds the tag with and without "--".
std::string_view source_importer_id(const Source& s);
std::string_view source_cli_option(const Source& s);

// ------------------------------------------------------------ writing

platform::Status write_request_json(const Request& r, JsonOut& out);
platform::Result<std::string> write_request_json(const Request& r);
// The request as a tree; its "op" member names the operation.
platform::Result<JsonValue> request_to_value(const Request& r);

void write_wire_json(const Wire& w, JsonOut& out);
std::string write_wire_json(const Wire& w);
// The event object as the value of a "bake" message's "event".
void write_event_json(const Event& e, JsonOut& out);
void write_failure_json(const Failure& f, JsonOut& out);

void json_field_source(ObjectWriter& w, const Source& s);
void json_field_meta(ObjectWriter& w, const MetaPatch& m);
void json_field_camera(ObjectWriter& w, std::int32_t camera);
void json_field_shots(ObjectWriter& w, std::span<const ShotRow> shots);
void write_options_patch(const OptionsPatch& p, JsonOut& out);
void write_bake_job(const BakeJob& job, JsonOut& out);
void write_baked_camera(const BakedCamera& c, JsonOut& out);
void value_put_source(JsonObject& o, const Source& s);
void value_put_meta(JsonObject& o, const MetaPatch& m);

// ------------------------------------------------------------ reading

// The request line of a worker; "trailing characters" after the value.
platform::Result<Request> read_request_json(std::string_view text);
// One standard-error line of a worker.
platform::Result<Wire> read_wire_json(std::string_view text);

platform::Result<Source> read_source_json(Content& v);
platform::Result<Event> read_event_json(Content& v);
platform::Result<std::size_t> read_event_tag(Content& v);
// The variant number of an event tag, or "unknown variant".
platform::Result<std::size_t> event_variant_id(std::string_view tag);
platform::Result<std::vector<BakeJob>> read_bake_jobs(Content& v);
platform::Result<BakeJob> read_bake_job(Content& v);
platform::Result<std::vector<BakedCamera>> read_baked_cameras(Content& v);
platform::Result<BakedCamera> read_baked_camera(Content& v);
platform::Result<MetaPatch> read_meta_patch(Content& v);
platform::Result<OptionsPatch> read_options_patch(Content& v);
platform::Result<BundleOptions> read_bundle_options(Content& v);
platform::Result<BundleMode> read_bundle_mode(Content& v);
platform::Result<BakePreset> read_bake_preset(Content& v);
platform::Result<CameraPurpose> read_camera_purpose(Content& v);
platform::Result<Failure> read_failure_json(Content& v);
platform::Result<FailureKind> read_failure_kind(Content& v);
platform::Result<std::vector<ShotRow>> read_shot_rows(Content& v);
platform::Result<std::vector<SectionRow>> read_section_rows(Content& v);
platform::Result<std::vector<Phase>> read_phases(Content& v);

// ------------------------------------------------------------ rows

// A refusal as it crosses to the window: kind refused, the whole text as the
// message, and the context lines outermost first followed by the message.
Failure error_chain_strings(const platform::Error& e);

// One section-table entry: the tag up to its first NUL, version, stored and
// unpacked sizes, the digest in lowercase hex, flags bit 0.
SectionRow section_row(const zemt::SectionEntry& entry);

// A stored still: its preset's name ("other" for codes past the table),
// size and JPEG byte count.
ShotRow shot_row(zemt::ShotPreset preset, std::uint32_t width, std::uint32_t height, std::uint64_t bytes);
// One row per still summary (anything with preset, width, height and
// bytes), in the same order.
template <typename Range>
std::vector<ShotRow> shot_rows(const Range& summaries) {
    std::vector<ShotRow> rows;
    for (const auto& s : summaries) rows.push_back(shot_row(s.preset, s.width, s.height, s.bytes));
    return rows;
}

}  // namespace zemt::proto
