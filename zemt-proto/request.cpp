// The request a worker reads on its standard input.

#include <array>

#include "platform/utf8.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt-proto/tree.hpp"

namespace zemt::proto {

namespace {

using platform::Status;

constexpr std::array<std::string_view, 7> kOps = {"list", "bake", "probe", "shots", "bundle", "vusk", "edit"};
constexpr std::array<std::string_view, 3> kModes = {"shared", "fat", "thin"};

constexpr std::array<std::string_view, 6> kBundleNames = {"mode", "out", "min_maps", "part_bytes", "fat", "dry_run"};
constexpr std::array<Need, 6> kBundleNeeds = {Need::Default, Need::Default, Need::Default,
                                              Need::Default, Need::Default, Need::Default};
// The record's own name in the refusals.
constexpr Shape kBundleShape{"struct Options", kBundleNames, kBundleNeeds};

constexpr std::array<std::string_view, 1> kListNames = {"source"};
constexpr std::array<std::string_view, 2> kBakeNames = {"source", "jobs"};
constexpr std::array<std::string_view, 2> kProbeNames = {"path", "problems"};
constexpr std::array<std::string_view, 3> kShotsNames = {"path", "shots", "pose"};
constexpr std::array<std::string_view, 2> kBundleReqNames = {"levels", "options"};
constexpr std::array<std::string_view, 4> kVuskNames = {"verb", "paths", "maps", "dry_run"};
constexpr std::array<std::string_view, 4> kEditNames = {"path", "out", "meta", "origin"};
constexpr std::array<Need, 4> kRequired = {Need::Required, Need::Required, Need::Required, Need::Required};
constexpr std::array<Need, 3> kShotsNeeds = {Need::Required, Need::Required, Need::Optional};

void write_bundle_options_fields(ObjectWriter& w, const BundleOptions& b, Status& status) {
    json_field_str(w, "mode", bundle_mode_name(b.mode));
    if (auto s = json_path(w.key("out"), b.out); !s) status = s;
    json_field_u64(w, "min_maps", b.min_maps);
    json_field_u64(w, "part_bytes", b.part_bytes);
    json_string_list(w.key("fat"), b.fat);
    json_field_bool(w, "dry_run", b.dry_run);
}

// Writes the fields of one operation; fails only for a bundle folder that
// is not UTF-8.
struct RequestWriter {
    ObjectWriter& w;
    Status status{};

    void operator()(const request::List& r) { json_field_source(w, r.source); }
    void operator()(const request::Bake& r) {
        json_field_source(w, r.source);
        JsonOut& out = w.key("jobs");
        out.text += '[';
        for (std::size_t i = 0; i < r.jobs.size(); ++i) {
            if (i) out.text += ',';
            write_bake_job(r.jobs[i], out);
        }
        out.text += ']';
    }
    void operator()(const request::Probe& r) {
        json_field_str(w, "path", r.path);
        json_field_bool(w, "problems", r.problems);
    }
    void operator()(const request::Shots& r) {
        json_field_str(w, "path", r.path);
        json_string_list(w.key("shots"), r.shots);
        json_field_pose(w, "pose", r.pose);
    }
    void operator()(const request::Bundle& r) {
        json_string_list(w.key("levels"), r.levels);
        ObjectWriter o = ObjectWriter::open(w.key("options"));
        write_bundle_options_fields(o, r.options, status);
        o.close();
    }
    void operator()(const request::Vusk& r) {
        json_field_str(w, "verb", r.verb);
        json_string_list(w.key("paths"), r.paths);
        json_string_list(w.key("maps"), r.maps);
        json_field_bool(w, "dry_run", r.dry_run);
    }
    void operator()(const request::Edit& r) {
        json_field_str(w, "path", r.path);
        json_field_str(w, "out", r.out);
        json_field_meta(w, r.meta);
        json_field_bool(w, "origin", r.origin);
    }
};

struct RequestTree {
    JsonObject& o;
    Status status{};

    void operator()(const request::List& r) { value_put_source(o, r.source); }
    void operator()(const request::Bake& r) {
        value_put_source(o, r.source);
        JsonArray jobs;
        jobs.reserve(r.jobs.size());
        for (const auto& j : r.jobs) jobs.push_back(bake_job_value(j));
        value_put(o, "jobs", JsonValue(std::move(jobs)));
    }
    void operator()(const request::Probe& r) {
        value_put_str(o, "path", r.path);
        value_put_bool(o, "problems", r.problems);
    }
    void operator()(const request::Shots& r) {
        value_put_str(o, "path", r.path);
        value_put_str_list(o, "shots", r.shots);
        value_put_pose(o, "pose", r.pose);
    }
    void operator()(const request::Bundle& r) {
        value_put_str_list(o, "levels", r.levels);
        if (!platform::is_valid_utf8(r.options.out.native())) {
            status = platform::fail("path contains invalid UTF-8 characters");
            return;
        }
        JsonObject b;
        value_put_str(b, "mode", bundle_mode_name(r.options.mode));
        value_put_str(b, "out", r.options.out.native());
        value_put_u64(b, "min_maps", r.options.min_maps);
        value_put_u64(b, "part_bytes", r.options.part_bytes);
        value_put_str_list(b, "fat", r.options.fat);
        value_put_bool(b, "dry_run", r.options.dry_run);
        value_put(o, "options", JsonValue(std::move(b)));
    }
    void operator()(const request::Vusk& r) {
        value_put_str(o, "verb", r.verb);
        value_put_str_list(o, "paths", r.paths);
        value_put_str_list(o, "maps", r.maps);
        value_put_bool(o, "dry_run", r.dry_run);
    }
    void operator()(const request::Edit& r) {
        value_put_str(o, "path", r.path);
        value_put_str(o, "out", r.out);
        value_put_meta(o, r.meta);
        value_put_bool(o, "origin", r.origin);
    }
};

platform::Result<Request> read_op_fields(std::size_t op, Content& fields) {
    Status s;
    switch (op) {
        case 0: {
            request::List r;
            s = read_record(fields, Shape{"struct variant Request::List", kListNames, kRequired},
                            [&](std::size_t, Content& c) { return take(read_source_json(c), r.source); });
            if (s) return Request(std::move(r));
            break;
        }
        case 1: {
            request::Bake r;
            s = read_record(fields, Shape{"struct variant Request::Bake", kBakeNames, kRequired},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? take(read_source_json(c), r.source) : take(read_bake_jobs(c), r.jobs);
                            });
            if (s) return Request(std::move(r));
            break;
        }
        case 2: {
            request::Probe r;
            s = read_record(fields, Shape{"struct variant Request::Probe", kProbeNames, kRequired},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_string(c, r.path) : read_bool(c, r.problems);
                            });
            if (s) return Request(std::move(r));
            break;
        }
        case 3: {
            request::Shots r;
            s = read_record(fields, Shape{"struct variant Request::Shots", kShotsNames, kShotsNeeds},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, r.path);
                                if (i == 1) return read_string_list(c, r.shots);
                                return read_optional(c, r.pose, [](Content& x, std::array<float, 6>& a) {
                                    return read_f32_array(x, a);
                                });
                            });
            if (s) return Request(std::move(r));
            break;
        }
        case 4: {
            request::Bundle r;
            s = read_record(fields, Shape{"struct variant Request::Bundle", kBundleReqNames, kRequired},
                            [&](std::size_t i, Content& c) {
                                return i == 0 ? read_string_list(c, r.levels)
                                              : take(read_bundle_options(c), r.options);
                            });
            if (s) return Request(std::move(r));
            break;
        }
        case 5: {
            request::Vusk r;
            s = read_record(fields, Shape{"struct variant Request::Vusk", kVuskNames, kRequired},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, r.verb);
                                if (i == 1) return read_string_list(c, r.paths);
                                if (i == 2) return read_string_list(c, r.maps);
                                return read_bool(c, r.dry_run);
                            });
            if (s) return Request(std::move(r));
            break;
        }
        default: {
            request::Edit r;
            s = read_record(fields, Shape{"struct variant Request::Edit", kEditNames, kRequired},
                            [&](std::size_t i, Content& c) -> Status {
                                if (i == 0) return read_string(c, r.path);
                                if (i == 1) return read_string(c, r.out);
                                if (i == 2) return take(read_meta_patch(c), r.meta);
                                return read_bool(c, r.origin);
                            });
            if (s) return Request(std::move(r));
            break;
        }
    }
    return std::unexpected(std::move(s).error());
}

}  // namespace

std::span<const std::string_view> request_op_names() { return kOps; }
std::string_view request_op_name(const Request& r) { return kOps[r.index()]; }

std::string_view bundle_mode_name(BundleMode m) {
    const auto i = static_cast<std::size_t>(m);
    return i < kModes.size() ? kModes[i] : kModes[0];
}

platform::Status write_request_json(const Request& r, JsonOut& out) {
    const std::size_t start = out.text.size();
    ObjectWriter w = json_begin_tagged(out, "op", request_op_name(r));
    RequestWriter writer{w};
    std::visit([&](const auto& op) { writer(op); }, r);
    w.close();
    if (!writer.status) out.text.resize(start);
    return writer.status;
}

platform::Result<std::string> write_request_json(const Request& r) {
    JsonOut out;
    if (auto s = write_request_json(r, out); !s) return std::unexpected(std::move(s).error());
    return std::move(out.text);
}

// g++ 12 takes the moves of the tree's variant inside std::expected for
// reads of uninitialised storage (-Wmaybe-uninitialized); they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
platform::Result<JsonValue> request_to_value(const Request& r) {
    JsonObject o;
    value_put_str(o, "op", request_op_name(r));
    RequestTree tree{o};
    std::visit([&](const auto& op) { tree(op); }, r);
    if (!tree.status) return std::unexpected(std::move(tree.status).error());
    return JsonValue(std::move(o));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

platform::Result<BundleMode> read_bundle_mode(Content& v) {
    auto i = read_enum(v, kModes);
    if (!i) return std::unexpected(std::move(i).error());
    return static_cast<BundleMode>(*i);
}

platform::Result<BundleOptions> read_bundle_options(Content& v) {
    BundleOptions b;
    auto s = read_record(v, kBundleShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return take(read_bundle_mode(c), b.mode);
            case 1: return read_path(c, b.out);
            case 2: return read_u64(c, b.min_maps);
            case 3: return read_u64(c, b.part_bytes);
            case 4: return read_string_list(c, b.fat);
            default: return read_bool(c, b.dry_run);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return b;
}

platform::Result<Request> read_request_json(std::string_view text) {
    auto top = collect_top_tagged(text, "op", kOps, "internally tagged enum Request");
    if (!top) return std::unexpected(std::move(top).error());
    auto r = read_op_fields(top->variant, top->fields);
    if (!r) return r;
    if (auto s = check_trailing(text, top->end); !s) return std::unexpected(std::move(s).error());
    return r;
}

}  // namespace zemt::proto
