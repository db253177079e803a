// The game source of list and bake requests.

#include <array>
#include <utility>

#include "zemt-proto/protocol.hpp"

namespace zemt::proto {

namespace {

using platform::Status;

constexpr std::size_t kKinds = std::variant_size_v<Source>;

constexpr std::array<std::string_view, kKinds> kTags = {"pk3",  "source1", "source2", "valorant", "ow2",
                                                        "apex", "cod4",    "bo1",     "bo3",      "halo2",
                                                        "mw2",  "reflex",  "swbf2"};
constexpr std::array<std::string_view, kKinds> kImporterIds = {"q3",   "source", "source2", "valorant", "ow2",
                                                               "apex", "cod4",   "bo1",     "bo3",      "halo2",
                                                               "mw2",  "reflex", "swbf2"};
constexpr std::array<std::string_view, kKinds> kOptions = {
    "--pk3", "--source", "--source2", "--valorant", "--ow2", "--apex", "--cod4",
    "--bo1", "--bo3",    "--halo2",   "--mw2",      "--reflex", "--swbf2"};
constexpr std::array<std::string_view, kKinds> kExpectations = {
    "struct variant Source::Pk3",   "struct variant Source::Source1", "struct variant Source::Source2",
    "struct variant Source::Valorant", "struct variant Source::Ow2", "struct variant Source::Apex",
    "struct variant Source::Cod4",  "struct variant Source::Bo1",     "struct variant Source::Bo3",
    "struct variant Source::Halo2", "struct variant Source::Mw2",     "struct variant Source::Reflex",
    "struct variant Source::Swbf2"};

constexpr std::array<std::string_view, 1> kPathsNames = {"paths"};
constexpr std::array<std::string_view, 1> kPathNames = {"path"};
constexpr std::array<std::string_view, 2> kSteamNames = {"paths", "steam"};
constexpr std::array<std::string_view, 2> kUsmapNames = {"path", "usmap"};
constexpr std::array<Need, 1> kOne = {Need::Required};
constexpr std::array<Need, 2> kTwo = {Need::Required, Need::Required};
constexpr std::array<Need, 2> kUsmapNeeds = {Need::Required, Need::Optional};

template <typename T>
concept HasPaths = requires(T t) { t.paths; };
template <typename T>
concept HasPath = requires(T t) { t.path; };

template <typename T>
void write_kind(ObjectWriter& w, const T& s) {
    if constexpr (HasPaths<T>) json_string_list(w.key("paths"), s.paths);
    if constexpr (HasPath<T>) json_field_str(w, "path", s.path);
    if constexpr (std::is_same_v<T, source::Source2>) json_field_bool(w, "steam", s.steam);
    if constexpr (std::is_same_v<T, source::Valorant>) json_field_opt_str(w, "usmap", s.usmap);
}

template <typename T>
void tree_kind(JsonObject& o, const T& s) {
    if constexpr (HasPaths<T>) value_put_str_list(o, "paths", s.paths);
    if constexpr (HasPath<T>) value_put_str(o, "path", s.path);
    if constexpr (std::is_same_v<T, source::Source2>) value_put_bool(o, "steam", s.steam);
    if constexpr (std::is_same_v<T, source::Valorant>) value_put_opt_str(o, "usmap", s.usmap);
}

template <std::size_t I>
platform::Result<Source> read_kind(Content& v) {
    using T = std::variant_alternative_t<I, Source>;
    T s;
    Status r;
    if constexpr (std::is_same_v<T, source::Source2>) {
        r = read_record(v, Shape{kExpectations[I], kSteamNames, kTwo}, [&](std::size_t i, Content& c) {
            return i == 0 ? read_string_list(c, s.paths) : read_bool(c, s.steam);
        }, 1);
    } else if constexpr (std::is_same_v<T, source::Valorant>) {
        r = read_record(v, Shape{kExpectations[I], kUsmapNames, kUsmapNeeds}, [&](std::size_t i, Content& c) {
            return i == 0 ? read_string(c, s.path) : read_optional(c, s.usmap, read_string);
        }, 1);
    } else if constexpr (HasPaths<T>) {
        r = read_record(v, Shape{kExpectations[I], kPathsNames, kOne},
                        [&](std::size_t, Content& c) { return read_string_list(c, s.paths); }, 1);
    } else {
        r = read_record(v, Shape{kExpectations[I], kPathNames, kOne},
                        [&](std::size_t, Content& c) { return read_string(c, s.path); }, 1);
    }
    if (!r) return std::unexpected(std::move(r).error());
    return Source(std::in_place_index<I>, std::move(s));
}

template <std::size_t... I>
constexpr auto make_readers(std::index_sequence<I...>) {
    return std::array<platform::Result<Source> (*)(Content&), sizeof...(I)>{&read_kind<I>...};
}
constexpr auto kReaders = make_readers(std::make_index_sequence<kKinds>{});

}  // namespace

std::span<const std::string_view> source_tag_names() { return kTags; }
std::string_view source_tag(const Source& s) { return kTags[s.index()]; }
std::string_view source_importer_id(const Source& s) { return kImporterIds[s.index()]; }
std::string_view source_cli_option(const Source& s) { return kOptions[s.index()]; }

void json_field_source(ObjectWriter& w, const Source& s) {
    JsonOut& out = w.key("source");
    ObjectWriter o = json_begin_tagged(out, "kind", source_tag(s));
    std::visit([&](const auto& k) { write_kind(o, k); }, s);
    o.close();
}

void value_put_source(JsonObject& o, const Source& s) {
    JsonObject v;
    value_put_str(v, "kind", source_tag(s));
    std::visit([&](const auto& k) { tree_kind(v, k); }, s);
    value_put(o, "source", JsonValue(std::move(v)));
}

platform::Result<Source> read_source_json(Content& v) {
    auto i = read_nested_tag(v, "kind", kTags, "internally tagged enum Source");
    if (!i) return std::unexpected(std::move(i).error());
    return kReaders[*i](v);
}

}  // namespace zemt::proto
