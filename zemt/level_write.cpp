#include "zemt/level_write.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "zemt/codecs/acoustics.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/entities.hpp"
#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/lighting.hpp"
#include "zemt/codecs/lightmaps.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/minimap.hpp"
#include "zemt/codecs/props.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/sites.hpp"
#include "zemt/codecs/skies.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/codecs/variants.hpp"
#include "zemt/digest.hpp"
#include "zemt/payload.hpp"
#include "zemt/write_checks.hpp"

namespace zemt {

using platform::Result;
using platform::Status;

namespace {

detail::WriteSeams g_seams;

constexpr std::uint64_t kStoreBatchBytes = 268'435'456;  // 256 MiB of unpacked blobs per packing batch
// The writer keeps up to 256 MiB of the payloads the asset plan encoded to
// measure them, so that the store does not encode them again.
constexpr std::uint64_t kKeptPayloadBytes = 268'435'456;
std::atomic<std::uint64_t> g_kept_payload_bytes{kKeptPayloadBytes};
constexpr std::size_t kWriteBufferSize = 1'048'576;

platform::Error went_away() { return platform::Error("the level writer went away"); }

// What a raised fault says, for an error value: "out of memory" for an
// allocation the machine refused, else the exception's own text.
std::string fault_text(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        if (e.what() && *e.what()) return e.what();
    } catch (...) {
    }
    return "an unknown fault";
}

// ---------------------------------------------------------------------------
// The serializer's byte sink

class ChunkSink {
public:
    // With `borrow`, a section sent whole borrows its bytes (the writer's own
    // serializer); else every byte is copied into the pool's buffers.
    ChunkSink(BufferChannel& free_buffers, ChunkChannel& chunks, Bytes first, bool borrow)
        : free_(free_buffers), chunks_(chunks), current_(std::move(first)), borrow_(borrow) {
        current_.clear();
    }

    Status write(std::span<const std::byte> data) {
        if (whole_) return platform::fail("bytes written after a whole section");
        while (!data.empty()) {
            if (current_.capacity() < kChunkSize) current_.reserve(kChunkSize);
            const std::size_t n = std::min<std::size_t>(data.size(), kChunkSize - current_.size());
            current_.insert(current_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            data = data.subspan(n);
            if (current_.size() == kChunkSize) ZEMT_TRY_VOID(send_current());
        }
        return {};
    }

    // A section's only bytes, sent as chunks that borrow them where they are
    // (cut at the same 4 MiB steps as written ones); `owner` keeps them alive
    // until the writer has written the last chunk, null for the level's own
    // bytes. Nothing else is written to the section after them.
    Status write_whole(std::span<const std::byte> data, std::shared_ptr<const void> owner) {
        if (!borrow_ || !current_.empty()) return write(data);
        whole_ = true;
        while (!data.empty()) {
            const std::size_t n = std::min<std::size_t>(data.size(), kChunkSize);
            if (!chunks_.send(ChunkMessage{std::nullopt, data.first(n), owner})) return std::unexpected(went_away());
            data = data.subspan(n);
        }
        return {};
    }

    Status close_section() {
        whole_ = false;
        if (!current_.empty()) ZEMT_TRY_VOID(send_current());
        if (!chunks_.send(ChunkMessage{})) return std::unexpected(went_away());
        return {};
    }

private:
    Status send_current() {
        if (!chunks_.send(ChunkMessage{std::move(current_)})) return std::unexpected(went_away());
        std::optional<Bytes> next = free_.recv();
        if (!next) return std::unexpected(went_away());
        current_ = std::move(*next);
        current_.clear();
        return {};
    }

    BufferChannel& free_;
    ChunkChannel& chunks_;
    Bytes current_;
    bool borrow_ = false;
    bool whole_ = false;  // the open section was sent whole
};

// A core section's bytes; the largest (sim, geometry) come in their
// builder's own buffer, so the writer never holds a second copy of them.
codecs::SectionBuffer encode_core(SectionKind kind, const Level& l, const AssetsPlan& p) {
    using codecs::SectionBuffer;
    switch (kind) {
    case SectionKind::Meta: return SectionBuffer(codecs::encode_meta_section(l.name(), l.meta()));
    case SectionKind::Variants: return SectionBuffer(codecs::encode_variants_section(l.variants));
    case SectionKind::Sim: return codecs::encode_sim_section_buffer(l.sim);
    case SectionKind::Geometry: return codecs::encode_geometry_section_buffer(l.geometry);
    case SectionKind::Textures: return SectionBuffer(codecs::encode_textures_section(p.textures));
    case SectionKind::Lightmaps: return SectionBuffer(codecs::encode_lightmaps_section(l.lightmaps));
    case SectionKind::Skies: return SectionBuffer(codecs::encode_skies_section(p.skies));
    case SectionKind::Minimap:
        return l.minimap ? SectionBuffer(codecs::encode_minimap_section(*l.minimap)) : SectionBuffer();
    case SectionKind::Lighting: return SectionBuffer(codecs::encode_lighting_section(l.lighting));
    case SectionKind::Entities: return SectionBuffer(codecs::encode_entities_section(l.entities));
    case SectionKind::Cubemaps: return SectionBuffer(codecs::encode_cubemaps_section(l.cubemaps));
    case SectionKind::Acoustics: return SectionBuffer(codecs::encode_acoustics_section(l.acoustics));
    case SectionKind::Props: return SectionBuffer(codecs::encode_props_section(l.props));
    case SectionKind::Cameras: return SectionBuffer(codecs::encode_cameras_section(l.cameras));
    case SectionKind::Sites: return SectionBuffer(codecs::encode_sites_section(l.sites));
    }
    return {};
}

// One blob of a packing batch, set once by the thread that packed it.
struct PackedBlob {
    Bytes bytes;
    std::atomic<bool> done{false};
    void finish(Bytes b) {
        if (done.load(std::memory_order_acquire)) return;
        bytes = std::move(b);
        done.store(true, std::memory_order_release);
        done.notify_all();
    }
};

// The payloads the asset plan kept (one per payload, empty where it kept
// none); the store moves each out as it writes it.
using KeptPayloads = std::vector<Bytes>;

Status write_store(ChunkSink& sink, const Level& level, const AssetsPlan& plan, KeptPayloads* kept) {
    if (!plan.head) return {};
    ZEMT_TRY_VOID(sink.write(*plan.head));
    const auto& payloads = plan.payloads;
    std::size_t start = 0;
    while (start < payloads.size()) {
        // A batch takes blobs while the unpacked total is below 256 MiB; the
        // blob that reaches the limit is still in it.
        std::size_t end = start;
        std::uint64_t total = 0;
        while (end < payloads.size() && (end == start || total < kStoreBatchBytes)) {
            total += origin_bytes(level, payloads[end].origin).size();
            ++end;
        }
        for (std::size_t i = start; i < end; ++i)
            if (origin_bytes(level, payloads[i].origin).empty())
                return platform::failf("blob {} ({}) has no bytes to store", blob_key_hex(payloads[i].key),
                                       payloads[i].origin.debug());
        // The batch is packed on the pool from a thread of its own, blobs
        // taken in order, and each blob goes to the writer as soon as it and
        // those before it are packed: the writer hashes and writes the first
        // blobs while the pool packs the rest. A blob the plan kept is
        // packed already.
        std::unique_ptr<PackedBlob[]> packed(new PackedBlob[end - start]);
        auto kept_of = [&](std::size_t i) -> Bytes* {
            return kept && i < kept->size() && !(*kept)[i].empty() ? &(*kept)[i] : nullptr;
        };
        std::size_t to_pack = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (Bytes* k = kept_of(i)) packed[i - start].finish(std::move(*k));
            else ++to_pack;
        }
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false}, failed{false};
        auto packing = std::async(to_pack ? std::launch::async : std::launch::deferred, [&] {
            try {
                platform::pool::for_each(std::min<std::size_t>(to_pack, platform::pool::threads()), [&](std::size_t) {
                    for (std::size_t i = next.fetch_add(1); i < end - start && !stop.load(); i = next.fetch_add(1))
                        if (!packed[i].done.load(std::memory_order_acquire))
                            packed[i].finish(encode_payload(origin_bytes(level, payloads[start + i].origin)));
                });
            } catch (...) {
                failed.store(true);
                for (std::size_t i = 0; i < end - start; ++i) packed[i].finish({});
                throw;
            }
            for (std::size_t i = 0; i < end - start; ++i) packed[i].finish({});  // any left by a stop
        });
        struct StopPacking {
            std::atomic<bool>& stop;
            ~StopPacking() { stop.store(true); }
        } stop_packing{stop};  // before `packing` waits for the thread, on every path out
        for (std::size_t i = start; i < end; ++i) {
            PackedBlob& p = packed[i - start];
            p.done.wait(false, std::memory_order_acquire);
            if (failed.load()) packing.get();  // the packing's exception
            const Bytes& b = p.bytes;
            if (b.size() != payloads[i].stored)
                return platform::failf(
                    "{} packed to {} B where the blob index says {}: the compressor is not reproducible on this build",
                    payloads[i].origin.debug(), b.size(), payloads[i].stored);
            ZEMT_TRY_VOID(sink.write(b));
            Bytes().swap(p.bytes);
        }
        packing.get();
        start = end;
    }
    return {};
}

// The sim and geometry sections encoded ahead, each taken once by the
// serializer in its place.
struct EarlySections {
    std::future<codecs::SectionBuffer> sim;
    std::future<codecs::SectionBuffer> geometry;

    std::future<codecs::SectionBuffer>* of(SectionKind kind) {
        if (kind == SectionKind::Sim) return &sim;
        if (kind == SectionKind::Geometry) return &geometry;
        return nullptr;
    }
};

// The asset plan finished while the first sections are written: by a pool
// job, or by the serializer when it reaches the store first (claimed once).
// A serializer that reaches the store while the job runs waits for its
// result on its own thread: a wait handed to the pool could land on a pool
// thread inside the packing itself, or one that cannot take the queued job.
struct AssetsPacking {
    AssetsDraft draft;
    std::uint64_t keep_bytes = 0;
    std::atomic<bool> claimed{false};
    std::atomic<bool> stop{false};  // set when the writer leaves: nothing will take the result
    std::promise<Result<PackedAssetsPlan>> promise;
    std::future<Result<PackedAssetsPlan>> result = promise.get_future();
    // The store section's stored bytes (it is stored raw), hashed here ahead,
    // beside the sections before it, when the plan kept every payload; the
    // writer then adds only the chunk table, else it hashes the store's
    // chunks as any others.
    Hasher store_hash;
    bool hashed_ahead = false;

    void run() {
        if (claimed.load(std::memory_order_relaxed) || claimed.exchange(true, std::memory_order_acq_rel)) return;
        try {
            if (g_seams.packing) g_seams.packing();
            Result<PackedAssetsPlan> packed = pack_level_assets(std::move(draft), keep_bytes, &stop);
            if (packed && packed->plan.head &&
                std::none_of(packed->packed.begin(), packed->packed.end(), [](const Bytes& b) { return b.empty(); })) {
                // The bytes the store writes: its head, then every payload in order.
                store_hash.update(*packed->plan.head);
                for (const Bytes& b : packed->packed) store_hash.update(b);
                hashed_ahead = true;
            }
            promise.set_value(std::move(packed));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
};

Status produce_section(ChunkSink& sink, const SectionPlanEntry& entry, const Level& level, const AssetsPlan& plan,
                       EarlySections* early, AssetsPacking* packing) {
    switch (entry.kind) {
    case PlanEntryKind::Core: {
        std::future<codecs::SectionBuffer>* ahead = early ? early->of(entry.section) : nullptr;
        // Handed over to the chunks that borrow it, freed after the last one
        // is written.
        auto bytes = std::make_shared<const codecs::SectionBuffer>(
            ahead && ahead->valid() ? ahead->get() : encode_core(entry.section, level, plan));
        const std::span<const std::byte> view = bytes->bytes();
        return sink.write_whole(view, std::move(bytes));
    }
    case PlanEntryKind::Extension:
        if (entry.index >= level.extensions.size()) return platform::fail("extension section past the level's list");
        return sink.write_whole(level.extensions[entry.index].bytes, nullptr);
    case PlanEntryKind::BlobIndex: {
        Bytes bytes = encode_blob_index_section(level.blobs);
        return sink.write(bytes);
    }
    case PlanEntryKind::EmbeddedStore: {
        if (!packing) return write_store(sink, level, plan, nullptr);
        if (g_seams.store_wait) g_seams.store_wait();
        packing->run();  // unless the pool job has taken it; then its result is waited for
        ZEMT_TRY(PackedAssetsPlan packed, packing->result.get());
        return write_store(sink, level, packed.plan, &packed.packed);
    }
    }
    return {};
}

// Closes both channels when the serializer returns, however it returns.
struct CloseOnExit {
    BufferChannel& free_buffers;
    ChunkChannel& chunks;
    ~CloseOnExit() {
        chunks.close();
        free_buffers.close();
    }
};

Status serialize_planned(BufferChannel& free_buffers, ChunkChannel& chunks, std::span<const SectionPlanEntry> plan,
                         const Level& level, const AssetsPlan& prepared, EarlySections* early,
                         AssetsPacking* packing) {
    CloseOnExit closer{free_buffers, chunks};
    std::optional<Bytes> first = free_buffers.recv();
    if (!first) return std::unexpected(went_away());
    // The writer's own serializer (the one given the early sections) lends
    // whole sections; serialize_sections keeps to the pool's buffers.
    ChunkSink sink(free_buffers, chunks, std::move(*first), early != nullptr);
    for (const SectionPlanEntry& entry : plan) {
        Status st = produce_section(sink, entry, level, prepared, early, packing);
        if (st) st = sink.close_section();
        if (!st) return std::unexpected(std::move(st).error().context(fmt::format("write {}", section_tag_str(entry.tag))));
    }
    return {};
}

}  // namespace

Status serialize_sections(BufferChannel& free_buffers, ChunkChannel& chunks, std::span<const SectionPlanEntry> plan,
                          const Level& level, const AssetsPlan& prepared) {
    return serialize_planned(free_buffers, chunks, plan, level, prepared, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The plan

namespace {

std::string quote_tag(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", u);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

bool tag_char_ok(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

std::uint64_t mesh_bound(const Mesh& m) {
    return add_sat(mul_sat(m.vertices.size(), 12), mul_sat(m.indices.size(), 4));
}

}  // namespace

std::uint64_t geometry_size_bound(std::uint64_t vertices, std::uint64_t indices) {
    return add_sat(mul_sat(vertices, 52), mul_sat(indices, 4));
}

std::uint64_t sim_size_bound(const Sim& sim) {
    std::uint64_t total = 0;
    for (const Collider& c : sim.colliders) {
        std::uint64_t b = std::visit(
            [](const auto& s) -> std::uint64_t {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, Planes>) return mul_sat(s.planes.size(), 16);
                else if constexpr (std::is_same_v<T, Hull>)
                    return add_sat(mul_sat(s.points.size(), 12), mul_sat(add_sat(s.loops.size(), s.sizes.size()), 2));
                else if constexpr (std::is_same_v<T, Mesh>) return mesh_bound(s);
                else return 0;
            },
            c.shape);
        total = add_sat(total, b);
    }
    for (const CollisionModel& m : sim.collision_models) total = add_sat(total, mesh_bound(m.mesh));
    return total;
}

Result<std::vector<SectionPlanEntry>> plan_level_sections(const Level& level, const AssetsPlan& assets) {
    std::vector<SectionPlanEntry> plan;
    for (const CoreSectionItem& item : core_sections(level))
        plan.push_back(SectionPlanEntry{item.tag, item.version, item.flags, PlanEntryKind::Core, item.kind, 0});

    ZEMT_TRY_VOID(codecs::check_section_bound(
        "geometry", geometry_size_bound(level.geometry.vertices.size(), level.geometry.indices.size())));
    ZEMT_TRY_VOID(codecs::check_section_bound("sim", sim_size_bound(level.sim)));
    // Every other encoder's buffer is bounded too (materials, batches and
    // inline images count), so no section reaches a builder past its limit.
    ZEMT_TRY_VOID(codecs::check_section_bound("geometry", codecs::geometry_section_bound(level.geometry)));
    ZEMT_TRY_VOID(codecs::check_section_bound("textures", codecs::textures_section_bound(assets.textures)));
    ZEMT_TRY_VOID(codecs::check_section_bound("lightmaps", codecs::lightmaps_section_bound(level.lightmaps)));
    ZEMT_TRY_VOID(codecs::check_section_bound("skies", codecs::skies_section_bound(assets.skies)));
    ZEMT_TRY_VOID(codecs::check_section_bound("cubemaps", codecs::cubemaps_section_bound(level.cubemaps)));
    ZEMT_TRY_VOID(codecs::check_section_bound("lighting", codecs::lighting_section_bound(level.lighting)));
    ZEMT_TRY_VOID(codecs::check_section_bound("props", codecs::props_section_bound(level.props)));
    if (level.minimap) {
        ZEMT_TRY_VOID(codecs::check_section_bound("minimap", codecs::minimap_section_bound(*level.minimap)));
    }

    for (std::size_t i = 0; i < level.extensions.size(); ++i) {
        const ExtensionSection& x = level.extensions[i];
        if (x.tag.empty() || x.tag.size() > 16)
            return platform::failf("section tag {} must be 1 to {} bytes", quote_tag(x.tag), 16);
        if (!std::all_of(x.tag.begin(), x.tag.end(), tag_char_ok))
            return platform::failf("section tag {} may only hold a-z, 0-9, '.', '_' and '-'", quote_tag(x.tag));
        if (x.tag.find('.') == std::string::npos)
            return platform::failf("extension section {} needs a dotted name like game.name", quote_tag(x.tag));
        if (is_writer_owned_tag(x.tag))
            return platform::failf("extension section {} is written by the level writer itself", quote_tag(x.tag));
        SectionTag tag = *make_section_tag(x.tag);
        for (const SectionPlanEntry& p : plan)
            if (p.tag == tag) return platform::failf("extension section {} is given twice", quote_tag(x.tag));
        plan.push_back(SectionPlanEntry{tag, x.version, std::uint16_t(x.in_identity ? kSectionInIdentity : 0),
                                        PlanEntryKind::Extension, SectionKind::Meta, i});
    }

    std::optional<SectionPlanEntry> shots;
    const SectionTag shots_tag = *make_section_tag("zemt.shots");
    for (auto it = plan.begin(); it != plan.end(); ++it)
        if (it->tag == shots_tag) {
            shots = *it;
            plan.erase(it);
            break;
        }
    if (!level.blobs.empty())
        plan.push_back(SectionPlanEntry{*make_section_tag("zemt.blobs"), 0, 0, PlanEntryKind::BlobIndex,
                                        SectionKind::Meta, 0});
    if (assets.head)
        plan.push_back(SectionPlanEntry{*make_section_tag("zemt.assets"), 0, 0, PlanEntryKind::EmbeddedStore,
                                        SectionKind::Meta, 0});
    if (shots) plan.push_back(*shots);

    const std::uint64_t n = plan.size();
    if (n > kMaxSectionsRead) return platform::failf("{} sections where the format carries {}", n, kMaxSectionsRead);
    if (payload_floor_for(n) - kLevelHeaderSize > kMaxReservedRegion)
        return platform::failf("{} sections need more table than the format reserves", n);
    return plan;
}

// ---------------------------------------------------------------------------
// The writer

namespace {

// What a write tests before it writes: nothing (the tests' levels that a
// reader must refuse), what the section decoders refuse, or that and what
// the verifier refuses besides.
enum class WriteChecks { None, Sections, All };

// The operating system's error of a write, without the context line naming
// the operation: the writer reports write failures bare.
platform::Error bare(platform::Error e) { return platform::Error(e.message()); }

// A write buffer in front of the file; positions are absolute. Errors are
// the operating system's, without a context line.
class FileWriter {
public:
    explicit FileWriter(const platform::File& file) : file_(file) { buffer_.reserve(kWriteBufferSize); }

    Status write(std::span<const std::byte> data) {
        if (buffer_.size() + data.size() > kWriteBufferSize) ZEMT_TRY_VOID(flush());
        if (data.size() >= kWriteBufferSize) {
            if (auto st = file_.write_all_at(position_, data); !st) return std::unexpected(bare(std::move(st).error()));
            position_ += data.size();
            return {};
        }
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        return {};
    }
    Status flush() {
        if (buffer_.empty()) return {};
        if (auto st = file_.write_all_at(position_, buffer_); !st) return std::unexpected(bare(std::move(st).error()));
        position_ += buffer_.size();
        buffer_.clear();
        return {};
    }
    // Flushes what is buffered and passes over `n` bytes, which another
    // thread writes at the position returned.
    Result<std::uint64_t> skip(std::uint64_t n) {
        ZEMT_TRY_VOID(flush());
        const std::uint64_t at = position_;
        position_ += n;
        return at;
    }
    // Flushes what is buffered, then goes on writing at `at`.
    Status seek(std::uint64_t at) {
        ZEMT_TRY_VOID(flush());
        position_ = at;
        return {};
    }
    std::uint64_t position() const { return position_ + buffer_.size(); }

private:
    const platform::File& file_;
    Bytes buffer_;
    std::uint64_t position_ = 0;  // file offset of buffer_[0]
};

// Writes the large chunks at the positions the writer gave them, in the
// order it gave them, on a thread of its own, so that the writer's thread
// hashes and places the next chunks meanwhile. At most `capacity` chunks wait.
// A chunk buffer of the pool goes back to it once written. The first failure
// stops the writes; `finish` reports it.
class WriteBehind {
public:
    WriteBehind(const platform::File& file, BufferChannel& free_buffers, std::size_t capacity)
        : file_(file), free_(free_buffers), pieces_(capacity) {
        thread_ = std::thread([this] { run(); });
    }
    ~WriteBehind() { (void)finish(); }

    struct Piece {
        std::uint64_t at = 0;
        Bytes bytes;
        bool pooled = false;  // a buffer of the pool, given back once written
        // Without bytes: borrowed ones, kept alive by `owner` until written.
        std::span<const std::byte> borrowed{};
        std::shared_ptr<const void> owner{};
        std::span<const std::byte> data() const { return bytes.empty() ? borrowed : std::span<const std::byte>(bytes); }
    };

    // False once a write has failed (`finish` tells why).
    bool post(Piece piece) { return !failed_.load(std::memory_order_acquire) && pieces_.send(std::move(piece)); }
    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // Waits for every posted write; the first failure, if any.
    Status finish() {
        pieces_.close();
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    void run() {
        while (std::optional<Piece> p = pieces_.recv()) {
            if (!failed_.load(std::memory_order_relaxed)) {
                if (auto st = file_.write_all_at(p->at, p->data()); !st) {
                    result_ = std::unexpected(bare(std::move(st).error()));
                    failed_.store(true, std::memory_order_release);
                }
            }
            if (p->pooled) {
                p->bytes.clear();
                free_.send(std::move(p->bytes));  // freed when the serializer has gone
            }
        }
    }

    const platform::File& file_;
    BufferChannel& free_;
    platform::Channel<Piece> pieces_;
    std::thread thread_;
    Status result_;
    std::atomic<bool> failed_{false};
};

struct OpenSection {
    const SectionPlanEntry* plan = nullptr;
    Hasher own_hasher;
    Hasher* hashed = nullptr;  // the store's hash, when its chunks were hashed ahead
    Hasher& hasher() { return hashed ? *hashed : own_hasher; }
    std::vector<ChunkEntry> chunks;
    std::uint64_t stored = 0;
    std::uint64_t unpacked = 0;
    std::uint64_t offset = 0;
};

// The buffers of compressed chunks go back to the pool as soon as they are
// compressed, up to `limit` chunks ahead of their write: the serializer fills
// the next buffers while an earlier chunk is still in compression.
struct EarlyReturn {
    BufferChannel& free_buffers;
    std::size_t limit = 0;
    std::atomic<std::size_t> held{0};  // compressed chunks not yet written whose buffer went back
};

// One message of the serializer in the writer's window: a chunk, or the end
// of a section. Its compression is claimed once, by a pool task or by the
// writer's own thread.
struct ChunkSlot {
    Bytes buffer;
    // A chunk that borrows its bytes (no pool buffer), and what keeps them
    // alive until it is written.
    std::span<const std::byte> borrowed{};
    std::shared_ptr<const void> owner{};
    bool pooled = false;  // `buffer` is one of the pool's
    std::size_t size = 0;  // the chunk's length
    bool end = false;
    bool raw = false;  // a section stored as it is
    bool returned = false;  // the buffer went back to the pool once compressed
    EncodedChunk encoded;
    // Why the compression failed (it raised), set before `done`: the writer
    // reports it when the chunk's turn comes.
    std::optional<std::string> fault;
    std::atomic<bool> claimed{false};
    std::atomic<bool> done{false};

    // Compresses the chunk unless another thread has claimed it; true when
    // this call did the work. The chunk is done however the compression
    // ends: the writer waits for it, and a fault raised on a pool thread
    // would reach no one.
    bool compress(EarlyReturn& back) {
        if (claimed.load(std::memory_order_relaxed) || claimed.exchange(true, std::memory_order_acq_rel)) return false;
        try {
            if (g_seams.compress) g_seams.compress(input());
            encoded = encode_chunk(input());
            if (encoded.codec != ChunkCodec::Raw && pooled) {
                if (back.held.fetch_add(1, std::memory_order_relaxed) < back.limit) {
                    returned = true;
                    Bytes b = std::move(buffer);
                    b.clear();
                    back.free_buffers.send(std::move(b));  // freed when the serializer has gone
                } else {
                    back.held.fetch_sub(1, std::memory_order_relaxed);
                }
            }
        } catch (...) {
            fault = fault_text(std::current_exception());
        }
        done.store(true, std::memory_order_release);
        done.notify_all();
        return true;
    }

    std::span<const std::byte> input() const { return pooled ? std::span<const std::byte>(buffer) : borrowed; }
};

// The serializer thread, joined on every path out of the writer.
class SerializerThread {
public:
    SerializerThread(const detail::SerializeFn& serialize, BufferChannel& free_buffers, ChunkChannel& chunks,
                     std::span<const SectionPlanEntry> plan, const Level& level, const AssetsPlan& assets)
        : free_(free_buffers), chunks_(chunks) {
        thread_ = std::thread([this, &serialize, plan, &level, &assets] {
            try {
                result_ = serialize(free_, chunks_, plan, level, assets);
            } catch (...) {
                free_.close();
                chunks_.close();
                panicked_ = true;
            }
        });
    }
    ~SerializerThread() { stop(); }

    // Closes both channels (the writer's ends) and waits for the thread.
    void stop() {
        free_.close();
        chunks_.close();
        join();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool panicked() const { return panicked_; }
    Status& result() { return result_; }

private:
    BufferChannel& free_;
    ChunkChannel& chunks_;
    std::thread thread_;
    Status result_;
    bool panicked_ = false;
};

// With no `custom` serializer, the level's own: its sim and geometry
// sections are encoded on threads of their own while the assets are keyed
// (they are the largest sections of most levels and their builders run on
// one thread each; encoded ahead, the pool always has chunks to compress),
// each when its encoder's bound shows it fits a buffer; and the payloads of
// the embedded store are encoded on the pool while the sections before it
// are written, the store taking the finished plan and the payloads it kept.
// A custom serializer gets the whole plan before it starts.
Status write_level_to(const platform::File& file, const Level& level, const detail::SerializeFn* custom,
                      WriteChecks checks) {
    FileWriter out(file);
    EarlySections early;
    if (!custom && codecs::check_section_bound("sim", codecs::sim_section_bound(level.sim)))
        early.sim = std::async(std::launch::async, [&level] { return codecs::encode_sim_section_buffer(level.sim); });
    if (!custom && codecs::check_section_bound("geometry", codecs::geometry_section_bound(level.geometry)))
        early.geometry =
            std::async(std::launch::async, [&level] { return codecs::encode_geometry_section_buffer(level.geometry); });
    std::optional<AssetsPacking> packing;
    const detail::SerializeFn own = [&early, &packing](BufferChannel& free_buffers, ChunkChannel& chunks,
                                                        std::span<const SectionPlanEntry> plan, const Level& l,
                                                        const AssetsPlan& prepared) {
        return serialize_planned(free_buffers, chunks, plan, l, prepared, &early, packing ? &*packing : nullptr);
    };
    const detail::SerializeFn& serialize = custom ? *custom : own;
    // The packing's pool job; every path out stops and waits for it (after
    // the serializer, declared later, has been joined: nothing takes its
    // result any more).
    platform::pool::Tasks packing_task;
    struct WaitForPacking {
        platform::pool::Tasks& task;
        std::optional<AssetsPacking>& packing;
        ~WaitForPacking() {
            if (packing) packing->stop.store(true);
            task.wait();
        }
    } wait_for_packing{packing_task, packing};
    AssetsPlan assets;
    if (custom) {
        ZEMT_TRY(AssetsPlan planned, plan_level_assets(level));
        assets = std::move(planned);
    } else {
        ZEMT_TRY(AssetsDraft draft, draft_level_assets(level));
        assets = draft.plan;  // the keyed lists, and an empty head when there are payloads
        packing.emplace();
        packing->draft = std::move(draft);
        packing->keep_bytes = g_kept_payload_bytes.load();
        packing_task.start([&packing] { packing->run(); });
    }
    ZEMT_TRY(std::vector<SectionPlanEntry> plan, plan_level_sections(level, assets));
    // A level its reader would refuse is refused before anything is written.
    if (checks == WriteChecks::Sections) ZEMT_TRY_VOID(check_level_sections(level));
    if (checks == WriteChecks::All) ZEMT_TRY_VOID(check_level_for_writing(level));
    const std::uint64_t n = plan.size();
    const std::uint64_t floor = payload_floor_for(n);

    {
        Bytes zeros(static_cast<std::size_t>(floor));
        ZEMT_TRY_VOID(out.write(zeros));
    }

    const std::size_t threads = std::max<std::size_t>(1, platform::pool::threads());
    BufferChannel free_buffers;
    ChunkChannel chunks(threads);
    for (std::size_t i = 0; i < 2 * threads; ++i) {
        Bytes b;
        b.reserve(kChunkSize);
        free_buffers.send(std::move(b));
    }

    std::vector<SectionEntry> finished;
    finished.reserve(plan.size());
    std::uint64_t next_offset = floor;
    WriteBehind behind(file, free_buffers, threads);

    SerializerThread serializer(serialize, free_buffers, chunks, plan, level, assets);

    std::optional<OpenSection> open;
    // Every message in arrival order. A chunk is compressed on the pool as
    // soon as it is in (by a pool task, or by this thread when it would
    // otherwise wait), and written, hashed and counted strictly in order, so
    // the stored bytes are those of compressing one chunk after another.
    // Slots stay put until the pool work is over: a task may still look at
    // one that was written.
    std::deque<ChunkSlot> slots;
    std::size_t next_write = 0;
    std::uint64_t sections_in = 0;  // end markers received
    std::atomic<std::uint64_t> compressed{0};
    EarlyReturn back{free_buffers, 2 * threads};
    // At most this many chunks between the next to write and the last taken:
    // the pool's buffers and those returned early.
    const std::size_t window = 4 * threads;

    auto give_back = [&](Bytes buffer) {
        buffer.clear();
        free_buffers.send(std::move(buffer));  // freed when the serializer has gone
    };

    auto end_section = [&]() -> Status {
        const std::string tag = section_tag_str(open->plan->tag);
        const std::uint64_t limit = is_extension_tag(open->plan->tag) ? kMaxExtensionUnpacked : kMaxCoreUnpacked;
        if (open->unpacked > limit)
            return platform::failf("{} section of {} B is past what the format carries", tag, open->unpacked);
        Bytes table = encode_chunk_table(open->chunks);
        ZEMT_TRY_VOID(out.write(table));
        open->hasher().update(table);
        open->stored += table.size();
        SectionEntry e;
        e.tag = open->plan->tag;
        e.version = open->plan->version;
        e.flags = open->plan->flags;
        e.offset = open->offset;
        e.stored = open->stored;
        e.unpacked = open->unpacked;
        e.digest = open->hasher().finalize16();
        finished.push_back(e);
        next_offset += open->stored;
        open.reset();
        return {};
    };

    // Writes the slot at next_write, which is ready.
    auto write_next = [&]() -> Status {
        ChunkSlot& slot = slots[next_write++];
        if (!open) {
            open.emplace();
            open->plan = &plan[finished.size()];
            open->offset = next_offset;
            // The serializer took the packed plan before it sent the store's
            // first chunk: hashed_ahead is settled.
            if (packing && open->plan->kind == PlanEntryKind::EmbeddedStore && packing->hashed_ahead)
                open->hashed = &packing->store_hash;
        }
        if (slot.end) return end_section();
        if (slot.fault)
            return std::unexpected(platform::Error(*slot.fault).context(
                fmt::format("compress chunk {} of {}", open->chunks.size(), section_tag_str(open->plan->tag))));
        const bool raw = slot.raw || slot.encoded.codec == ChunkCodec::Raw;
        std::span<const std::byte> stored = raw ? slot.input() : slot.encoded.bytes;
        if (!open->hashed) open->hasher().update(stored);
        open->stored += stored.size();
        open->unpacked += slot.size;
        open->chunks.push_back(ChunkEntry{std::uint32_t(stored.size()), std::uint32_t(slot.size),
                                          static_cast<std::uint8_t>(raw ? ChunkCodec::Raw : slot.encoded.codec)});
        if (slot.returned) back.held.fetch_sub(1, std::memory_order_relaxed);
        if (stored.size() >= kWriteBufferSize) {
            // Large: written behind, from the buffer that holds it.
            ZEMT_TRY(std::uint64_t at, out.skip(stored.size()));
            WriteBehind::Piece piece;
            piece.at = at;
            if (!raw) {
                piece.bytes = std::move(slot.encoded.bytes);
                if (slot.pooled && !slot.returned) give_back(std::move(slot.buffer));
            } else if (slot.pooled) {
                piece.bytes = std::move(slot.buffer);
                piece.pooled = true;
            } else {
                piece.borrowed = slot.borrowed;
                piece.owner = slot.owner;
            }
            slot.owner.reset();
            slot.borrowed = {};
            if (!behind.post(std::move(piece))) return behind.finish();
            Bytes().swap(slot.encoded.bytes);
            return {};
        }
        ZEMT_TRY_VOID(out.write(stored));
        Bytes().swap(slot.encoded.bytes);
        if (slot.pooled && !slot.returned) give_back(std::move(slot.buffer));
        slot.owner.reset();
        slot.borrowed = {};
        return {};
    };

    // Writes every slot that is ready; with `all`, waits for (or does) the
    // compression of each in turn until none is left.
    auto write_ready = [&](bool all) -> Status {
        while (next_write < slots.size()) {
            ChunkSlot& front = slots[next_write];
            if (!front.done.load(std::memory_order_acquire)) {
                if (!all) return {};
                if (front.compress(back)) compressed.fetch_add(1, std::memory_order_release);
                else front.done.wait(false, std::memory_order_acquire);
            }
            ZEMT_TRY_VOID(write_next());
        }
        return {};
    };

    // The pool jobs of the chunks; every path out waits for them (a job that
    // finds its chunk claimed returns at once).
    platform::pool::Tasks tasks;
    struct WaitForTasks {
        platform::pool::Tasks& tasks;
        std::deque<ChunkSlot>& slots;
        ~WaitForTasks() {
            for (ChunkSlot& s : slots) s.claimed.store(true, std::memory_order_relaxed);
            tasks.wait();
        }
    } wait_for_tasks{tasks, slots};

    auto take = [&](ChunkMessage msg) -> Status {
        if (sections_in >= plan.size()) {
            ZEMT_TRY_VOID(write_ready(true));
            return platform::fail("more sections than the table holds");
        }
        ChunkSlot& slot = slots.emplace_back();
        slot.end = !msg.buffer && msg.borrowed.empty();
        if (slot.end) {
            ++sections_in;
        } else if (msg.buffer) {
            slot.buffer = std::move(*msg.buffer);
            slot.pooled = true;
        } else {
            slot.borrowed = msg.borrowed;
            slot.owner = std::move(msg.owner);
        }
        slot.size = slot.input().size();
        slot.raw = !slot.end && plan[sections_in].kind == PlanEntryKind::EmbeddedStore;
        if (slot.end || slot.raw) {
            slot.claimed.store(true, std::memory_order_relaxed);
            slot.done.store(true, std::memory_order_release);
            return {};
        }
        tasks.start([&slot, &compressed, &back] {
            if (slot.compress(back)) {
                compressed.fetch_add(1, std::memory_order_release);
                compressed.notify_all();
            }
        });
        return {};
    };

    auto receive = [&]() -> Status {
        while (true) {
            ZEMT_TRY_VOID(write_ready(false));
            std::optional<ChunkMessage> msg;
            if (next_write == slots.size()) {
                msg = chunks.recv();  // nothing to write or compress: wait for the serializer
                if (!msg) return write_ready(true);
            } else if (slots.size() - next_write < window) {
                // Chunks that borrow their bytes take no pool buffer, so the
                // pool does not hold the serializer back: the window does.
                msg = chunks.try_recv();
            }
            if (msg) {
                ZEMT_TRY_VOID(take(std::move(*msg)));
                continue;
            }
            // The chunk to write next is in compression: help with the
            // others, else wait until some chunk is done.
            const std::uint64_t seen = compressed.load(std::memory_order_acquire);
            bool helped = false;
            for (std::size_t i = next_write; i < slots.size() && !helped; ++i) helped = slots[i].compress(back);
            if (helped) {
                compressed.fetch_add(1, std::memory_order_release);
                continue;
            }
            if (!slots[next_write].done.load(std::memory_order_acquire)) compressed.wait(seen, std::memory_order_acquire);
        }
    };

    // A write that failed came before anything the writer's thread refused
    // after it: its error is the one reported.
    if (Status st = receive(); !st) {
        serializer.stop();
        if (Status w = behind.finish(); !w) return w;
        return st;
    }
    if (Status w = behind.finish(); !w) {
        serializer.stop();
        return w;
    }
    serializer.join();
    if (serializer.panicked()) return platform::fail("the level serializer panicked");
    if (!serializer.result()) return std::move(serializer.result());
    if (finished.size() != n) return platform::failf("{} of {} sections were written", finished.size(), n);

    ZEMT_TRY_VOID(out.flush());
    // The limits a reader tests (placement, stored size per section, total
    // unpacked) hold before the header makes the file a level.
    ZEMT_TRY_VOID(check_section_table(finished, floor, next_offset));

    Bytes reserved;
    reserved.reserve(static_cast<std::size_t>(floor - kLevelHeaderSize));
    for (const SectionEntry& e : finished) encode_section_entry(e, reserved);
    const std::size_t table_len = reserved.size();
    reserved.resize(static_cast<std::size_t>(floor - kLevelHeaderSize));

    LevelHeader header;
    header.identity = level_identity(finished);
    header.table_digest = table_digest(reserved, static_cast<std::uint32_t>(n));
    header.section_count = static_cast<std::uint32_t>(n);
    header.table_offset = kLevelHeaderSize;
    header.payload_floor = floor;
    Bytes head;
    encode_level_header(header, head);

    ZEMT_TRY_VOID(out.seek(kLevelHeaderSize));
    ZEMT_TRY_VOID(out.write(std::span<const std::byte>(reserved).first(table_len)));
    ZEMT_TRY_VOID(out.seek(0));
    ZEMT_TRY_VOID(out.write(head));
    if (auto st = out.flush(); !st) return std::unexpected(std::move(st).error().context("flush the level"));
    return {};
}

}  // namespace

namespace {

Status write_level_file_by(const std::filesystem::path& path, const Level& level,
                           const detail::SerializeFn* custom, WriteChecks checks = WriteChecks::Sections) {
    auto file = platform::File::open(path, platform::Access::Truncate);
    if (!file)
        return std::unexpected(bare(std::move(file).error()).context(fmt::format("create {}", path.string())));
    return write_level_to(*file, level, custom, checks);  // the file is closed when it goes out of scope
}

}  // namespace

Status detail::write_level_file_with(const std::filesystem::path& path, const Level& level,
                                     const SerializeFn& serialize) {
    return write_level_file_by(path, level, &serialize);
}

Status detail::write_level_file_unchecked(const std::filesystem::path& path, const Level& level) {
    return write_level_file_by(path, level, nullptr, WriteChecks::None);
}

void detail::set_kept_payload_bytes(std::uint64_t bytes) { g_kept_payload_bytes.store(bytes); }

void detail::set_write_seams(WriteSeams seams) { g_seams = std::move(seams); }

Status write_level_file(const std::filesystem::path& path, const Level& level) {
    return write_level_file_by(path, level, nullptr);
}

Status write_verified_level_file(const std::filesystem::path& path, const Level& level) {
    return write_level_file_by(path, level, nullptr, WriteChecks::All);
}

}  // namespace zemt
