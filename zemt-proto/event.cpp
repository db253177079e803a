// Progress events of a bake and the rows they carry.

#include <array>

#include "platform/utf8.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/digest.hpp"

namespace zemt::proto {

namespace {

using platform::Status;

constexpr std::array<std::string_view, 10> kTags = {"stage",  "progress", "cameras",  "symbols", "shots",
                                                    "report", "plan",     "sections", "timings", "wrote"};

constexpr std::array<Need, 6> kReq = {Need::Required, Need::Required, Need::Required,
                                      Need::Required, Need::Required, Need::Required};

constexpr std::array<std::string_view, 6> kSectionRowNames = {"name", "version", "packed", "raw", "digest",
                                                              "in_identity"};
constexpr Shape kSectionShape{"struct SectionRow", kSectionRowNames, kReq};
constexpr std::array<std::string_view, 3> kPhaseNames = {"name", "wall", "cpu"};
constexpr std::array<Need, 3> kPhaseNeeds = {Need::Required, Need::Required, Need::Optional};
constexpr Shape kPhaseShape{"struct Phase", kPhaseNames, kPhaseNeeds};
constexpr std::array<std::string_view, 4> kShotNames = {"preset", "width", "height", "bytes"};
constexpr Shape kShotShape{"struct ShotRow", kShotNames, std::span(kReq).first<4>()};

constexpr std::array<std::string_view, 2> kStageNames = {"name", "at"};
constexpr std::array<std::string_view, 3> kProgressNames = {"name", "f", "at"};
constexpr std::array<std::string_view, 2> kCamerasNames = {"count", "thumbnail"};
constexpr std::array<Need, 2> kCamerasNeeds = {Need::Required, Need::Optional};
constexpr std::array<std::string_view, 4> kSymbolsNames = {"path", "sources", "runs", "bytes"};
constexpr std::array<std::string_view, 6> kShotsNames = {"pos", "yaw", "pitch", "fov_x", "camera", "shots"};
constexpr std::array<std::string_view, 1> kReportNames = {"lines"};
constexpr std::array<std::string_view, 2> kPlanNames = {"path", "bounds"};
constexpr std::array<std::string_view, 1> kSectionsNames = {"sections"};
constexpr std::array<std::string_view, 3> kTimingsNames = {"phases", "total", "peak_bytes"};
constexpr std::array<Need, 3> kTimingsNeeds = {Need::Required, Need::Required, Need::Optional};
constexpr std::array<std::string_view, 4> kWroteNames = {"path", "bytes", "secs", "identity"};

void write_section_row(const SectionRow& r, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    json_field_str(w, "name", r.name);
    json_field_u32(w, "version", r.version);
    json_field_u64(w, "packed", r.packed);
    json_field_u64(w, "raw", r.raw);
    json_field_str(w, "digest", r.digest);
    json_field_bool(w, "in_identity", r.in_identity);
    w.close();
}

void write_phase(const Phase& p, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    json_field_str(w, "name", p.name);
    json_field_f32(w, "wall", p.wall);
    json_field_opt_f32(w, "cpu", p.cpu);
    w.close();
}

template <typename T, typename F>
void write_list(JsonOut& out, std::span<const T> items, F&& write) {
    out.text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.text += ',';
        write(items[i], out);
    }
    out.text += ']';
}

struct EventWriter {
    ObjectWriter& w;
    void operator()(const event::Stage& e) const {
        json_field_str(w, "name", e.name);
        json_field_f32(w, "at", e.at);
    }
    void operator()(const event::Progress& e) const {
        json_field_str(w, "name", e.name);
        json_field_f32(w, "f", e.f);
        json_field_f32(w, "at", e.at);
    }
    void operator()(const event::Cameras& e) const {
        json_field_u64(w, "count", e.count);
        json_field_opt_str(w, "thumbnail", e.thumbnail);
    }
    void operator()(const event::Symbols& e) const {
        json_field_str(w, "path", e.path);
        json_field_u64(w, "sources", e.sources);
        json_field_u64(w, "runs", e.runs);
        json_field_u64(w, "bytes", e.bytes);
    }
    void operator()(const event::Shots& e) const {
        json_vec3(w.key("pos"), e.pos);
        json_field_f32(w, "yaw", e.yaw);
        json_field_f32(w, "pitch", e.pitch);
        json_field_f32(w, "fov_x", e.fov_x);
        json_field_camera(w, e.camera);
        json_field_shots(w, e.shots);
    }
    void operator()(const event::Report& e) const { json_string_list(w.key("lines"), e.lines); }
    void operator()(const event::Plan& e) const {
        json_field_str(w, "path", e.path);
        JsonOut& o = w.key("bounds");
        o.text += '[';
        for (std::size_t i = 0; i < 4; ++i) {
            if (i) o.text += ',';
            json_i64(o, e.bounds[i]);
        }
        o.text += ']';
    }
    void operator()(const event::Sections& e) const {
        write_list(w.key("sections"), std::span<const SectionRow>(e.sections), write_section_row);
    }
    void operator()(const Timings& e) const {
        write_list(w.key("phases"), std::span<const Phase>(e.phases), write_phase);
        json_field_f32(w, "total", e.total);
        json_field_opt_u64(w, "peak_bytes", e.peak_bytes);
    }
    void operator()(const event::Wrote& e) const {
        json_field_str(w, "path", e.path);
        json_field_u64(w, "bytes", e.bytes);
        json_field_f32(w, "secs", e.secs);
        json_field_u64(w, "identity", e.identity);
    }
};

platform::Result<SectionRow> read_section_row(Content& v) {
    SectionRow r;
    auto s = read_record(v, kSectionShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_string(c, r.name);
            case 1: return read_u16(c, r.version);
            case 2: return read_u64(c, r.packed);
            case 3: return read_u64(c, r.raw);
            case 4: return read_string(c, r.digest);
            default: return read_bool(c, r.in_identity);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return r;
}

platform::Result<Phase> read_phase(Content& v) {
    Phase p;
    auto s = read_record(v, kPhaseShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_string(c, p.name);
            case 1: return read_f32(c, p.wall);
            default: return read_optional(c, p.cpu, read_f32);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return p;
}

platform::Result<ShotRow> read_shot_row(Content& v) {
    ShotRow r;
    auto s = read_record(v, kShotShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_string(c, r.preset);
            case 1: return read_u32(c, r.width);
            case 2: return read_u32(c, r.height);
            default: return read_u64(c, r.bytes);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return r;
}

template <typename T>
platform::Result<std::vector<T>> read_rows(Content& v, platform::Result<T> (*row)(Content&)) {
    std::vector<T> out;
    auto s = read_list(v, out, [&](Content& c, T& item) { return take(row(c), item); });
    if (!s) return std::unexpected(std::move(s).error());
    return out;
}

platform::Result<Event> read_event_fields(std::size_t variant, Content& v) {
    Status s;
    switch (variant) {
        case 0: {
            event::Stage e;
            s = read_record(v, Shape{"struct variant Event::Stage", kStageNames, std::span(kReq).first<2>()},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_string(c, e.name) : read_f32(c, e.at);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 1: {
            event::Progress e;
            s = read_record(v, Shape{"struct variant Event::Progress", kProgressNames, std::span(kReq).first<3>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, e.name);
                                return read_f32(c, i == 1 ? e.f : e.at);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 2: {
            event::Cameras e;
            s = read_record(v, Shape{"struct variant Event::Cameras", kCamerasNames, kCamerasNeeds},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_usize(c, e.count) : read_optional(c, e.thumbnail, read_string);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 3: {
            event::Symbols e;
            s = read_record(v, Shape{"struct variant Event::Symbols", kSymbolsNames, std::span(kReq).first<4>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, e.path);
                                if (i == 1) return read_usize(c, e.sources);
                                if (i == 2) return read_usize(c, e.runs);
                                return read_u64(c, e.bytes);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 4: {
            event::Shots e;
            s = read_record(v, Shape{"struct variant Event::Shots", kShotsNames, kReq},
                            [&](std::size_t i, Content& c) -> Status {
                                switch (i) {
                                    case 0: return read_f32_array(c, e.pos);
                                    case 1: return read_f32(c, e.yaw);
                                    case 2: return read_f32(c, e.pitch);
                                    case 3: return read_f32(c, e.fov_x);
                                    case 4: return read_i32(c, e.camera);
                                    default: return take(read_shot_rows(c), e.shots);
                                }
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 5: {
            event::Report e;
            s = read_record(v, Shape{"struct variant Event::Report", kReportNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) { return read_string_list(c, e.lines); }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 6: {
            event::Plan e;
            s = read_record(v, Shape{"struct variant Event::Plan", kPlanNames, std::span(kReq).first<2>()},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_string(c, e.path) : read_i32_array(c, e.bounds);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 7: {
            event::Sections e;
            s = read_record(v, Shape{"struct variant Event::Sections", kSectionsNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) { return take(read_section_rows(c), e.sections); }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        case 8: {
            Timings e;
            s = read_record(v, Shape{"struct Timings", kTimingsNames, kTimingsNeeds},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return take(read_phases(c), e.phases);
                                if (i == 1) return read_f32(c, e.total);
                                return read_optional(c, e.peak_bytes, read_u64);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
        default: {
            event::Wrote e;
            s = read_record(v, Shape{"struct variant Event::Wrote", kWroteNames, std::span(kReq).first<4>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, e.path);
                                if (i == 1) return read_u64(c, e.bytes);
                                if (i == 2) return read_f32(c, e.secs);
                                return read_u64(c, e.identity);
                            }, 1);
            if (s) return Event(std::move(e));
            break;
        }
    }
    return std::unexpected(std::move(s).error());
}

}  // namespace

std::span<const std::string_view> event_tag_names() { return kTags; }
std::string_view event_tag(const Event& e) { return kTags[e.index()]; }

void json_field_camera(ObjectWriter& w, std::int32_t camera) { json_i64(w.key("camera"), camera); }

void json_field_shots(ObjectWriter& w, std::span<const ShotRow> shots) {
    write_list(w.key("shots"), shots, [](const ShotRow& r, JsonOut& out) {
        ObjectWriter o = ObjectWriter::open(out);
        json_field_str(o, "preset", r.preset);
        json_field_u32(o, "width", r.width);
        json_field_u32(o, "height", r.height);
        json_field_u64(o, "bytes", r.bytes);
        o.close();
    });
}

void write_event_json(const Event& e, JsonOut& out) {
    ObjectWriter w = json_begin_tagged(out, "ev", event_tag(e));
    std::visit(EventWriter{w}, e);
    w.close();
}

platform::Result<std::size_t> event_variant_id(std::string_view tag) {
    for (std::size_t i = 0; i < kTags.size(); ++i)
        if (kTags[i] == tag) return i;
    return std::unexpected(unknown_variant(tag, kTags));
}

platform::Result<std::size_t> read_event_tag(Content& v) {
    return read_nested_tag(v, "ev", kTags, "internally tagged enum Event");
}

platform::Result<Event> read_event_json(Content& v) {
    auto i = read_event_tag(v);
    if (!i) return std::unexpected(std::move(i).error());
    return read_event_fields(*i, v);
}

platform::Result<std::vector<ShotRow>> read_shot_rows(Content& v) { return read_rows(v, read_shot_row); }
platform::Result<std::vector<SectionRow>> read_section_rows(Content& v) { return read_rows(v, read_section_row); }
platform::Result<std::vector<Phase>> read_phases(Content& v) { return read_rows(v, read_phase); }

// ------------------------------------------------------------ rows

Failure error_chain_strings(const platform::Error& e) {
    Failure f;
    f.kind = FailureKind::Refused;
    f.message = e.to_string();
    f.chain = e.chain();
    f.chain.push_back(e.message());
    return f;
}

SectionRow section_row(const zemt::SectionEntry& entry) {
    SectionRow r;
    std::size_t n = 0;
    while (n < entry.tag.size() && entry.tag[n] != 0) ++n;
    r.name = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(entry.tag.data()), n));
    r.version = entry.version;
    r.packed = entry.stored;
    r.raw = entry.unpacked;
    r.digest = zemt::hex(entry.digest);
    r.in_identity = (entry.flags & 1u) != 0;
    return r;
}

ShotRow shot_row(zemt::ShotPreset preset, std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
    return ShotRow{std::string(zemt::shot_preset_name(preset)), width, height, bytes};
}

}  // namespace zemt::proto
