#include "zemt-app/tasks.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace zemt::app {

namespace {

struct KeptThread {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> ended;
};

struct KeptThreads {
    std::mutex mu;
    std::vector<KeptThread> threads;
};

// Made on first use and never destroyed, like the log: a process that ends
// without an App (a test, the shell front) may still have task threads kept
// here, which its static destructors must not meet.
KeptThreads& kept_threads() {
    static KeptThreads* k = new KeptThreads;
    return *k;
}

}  // namespace

void detail::join_ended_task_threads() {
    KeptThreads& k = kept_threads();
    std::lock_guard lock(k.mu);
    // An ended thread has only its exit left: joining it does not wait for work.
    for (KeptThread& t : k.threads)
        if (t.ended->load(std::memory_order_acquire)) t.thread.join();
    std::erase_if(k.threads, [](const KeptThread& t) { return !t.thread.joinable(); });
}

void detail::keep_task_thread(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended) {
    KeptThreads& k = kept_threads();
    std::lock_guard lock(k.mu);
    bool room = true;
    if (k.threads.size() == k.threads.capacity()) {
        try {
            k.threads.reserve(std::max<std::size_t>(8, 2 * k.threads.capacity()));
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    // Without room to keep it the thread runs on unjoined, as a detached one.
    if (room) k.threads.push_back(KeptThread{std::move(thread), std::move(ended)});
    else thread.detach();
}

void join_background_tasks() {
    KeptThreads& k = kept_threads();
    for (;;) {
        std::vector<KeptThread> all;
        {
            std::lock_guard lock(k.mu);
            all.swap(k.threads);
        }
        if (all.empty()) return;
        for (KeptThread& t : all) t.thread.join();
    }
}

std::size_t kept_task_threads() {
    KeptThreads& k = kept_threads();
    std::lock_guard lock(k.mu);
    return k.threads.size();
}

GameSetting& game_setting_entry(std::map<std::string, GameSetting>& games, std::string_view id) {
    auto it = games.find(std::string(id));
    if (it == games.end()) it = games.emplace(std::string(id), GameSetting{}).first;
    return it->second;
}

}  // namespace zemt::app
