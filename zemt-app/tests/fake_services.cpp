#include "zemt-app/tests/fake_services.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/fault.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/stdio.hpp"
#include "zemt/file.hpp"

namespace zemt::app::testing {

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

}  // namespace

std::string fake_symbols_path(const std::string& level) {
    return std::filesystem::path(level).replace_extension(".qelt").string();
}

FakeServices FakeServices::from_env() {
    FakeServices s;
    const char* env = std::getenv("ZEMT_FAKE_WORKER");
    for (const std::string& word : split(env ? env : "", ',')) {
        if (word == "mount-error") s.mount_error = "no such file or directory: /nowhere";
        if (word == "mount-fault") s.mount_fault = true;
        if (word == "noisy-stdout") s.noisy_stdout = true;
        if (word.starts_with("maps=")) s.maps = split(word.substr(5), ';');
    }
    return s;
}

platform::Result<worker::MountPtr> FakeServices::mount(const proto::Source&, bake::Options& options,
                                                       const bake::TextureCaps& caps) {
    ++mounts;
    mount_options.push_back(options);
    mount_caps.push_back(caps);
    if (mount_fault) platform::fault("the fake mount broke");
    if (mount_error) return std::unexpected(platform::Error(*mount_error).context("--pk3 /nowhere"));
    return std::make_unique<FakeMount>(maps);
}

std::vector<std::string> FakeServices::list_maps(worker::MountedGame& mount) {
    if (noisy_stdout) {
        platform::write_stdout_line("before the bad line");
        platform::write_stdout_line("bad \xff byte");
        platform::write_stdout_line("after the bad line");
        platform::log::warn("zemt_bake::fake", "listed after the bad line");
    }
    return static_cast<FakeMount&>(mount).maps;
}

platform::Status FakeServices::bake_job(worker::MountedGame&, const bake::Options& options,
                                        const worker::JobRecord& record, const worker::EventSink& events,
                                        const worker::StillsCallback& stills) {
    job_options.push_back(options);
    job_records.push_back(record);
    const std::string& map = options.map;
    if (map == "refuse") return std::unexpected(platform::Error("not an IBSP file").context("maps/refuse.bsp"));
    if (map == "fault") platform::fault("the fake importer broke");
    if (map == "throw") throw std::runtime_error("a runtime error of the importer");
    if (map == "throw-int") throw 7;
    if (map == "bad-alloc") throw std::bad_alloc();
    if (map == "thread-bad-alloc") {
        // Out of memory on a thread the job started and nothing guards.
        write_text(record.out, "half a level");
        std::thread([] { throw std::bad_alloc(); }).join();
    }
    if (map == "write-error") {
        const std::string folder = std::filesystem::path(record.out).parent_path().string();
        return std::unexpected(
            platform::Error(folder + "/level.tmp: No space left on device").context("write " + record.out));
    }

    events(proto::event::Stage{"textures", 0.0f});
    if (map == "published-slow") {
        // A worker stopped after its level went into place: the level (a
        // bare header with the identity the event names) is moved from the
        // staging folder to the output folder here, as the job's end would,
        // and the job then waits to be stopped.
        zemt::Bytes head;
        zemt::LevelHeader header;
        header.identity = 0x0123456789abcdefull;
        zemt::encode_level_header(header, head);
        write_text(record.out, std::string(reinterpret_cast<const char*>(head.data()), head.size()));
        events(proto::event::Wrote{record.out, head.size(), 0.75f, header.identity});
        const std::filesystem::path staged(record.out);
        if (auto moved = platform::rename_replace(staged, staged.parent_path().parent_path() / staged.filename());
            !moved)
            return std::unexpected(moved.error());
        events(proto::event::Stage{"in place", 0.5f});
    }
    if (map == "slow" || map == "published-slow") {
        for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return platform::fail("the slow job was not stopped");
    }
    events(proto::event::Progress{"textures", 0.5f, 0.25f});
    events(proto::event::Stage{"write", 0.5f});
    if (map != "no-file") write_text(record.out, "level " + map);
    if (map == "write-fault") platform::fault("the fake writer broke");
    std::vector<std::string> report{"map " + map};
    if (map == "stills") {
        worker::StillsAsk ask;
        ask.level = record.out;
        ask.level_name = map;
        ask.shots = options.shots;
        if (auto r = stills(ask); !r) report.push_back("no shots: " + r.error().to_string());
    }
    if (record.symbols) {
        const std::string sym = fake_symbols_path(record.out);
        write_text(sym, "symbols " + map);
        events(proto::event::Symbols{sym, 1, 2, 9});
    }
    events(proto::event::Report{report});
    events(proto::Timings{{proto::Phase{"textures", 0.5f, 0.25f}, proto::Phase{"write", 0.25f, std::nullopt}}, 0.75f,
                          std::nullopt});
    events(proto::event::Wrote{record.out, 6 + map.size(), 0.75f, 0x0123456789abcdefull});
    return {};
}

platform::Result<worker::RenderedStills> FakeServices::render_stills(const worker::StillsAsk& ask) {
    stills_asks.push_back(ask);
    if (stills_result) return *stills_result;
    return platform::fail(stills_error);
}

platform::Status FakeServices::verify_stores(const std::vector<std::filesystem::path>& stores,
                                             const worker::PrintLine& print) {
    verified.push_back(stores);
    for (const auto& s : stores) print(s.string() + ": 0 blobs match their keys");
    return {};
}

platform::Result<std::string> FakeServices::gc_store(const std::filesystem::path& store,
                                                     const std::vector<std::filesystem::path>& level_folders,
                                                     bool dry_run) {
    return store.string() + ": gc over " + std::to_string(level_folders.size()) + " folders" +
           (dry_run ? ", dry" : "");
}

platform::Result<std::string> FakeServices::compact_store(const std::filesystem::path& store) {
    return store.string() + ": compacted";
}

platform::Result<bake::BundleReport> FakeServices::bundle(const std::vector<std::filesystem::path>& levels,
                                                         const proto::BundleOptions& options) {
    bundles.emplace_back(levels, options);
    if (bundle_error) return platform::fail(*bundle_error);
    return bundle_report;
}

platform::Result<proto::Edited> FakeServices::edit_level(const proto::request::Edit& edit) {
    edits.push_back(edit);
    return proto::Edited{edit.out, 1, 2};
}

platform::Result<bool> FakeServices::probe(const std::filesystem::path& level, bool problems,
                                           const worker::PrintText& out) {
    probes.emplace_back(level, problems);
    out(probe_text);
    if (probe_error) return platform::fail(*probe_error);
    return probe_failed;
}

}  // namespace zemt::app::testing
