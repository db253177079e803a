// The level load thread and the checks job.

#include "zemt-app/view/jobs.hpp"

#include <atomic>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "zemt-app/app_log.hpp"
#include "zemt/resolve.hpp"

namespace zemt::app::view {

namespace {

template <typename T>
void send_then_repaint(const platform::Sender<T>& tx, T value, const RepaintHandle& repaint) {
    // A dropped receiver discards the message; the repaint is asked either way
    // after the send, never before.
    (void)tx.send(std::move(value));
    repaint.request_repaint();
}

std::shared_ptr<ViewUpload> upload_error(std::string text) {
    auto m = std::make_shared<ViewUpload>();
    m->error = std::move(text);
    return m;
}

}  // namespace

void level_load_thread(LevelLoadStart start) {
    auto file = open_level_with_stores(start.path);
    if (!file) {
        send_then_repaint(start.upload_tx, upload_error(file.error().to_string()), start.repaint);
        return;
    }
    auto prepared = render::prepare_scene(start.caps, *file);
    if (!prepared) {
        send_then_repaint(start.upload_tx, upload_error(prepared.error().to_string()), start.repaint);
        return;
    }
    auto upload = std::make_shared<ViewUpload>();
    upload->prepared.emplace(std::move(*prepared));
    send_then_repaint(start.upload_tx, std::move(upload), start.repaint);

    ViewIndexMessage message;
    try {
        auto index = index_level(start.path, *file);
        if (index) message.index = std::make_shared<const LevelIndex>(std::move(*index));
        else message.error = index.error().to_string();
    } catch (...) {
        log_line(panic_text_of(std::current_exception()));
        message.index.reset();
        message.error = std::string(kIndexingBroke);
    }
    send_then_repaint(start.index_tx, std::move(message), start.repaint);
}

LevelLoadReceivers start_level_load(const std::filesystem::path& path, const render::GpuCaps& caps,
                                    RepaintHandle repaint) {
    auto upload = std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
    auto index = std::make_shared<platform::Channel<ViewIndexMessage>>(0);
    LevelLoadStart s{platform::Sender<std::shared_ptr<ViewUpload>>::of(upload),
                     platform::Sender<ViewIndexMessage>::of(index), path, caps, std::move(repaint)};
    try {
        start_task_thread([s = std::move(s)]() mutable { run_task_body([&] { level_load_thread(std::move(s)); }); });
    } catch (const std::system_error& e) {
        log_line(fmt::format("could not start a background task: {}", e.what()));
        upload->close();
        index->close();
    }
    return {TaskReceiver<std::shared_ptr<ViewUpload>>(std::move(upload)),
            TaskReceiver<ViewIndexMessage>(std::move(index))};
}

platform::Result<std::shared_ptr<ViewScene>> commit_upload(const render::Gpu* gpu, render::PreparedScene prepared) {
    auto out = std::make_shared<ViewScene>();
    out->facts = prepared.facts;
    if (!gpu) return out;
    try {
        out->renderer.emplace(*gpu);
        out->scene.emplace(render::commit_scene(*out->renderer, std::move(prepared)));
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(platform::Error::format("put the level on the GPU: {}", e.what()));
    }
}

diag::CheckOptions view_check_options() {
    diag::CheckOptions o;
    o.max_per_id = 2000;
    o.region.reset();
    o.stand = {15, 28, 15};
    o.crouch = {15, 20, 15};
    o.step = 18;
    o.skin = 0.125f;
    o.eye = 50;
    return o;
}

diag::Findings checks_job(const LevelIndex& index) {
    return diag::run_checks(index.diag_index, index.view(), index.mesh(),
                            index.symbols ? &*index.symbols : nullptr, view_check_options());
}

namespace {
std::atomic<detail::ChecksGate> g_checks_gate{nullptr};
}  // namespace

void detail::set_checks_gate(ChecksGate gate) { g_checks_gate.store(gate, std::memory_order_release); }

TaskReceiver<std::shared_ptr<const diag::Findings>> spawn_checks_job(std::shared_ptr<const LevelIndex> index,
                                                                    RepaintHandle repaint) {
    const detail::ChecksGate gate = g_checks_gate.load(std::memory_order_acquire);
    return spawn_task<std::shared_ptr<const diag::Findings>>(std::move(repaint), [index = std::move(index), gate] {
        if (gate) gate();
        return std::make_shared<const diag::Findings>(checks_job(*index));
    });
}

}  // namespace zemt::app::view
