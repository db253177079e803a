#include "zemt-app/dialogs.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "zemt-app/app.hpp"
#include "zemt-app/app_log.hpp"

namespace zemt::app {

std::shared_ptr<DialogProcesses::Entry> DialogProcesses::add(platform::Child child) {
    auto entry = std::make_shared<Entry>();
    entry->child = std::move(child);
    std::lock_guard lock(state_->mu);
    state_->entries.push_back(entry);
    return entry;
}

void DialogProcesses::remove(const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(state_->mu);
    std::erase(state_->entries, entry);
}

void DialogProcesses::kill_all() {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(state_->mu);
        entries.swap(state_->entries);
    }
    for (const auto& e : entries) {
        std::lock_guard lock(e->mu);
        if (e->reaped) continue;
        (void)e->child.kill();
        (void)e->child.wait();
        e->reaped = true;
    }
}

std::size_t DialogProcesses::open_count() const {
    std::lock_guard lock(state_->mu);
    return state_->entries.size();
}

DialogKind file_dialog(std::string_view filter_name, std::vector<std::string> extensions, bool multiple) {
    std::string filter = fmt::format("--file-filter={} |", filter_name);
    for (const std::string& e : extensions) filter += fmt::format(" *.{}", e);
    DialogKind kind;
    kind.args = {"--file-selection", std::move(filter)};
    if (multiple) {
        kind.args.emplace_back("--multiple");
        kind.args.emplace_back("--separator=\n");
    }
    kind.multiple = multiple;
    return kind;
}

DialogKind folder_dialog() { return DialogKind{{"--file-selection", "--directory"}, false}; }

std::optional<std::vector<std::filesystem::path>> dialog_choice(int exit_code, std::string output, bool multiple) {
    if (exit_code != 0) return std::nullopt;
    if (output.ends_with('\n')) output.pop_back();
    std::vector<std::filesystem::path> paths;
    if (multiple) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = output.find('\n', start);
            std::string one = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!one.empty()) paths.emplace_back(std::move(one));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    } else if (!output.empty()) {
        paths.emplace_back(std::move(output));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

platform::Status start_dialog(DialogProcesses& dialogs, const DialogKind& kind, platform::Sender<AppMessage> sender,
                              RepaintHandle repaint, MakeMessage make) {
    auto zenity = platform::find_on_path("zenity");
    if (!zenity) return platform::fail("there is no zenity on PATH");
    platform::SpawnOptions options;
    options.args = kind.args;
    options.pipe_stdout = true;
    auto started = platform::spawn(*zenity, options);
    if (!started) return std::unexpected(std::move(started).error());
    auto out = started->take_stdout();
    if (!out) return platform::fail("the dialog has no standard output");
    auto entry = dialogs.add(std::move(*started));
    auto registry = dialogs.shared();
    try {
        std::thread([entry, registry, out = std::move(*out), multiple = kind.multiple, sender = std::move(sender),
                     repaint = std::move(repaint), make = std::move(make)]() mutable {
            run_task_body([&] {
                std::string text;
                std::byte buf[4096];
                for (;;) {
                    auto n = out.read(std::span<std::byte>(buf, sizeof buf));
                    if (!n || *n == 0) break;
                    text.append(reinterpret_cast<const char*>(buf), *n);
                }
                out.close();
                int code = -1;
                {
                    std::lock_guard lock(entry->mu);
                    if (!entry->reaped) {
                        // Only the killer reaps otherwise; its kill is a cancel.
                        auto waited = entry->child.wait();
                        entry->reaped = true;
                        code = waited ? *waited : -1;
                    }
                }
                // Off the list once its message (if any) was sent.
                struct Unlist {
                    std::shared_ptr<DialogProcesses::State>& registry;
                    std::shared_ptr<DialogProcesses::Entry>& entry;
                    ~Unlist() {
                        std::lock_guard lock(registry->mu);
                        std::erase(registry->entries, entry);
                    }
                } unlist{registry, entry};
                auto picked = dialog_choice(code, std::move(text), multiple);
                if (!picked) return;
                auto message = make(std::move(*picked));
                if (!message) return;
                if (sender.send(std::move(*message))) repaint.request_repaint();
            });
        }).detach();
    } catch (const std::system_error& e) {
        dialogs.remove(entry);
        std::lock_guard lock(entry->mu);
        (void)entry->child.kill();
        (void)entry->child.wait();
        entry->reaped = true;
        return platform::fail(fmt::format("could not start the dialog's thread: {}", e.what()));
    }
    return {};
}

namespace {

void start_or_notice(App& app, const DialogKind& kind, const RepaintHandle& repaint, MakeMessage make) {
    auto started = start_dialog(app.dialogs, kind, app.messages_tx, repaint, std::move(make));
    if (!started) {
        app.notice = std::string(kDialogNotice) + started.error().to_string();
        log_line(*app.notice);
    }
}

MakeMessage first_as(std::function<AppMessage(std::filesystem::path)> wrap) {
    return [wrap = std::move(wrap)](std::vector<std::filesystem::path> paths) -> std::optional<AppMessage> {
        if (paths.empty()) return std::nullopt;
        return wrap(std::move(paths.front()));
    };
}

}  // namespace

void open_level_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, file_dialog("Levels and blob files", {"zemt", "vusk"}, false), repaint,
                    first_as([](std::filesystem::path p) { return AppMessage(OpenLevel{std::move(p)}); }));
}

void check_files_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, file_dialog("Blob files", {"vusk"}, true), repaint,
                    [](std::vector<std::filesystem::path> paths) -> std::optional<AppMessage> {
                        return AppMessage(CheckFiles{std::move(paths)});
                    });
}

void cache_file_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, file_dialog("Blob files", {"vusk"}, true), repaint,
                    first_as([](std::filesystem::path p) { return AppMessage(CacheFile{std::move(p)}); }));
}

void cache_folder_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, folder_dialog(), repaint,
                    first_as([](std::filesystem::path p) { return AppMessage(CacheFolder{std::move(p)}); }));
}

void bundle_folder_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, folder_dialog(), repaint,
                    first_as([](std::filesystem::path p) { return AppMessage(BundleFolder{std::move(p)}); }));
}

void output_folder_dialog(App& app, const RepaintHandle& repaint) {
    start_or_notice(app, folder_dialog(), repaint,
                    first_as([](std::filesystem::path p) { return AppMessage(OutputFolder{std::move(p)}); }));
}

void folder_dialog_with(App& app, const RepaintHandle& repaint,
                        std::function<AppMessage(std::filesystem::path)> callback) {
    start_or_notice(app, folder_dialog(), repaint, first_as(std::move(callback)));
}

}  // namespace zemt::app
