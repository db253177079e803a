// The messages a worker writes on its standard error, one per line.

#include <array>

#include "zemt-proto/protocol.hpp"

namespace zemt::proto {

namespace {

using platform::Status;

constexpr std::array<std::string_view, 13> kTags = {"hello",    "log",    "mounted", "list",   "job_start",
                                                    "bake",     "job_done", "failed", "probed", "bundled",
                                                    "edited",   "rendered", "bye"};
constexpr std::array<std::string_view, 2> kKinds = {"refused", "panic"};

constexpr std::array<Need, 5> kReq = {Need::Required, Need::Required, Need::Required, Need::Required,
                                      Need::Required};
constexpr std::array<std::string_view, 3> kFailureNames = {"kind", "message", "chain"};
constexpr Shape kFailureShape{"struct Failure", kFailureNames, std::span(kReq).first<3>()};

constexpr std::array<std::string_view, 5> kHelloNames = {"protocol", "version", "engines", "threads", "memory"};
constexpr std::array<std::string_view, 2> kLogNames = {"level", "message"};
constexpr std::array<std::string_view, 2> kMountedNames = {"maps", "secs"};
constexpr std::array<std::string_view, 1> kListNames = {"maps"};
constexpr std::array<std::string_view, 4> kJobStartNames = {"index", "of", "map", "out"};
constexpr std::array<std::string_view, 2> kBakeNames = {"index", "event"};
constexpr std::array<std::string_view, 2> kJobDoneNames = {"index", "failure"};
constexpr std::array<Need, 2> kJobDoneNeeds = {Need::Required, Need::Optional};
constexpr std::array<std::string_view, 1> kFailedNames = {"failure"};
constexpr std::array<std::string_view, 1> kProbedNames = {"failed"};
constexpr std::array<std::string_view, 1> kBundledNames = {"report"};
constexpr std::array<std::string_view, 3> kEditedNames = {"out", "before", "identity"};
constexpr std::array<std::string_view, 3> kRenderedNames = {"shots", "camera", "identity"};

struct WireWriter {
    ObjectWriter& w;
    void operator()(const wire::Hello& m) const {
        json_field_u32(w, "protocol", m.protocol);
        json_field_str(w, "version", m.version);
        json_string_list(w.key("engines"), m.engines);
        json_field_u64(w, "threads", m.threads);
        json_field_u64(w, "memory", m.memory);
    }
    void operator()(const wire::Log& m) const {
        json_field_str(w, "level", m.level);
        json_field_str(w, "message", m.message);
    }
    void operator()(const wire::Mounted& m) const {
        json_field_u64(w, "maps", m.maps);
        json_field_f32(w, "secs", m.secs);
    }
    void operator()(const wire::List& m) const { json_string_list(w.key("maps"), m.maps); }
    void operator()(const wire::JobStart& m) const {
        json_field_u64(w, "index", m.index);
        json_field_u64(w, "of", m.of);
        json_field_str(w, "map", m.map);
        json_field_str(w, "out", m.out);
    }
    void operator()(const wire::Bake& m) const {
        json_field_u64(w, "index", m.index);
        write_event_json(m.event, w.key("event"));
    }
    void operator()(const wire::JobDone& m) const {
        json_field_u64(w, "index", m.index);
        JsonOut& o = w.key("failure");
        if (m.failure) write_failure_json(*m.failure, o);
        else o.text += "null";
    }
    void operator()(const wire::Failed& m) const { write_failure_json(m.failure, w.key("failure")); }
    void operator()(const wire::Probed& m) const { json_field_bool(w, "failed", m.failed); }
    void operator()(const wire::Bundled& m) const { write_json_value(w.key("report"), m.report); }
    void operator()(const Edited& m) const {
        json_field_str(w, "out", m.out);
        json_field_u64(w, "before", m.before);
        json_field_u64(w, "identity", m.identity);
    }
    void operator()(const wire::Rendered& m) const {
        json_field_shots(w, m.shots);
        json_field_camera(w, m.camera);
        json_field_u64(w, "identity", m.identity);
    }
    void operator()(const wire::Bye&) const {}
};

Status take_failure(Content& c, Failure& out) { return take(read_failure_json(c), out); }

platform::Result<Wire> read_wire_fields(std::size_t variant, Content& v) {
    Status s;
    switch (variant) {
        case 0: {
            wire::Hello m;
            s = read_record(v, Shape{"struct variant Wire::Hello", kHelloNames, kReq},
                            [&](std::size_t i, Content& c) -> Status {
                                switch (i) {
                                    case 0: return read_u32(c, m.protocol);
                                    case 1: return read_string(c, m.version);
                                    case 2: return read_string_list(c, m.engines);
                                    case 3: return read_u64(c, m.threads);
                                    default: return read_u64(c, m.memory);
                                }
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 1: {
            wire::Log m;
            s = read_record(v, Shape{"struct variant Wire::Log", kLogNames, std::span(kReq).first<2>()},
                            [&](std::size_t i, Content& c) {
                                return read_string(c, i == 0 ? m.level : m.message);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 2: {
            wire::Mounted m;
            s = read_record(v, Shape{"struct variant Wire::Mounted", kMountedNames, std::span(kReq).first<2>()},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_u64(c, m.maps) : read_f32(c, m.secs);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 3: {
            wire::List m;
            s = read_record(v, Shape{"struct variant Wire::List", kListNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) { return read_string_list(c, m.maps); });
            if (s) return Wire(std::move(m));
            break;
        }
        case 4: {
            wire::JobStart m;
            s = read_record(v, Shape{"struct variant Wire::JobStart", kJobStartNames, std::span(kReq).first<4>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_u64(c, m.index);
                                if (i == 1) return read_u64(c, m.of);
                                return read_string(c, i == 2 ? m.map : m.out);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 5: {
            wire::Bake m;
            s = read_record(v, Shape{"struct variant Wire::Bake", kBakeNames, std::span(kReq).first<2>()},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_u64(c, m.index) : take(read_event_json(c), m.event);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 6: {
            wire::JobDone m;
            s = read_record(v, Shape{"struct variant Wire::JobDone", kJobDoneNames, kJobDoneNeeds},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_u64(c, m.index) : read_optional(c, m.failure, take_failure);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 7: {
            wire::Failed m;
            s = read_record(v, Shape{"struct variant Wire::Failed", kFailedNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) { return take_failure(c, m.failure); });
            if (s) return Wire(std::move(m));
            break;
        }
        case 8: {
            wire::Probed m;
            s = read_record(v, Shape{"struct variant Wire::Probed", kProbedNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) { return read_bool(c, m.failed); });
            if (s) return Wire(std::move(m));
            break;
        }
        case 9: {
            wire::Bundled m;
            s = read_record(v, Shape{"struct variant Wire::Bundled", kBundledNames, std::span(kReq).first<1>()},
                            [&](std::size_t, Content& c) -> Status {
                                m.report = value_from_content(c);
                                return {};
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 10: {
            Edited m;
            s = read_record(v, Shape{"struct Edited", kEditedNames, std::span(kReq).first<3>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, m.out);
                                return read_u64(c, i == 1 ? m.before : m.identity);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        case 11: {
            wire::Rendered m;
            s = read_record(v, Shape{"struct variant Wire::Rendered", kRenderedNames, std::span(kReq).first<3>()},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return take(read_shot_rows(c), m.shots);
                                if (i == 1) return read_i32(c, m.camera);
                                return read_u64(c, m.identity);
                            });
            if (s) return Wire(std::move(m));
            break;
        }
        default: {
            s = read_record(v, Shape{"struct variant Wire::Bye", {}, {}},
                            [](std::size_t, Content&) -> Status { return {}; });
            if (s) return Wire(wire::Bye{});
            break;
        }
    }
    return std::unexpected(std::move(s).error());
}

}  // namespace

std::span<const std::string_view> wire_tag_names() { return kTags; }
std::string_view wire_tag(const Wire& w) { return kTags[w.index()]; }

std::string_view failure_kind_name(FailureKind k) {
    const auto i = static_cast<std::size_t>(k);
    return i < kKinds.size() ? kKinds[i] : kKinds[0];
}

void write_failure_json(const Failure& f, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    json_field_str(w, "kind", failure_kind_name(f.kind));
    json_field_str(w, "message", f.message);
    json_string_list(w.key("chain"), f.chain);
    w.close();
}

void write_wire_json(const Wire& m, JsonOut& out) {
    ObjectWriter w = json_begin_tagged(out, "ev", wire_tag(m));
    std::visit(WireWriter{w}, m);
    w.close();
}

std::string write_wire_json(const Wire& m) {
    JsonOut out;
    write_wire_json(m, out);
    return std::move(out.text);
}

platform::Result<FailureKind> read_failure_kind(Content& v) {
    auto i = read_enum(v, kKinds);
    if (!i) return std::unexpected(std::move(i).error());
    return static_cast<FailureKind>(*i);
}

platform::Result<Failure> read_failure_json(Content& v) {
    Failure f;
    auto s = read_record(v, kFailureShape, [&](std::size_t i, Content& c) -> Status {
        if (i == 0) return take(read_failure_kind(c), f.kind);
        if (i == 1) return read_string(c, f.message);
        return read_string_list(c, f.chain);
    });
    if (!s) return std::unexpected(std::move(s).error());
    return f;
}

platform::Result<Wire> read_wire_json(std::string_view text) {
    auto top = collect_top_tagged(text, "ev", kTags, "internally tagged enum Wire");
    if (!top) return std::unexpected(std::move(top).error());
    auto r = read_wire_fields(top->variant, top->fields);
    if (!r) return r;
    if (auto s = check_trailing(text, top->end); !s) return std::unexpected(std::move(s).error());
    return r;
}

}  // namespace zemt::proto
