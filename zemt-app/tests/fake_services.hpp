#pragma once
// Services the tests script: a mount that lists fixed maps, and bake jobs
// whose behaviour the map name picks (a normal bake that writes a small file
// and sends the events a bake sends, a refusal, internal faults of several
// kinds, a job that waits to be stopped). Everything asked of them is
// recorded for the tests to look at.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zemt-app/worker/services.hpp"

namespace zemt::app::testing {

class FakeMount final : public worker::MountedGame {
public:
    explicit FakeMount(std::vector<std::string> maps) : maps(std::move(maps)) {}
    std::vector<std::string> maps;
};

// Map names with a behaviour of their own; any other name bakes normally.
//   "refuse"       the job fails with "not an IBSP file" under "maps/refuse.bsp"
//   "fault"        platform::fault("the fake importer broke")
//   "throw"        throws std::runtime_error("a runtime error of the importer")
//   "throw-int"    throws an int
//   "write-fault"  writes its level into the staging folder, then faults
//   "slow"         sends stage "textures", then waits (up to a minute) to be stopped
//   "stills"       bakes normally, asking the stills callback first; its
//                  failure becomes a report line "no shots: <text>"
//   "no-file"      sends its events but writes no level (the move fails)
class FakeServices : public worker::Services {
public:
    // The scenario of the fake worker program, from ZEMT_FAKE_WORKER: words
    // separated by ",": "mount-error", "mount-fault", "noisy-stdout",
    // "maps=a;b;c".
    static FakeServices from_env();

    worker::Budget budget_value{3, 5ull << 30};
    std::vector<std::string> maps{"alpha", "beta"};
    std::optional<std::string> mount_error;
    bool mount_fault = false;
    bool noisy_stdout = false;
    std::string stills_error = "no GPU adapter";
    // When set, render_stills answers it in place of stills_error.
    std::optional<worker::RenderedStills> stills_result;

    // What was asked.
    int mounts = 0;
    std::vector<bake::Options> mount_options;
    std::vector<bake::TextureCaps> mount_caps;
    std::vector<bake::Options> job_options;
    std::vector<worker::JobRecord> job_records;
    std::vector<worker::StillsAsk> stills_asks;
    std::vector<std::vector<std::filesystem::path>> verified;
    std::vector<proto::request::Edit> edits;
    // Bundles: what was asked, and the scripted answer (the report, or an error).
    std::vector<std::pair<std::vector<std::filesystem::path>, proto::BundleOptions>> bundles;
    bake::BundleReport bundle_report;
    std::optional<std::string> bundle_error;
    // Probes: what was asked, the text printed and the answer (the verdict, or an error).
    std::vector<std::pair<std::filesystem::path, bool>> probes;
    std::string probe_text;
    bool probe_failed = false;
    std::optional<std::string> probe_error;

    worker::Budget budget() override { return budget_value; }
    std::vector<std::string> engines() override { return {"q3"}; }
    platform::Result<worker::MountPtr> mount(const proto::Source& source, bake::Options& options,
                                             const bake::TextureCaps& caps) override;
    std::vector<std::string> list_maps(worker::MountedGame& mount) override;
    platform::Status bake_job(worker::MountedGame& mount, const bake::Options& options,
                              const worker::JobRecord& record, const worker::EventSink& events,
                              const worker::StillsCallback& stills) override;
    platform::Result<worker::RenderedStills> render_stills(const worker::StillsAsk& ask) override;
    platform::Status verify_stores(const std::vector<std::filesystem::path>& stores,
                                   const worker::PrintLine& print) override;
    platform::Result<std::string> gc_store(const std::filesystem::path& store,
                                           const std::vector<std::filesystem::path>& level_folders,
                                           bool dry_run) override;
    platform::Result<std::string> compact_store(const std::filesystem::path& store) override;
    platform::Result<bake::BundleReport> bundle(const std::vector<std::filesystem::path>& levels,
                                                const proto::BundleOptions& options) override;
    platform::Result<proto::Edited> edit_level(const proto::request::Edit& edit) override;
    platform::Result<bool> probe(const std::filesystem::path& level, bool problems,
                                 const worker::PrintText& out) override;
};

// The symbols file the fake bake writes beside a level: the level path
// with ".qelt" in place of its extension.
std::string fake_symbols_path(const std::string& level);

}  // namespace zemt::app::testing
