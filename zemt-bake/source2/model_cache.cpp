#include "zemt-bake/source2/model_cache.hpp"

#include <algorithm>
#include <unordered_set>

#include "platform/pool.hpp"

namespace zemt::bake::source2 {

ModelLoad load_source2_model(const Source2Vfs& vfs, std::string_view name) {
    auto resource = load_resource(vfs, name);
    if (!resource) return fmt::format("{}: {}", name, resource.error().to_string());
    if (!*resource) return fmt::format("{}: missing", name);
    auto model = load_model_resource(**resource);
    if (!model) return fmt::format("{}: {}", name, model.error().to_string());
    resource->reset();  // the file's bytes go before the model is handed on
    return SharedModel(std::make_shared<const Source2Model>(std::move(*model)));
}

std::uint64_t model_weight(const Source2Model& model) {
    std::uint64_t w = 0;
    for (const Source2DrawCall& dc : model.draw_calls) {
        w += 36 * std::uint64_t{dc.positions.size()} + 16 * std::uint64_t{dc.tangents.size()} +
             4 * std::uint64_t{dc.indices.size()};
        if (dc.lightmap_uvs) w += 8 * std::uint64_t{dc.lightmap_uvs->size()};
    }
    return w;
}

bool ModelCache::contains(std::string_view name) const { return entries_.contains(std::string(name)); }

std::vector<std::string> ModelCache::lru_names() const { return {lru_.begin(), lru_.end()}; }

void ModelCache::drop_held(std::unordered_map<std::string, Entry>::iterator it) {
    if (it->second.model) {
        used_bytes_ -= std::min(used_bytes_, it->second.weight);
        lru_.erase(it->second.in_lru);
    }
    entries_.erase(it);
}

void ModelCache::insert_model(std::string name, SharedModel model) {
    if (!model) return;
    const std::uint64_t w = model_weight(*model);
    if (w > budget_bytes_) return;
    // A name held already gives its weight and its place back first, so
    // used_bytes and the queue hold each name once.
    if (auto it = entries_.find(name); it != entries_.end()) drop_held(it);
    while (used_bytes_ + w > budget_bytes_ && !lru_.empty()) drop_held(entries_.find(lru_.front()));
    used_bytes_ += w;
    lru_.push_back(name);
    entries_[std::move(name)] = Entry{std::move(model), w, std::prev(lru_.end())};
}

void ModelCache::insert_failure(std::string name) {
    if (auto it = entries_.find(name); it != entries_.end()) drop_held(it);
    entries_[std::move(name)] = Entry{nullptr, 0, lru_.end()};
}

SharedModel ModelCache::get(std::string_view name, std::vector<std::string>& failures) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto it = entries_.find(key); it != entries_.end()) {
        if (!it->second.model) return nullptr;
        lru_.splice(lru_.end(), lru_, it->second.in_lru);
        return it->second.model;
    }
    ModelLoad load = load_source2_model(*vfs_, key);
    if (auto* text = std::get_if<std::string>(&load)) {
        failures.push_back(std::move(*text));
        insert_failure(std::move(key));
        return nullptr;
    }
    SharedModel model = std::get<SharedModel>(std::move(load));
    insert_model(std::move(key), model);
    return model;
}

void load_model_job(platform::Sender<ModelLoadMessage> tx, std::string name, const Source2Vfs& vfs) {
    ModelLoad outcome = load_source2_model(vfs, name);
    // A closed channel refuses the message, which goes with this frame.
    (void)tx.send(ModelLoadMessage{std::move(name), std::move(outcome)});
}

std::size_t model_prefetch_window(std::uint64_t memory_bytes, unsigned threads) {
    constexpr std::uint64_t unit = std::uint64_t{128} << 20;
    if (memory_bytes < unit) return 1;
    return static_cast<std::size_t>(std::max<std::uint64_t>(std::min<std::uint64_t>(memory_bytes / unit, 4ull * threads), 1));
}

void load_source2_models(ModelPrefetch& prefetch, ModelCache& cache, std::vector<std::string>& unresolved,
                         std::size_t limit) {
    const std::size_t window = std::max<std::size_t>(prefetch.window, 1);
    while (prefetch.position < std::min(limit, prefetch.names.size())) {
        const std::size_t end = std::min(prefetch.names.size(), prefetch.position + window);
        std::vector<std::string> pending;
        std::unordered_set<std::string> seen;
        for (std::size_t i = prefetch.position; i < end; ++i) {
            std::string key = prefetch.names[i];
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (cache.contains(key) || !seen.insert(key).second) continue;
            pending.push_back(std::move(key));
        }
        if (!pending.empty()) {
            auto channel = std::make_shared<platform::Channel<ModelLoadMessage>>();
            // The scope ends once every job has sent; its wait runs queued
            // jobs on this thread, so a one-thread pool gets through them.
            platform::pool::scope([&](platform::pool::Scope& s) {
                const auto tx = platform::Sender<ModelLoadMessage>::of(channel);
                const Source2Vfs& vfs = cache.vfs();
                for (const std::string& name : pending) s.spawn([tx, name, &vfs] { load_model_job(tx, name, vfs); });
            });
            std::unordered_map<std::string, ModelLoad> outcomes;
            while (auto m = channel->try_recv()) outcomes.insert_or_assign(std::move(m->name), std::move(m->outcome));
            // Applied in the batch's order, so the cache's insertion order and
            // the unresolved list do not depend on which job finished first.
            for (std::string& name : pending) {
                auto it = outcomes.find(name);
                if (it == outcomes.end()) continue;
                if (auto* text = std::get_if<std::string>(&it->second)) {
                    unresolved.push_back(std::move(*text));
                    cache.insert_failure(std::move(name));
                } else {
                    cache.insert_model(std::move(name), std::get<SharedModel>(std::move(it->second)));
                }
            }
        }
        prefetch.position = end;
    }
}

}  // namespace zemt::bake::source2
