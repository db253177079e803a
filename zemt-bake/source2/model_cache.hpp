#pragma once
// The models of one Source 2 scene build: loading a model by name, the
// byte-budgeted, least-recently-used cache the scene builder asks for every
// model a world node or an entity names (failures remembered, so a name is
// tried once), and the pool job that loads one model ahead of use and sends
// the outcome back over a channel.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/channel.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

using SharedModel = std::shared_ptr<const Source2Model>;

// A shared model, or the failure as one text: "{}: missing" (the name), or
// the name, ": " and the error with its whole context chain.
using ModelLoad = std::variant<SharedModel, std::string>;
ModelLoad load_source2_model(const Source2Vfs& vfs, std::string_view name);

// The bytes a model is charged: per draw call 36 per position, 16 per
// tangent, 8 per lightmap coordinate and 4 per index.
std::uint64_t model_weight(const Source2Model& model);

// The scene builder's 64 MiB floor of the cache budget (a budget of
// max(memory budget / 8, this)).
inline constexpr std::uint64_t kModelCacheMinBudget = 64ull << 20;

class ModelCache {
public:
    ModelCache(const Source2Vfs& vfs, std::uint64_t budget_bytes) : vfs_(&vfs), budget_bytes_(budget_bytes) {}

    const Source2Vfs& vfs() const { return *vfs_; }
    std::uint64_t used_bytes() const { return used_bytes_; }
    std::uint64_t budget_bytes() const { return budget_bytes_; }
    // Whether a name (lower case) has an entry: a held model or a failure.
    bool contains(std::string_view name) const;
    // The names held, least recently used first.
    std::vector<std::string> lru_names() const;

    // Keeps a loaded model under a lower-case name within the budget: a model
    // heavier than the whole budget is not kept; otherwise the least recently
    // used are evicted until it fits. A name already held is replaced.
    void insert_model(std::string name, SharedModel model);
    // Remembers a name whose load failed; it weighs nothing, is never evicted
    // and is not tried again.
    void insert_failure(std::string name);

    // The model of a name (ASCII lower-cased), loaded on a miss; a failed
    // load appends its text to `failures` once and gives none from then on.
    SharedModel get(std::string_view name, std::vector<std::string>& failures);

private:
    struct Entry {
        SharedModel model;  // null: the load failed
        std::uint64_t weight = 0;
        std::list<std::string>::iterator in_lru;
    };
    void drop_held(std::unordered_map<std::string, Entry>::iterator it);

    const Source2Vfs* vfs_;
    std::uint64_t budget_bytes_;
    std::uint64_t used_bytes_ = 0;
    std::list<std::string> lru_;
    std::unordered_map<std::string, Entry> entries_;
};

// The free-function names of the scene builder's steps.
inline SharedModel get_source2_model(ModelCache& cache, std::string_view name, std::vector<std::string>& failures) {
    return cache.get(name, failures);
}
inline void insert_model(ModelCache& cache, std::string name, SharedModel model) {
    cache.insert_model(std::move(name), std::move(model));
}

// What one load job sends: its name and the loader's outcome.
struct ModelLoadMessage {
    std::string name;
    ModelLoad outcome;
};

// One job: loads the (lower-case) name and sends one message; a message the
// receiver is no longer there for is dropped. The sender goes with the job.
// A fault that unwinds out of the load sends nothing and passes on to the
// pool scope the job runs in.
void load_model_job(platform::Sender<ModelLoadMessage> tx, std::string name, const Source2Vfs& vfs);

// The scene builder's walk ahead of its scene objects: the world's model
// names in scene-object order (repeats allowed), how far they are loaded,
// and how many are taken at a time.
struct ModelPrefetch {
    std::vector<std::string> names;
    std::size_t position = 0;
    std::size_t window = 1;  // at least 1
};

// The window of a worker budget: 1 below 128 MiB of memory plan, else the
// smaller of the plan in whole 128 MiB and four times the pool's threads.
std::size_t model_prefetch_window(std::uint64_t memory_bytes, unsigned threads);

// Loads the names up to at least min(limit, names) into the cache, a whole
// window at a time (the last batch is not cut at the limit): each name
// lower-cased, those the cache knows and the repeats of a batch left out,
// the rest loaded on the pool. The outcomes are applied on this thread in
// the batch's order, whatever order the jobs finish in: a model through
// insert_model, a failure appended to `unresolved` and remembered in the
// cache. Safe from a pool thread, also of a one-thread pool.
void load_source2_models(ModelPrefetch& prefetch, ModelCache& cache, std::vector<std::string>& unresolved,
                         std::size_t limit);

}  // namespace zemt::bake::source2
