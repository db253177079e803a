#include "zemt-app/ui/metadata_form.hpp"

#include <fmt/format.h>

#include "zemt-app/clients.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::app::ui {

std::string file_stem_text(const std::filesystem::path& path) {
    // std::filesystem's stem keeps ".zemt" and ".." whole and cuts at the
    // last dot otherwise, which is the rule.
    return path_text(path.filename().stem());
}

void fill_metadata_form(InspectorState& inspector) {
    if (!inspector.summary || inspector.summary->store) return;
    const LevelSummary& s = *inspector.summary;
    MetadataForm form;
    form.version = s.meta.version + 1u;  // 4294967295 wraps to 0
    const std::string name = fmt::format("{}-v{}.zemt", file_stem_text(s.path), form.version);
    std::filesystem::path out = s.path;
    out.replace_filename(name);
    form.out = path_text(out);
    form.title = s.meta.title;
    form.author = s.meta.author;
    form.description = s.meta.description;
    for (std::size_t i = 0; i < s.meta.tags.size(); ++i) {
        if (i) form.tags += '\n';
        form.tags += s.meta.tags[i].key;
        form.tags += " = ";
        form.tags += s.meta.tags[i].value;
    }
    form.origin = false;
    inspector.edit_form = std::move(form);
    inspector.edit_status.reset();
}

std::vector<std::pair<std::string, std::string>> parse_tag_lines(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            const std::string_view key = bake::trim_unicode_space(line.substr(0, eq));
            const std::string_view value = bake::trim_unicode_space(line.substr(eq + 1));
            if (!key.empty()) pairs.emplace_back(std::string(key), std::string(value));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pairs;
}

platform::Result<proto::Request> edit_request(const MetadataForm& form, const std::filesystem::path& level,
                                              const LevelMeta& current) {
    ZEMT_TRY(std::vector<std::string> path, paths_to_strings({level}));
    proto::request::Edit edit;
    edit.path = std::move(path.front());
    edit.out = std::string(bake::trim_unicode_space(form.out));
    // A text as the form was filled with it is the level's own and stays
    // out of the request: the worker then keeps the level's value.
    const auto changed = [](const std::string& typed, const std::string& was) -> std::optional<std::string> {
        if (typed == was) return std::nullopt;
        return std::string(bake::trim_unicode_space(typed));
    };
    edit.meta.title = changed(form.title, current.title);
    edit.meta.author = changed(form.author, current.author);
    edit.meta.description = changed(form.description, current.description);
    if (form.version != current.version) edit.meta.version = form.version;
    std::vector<std::pair<std::string, std::string>> tags = parse_tag_lines(form.tags);
    std::vector<std::pair<std::string, std::string>> were;
    for (const KeyValue& t : current.tags) were.emplace_back(t.key, t.value);
    if (tags != were) edit.meta.tags = std::move(tags);
    edit.origin = form.origin;
    return proto::Request(std::move(edit));
}

}  // namespace zemt::app::ui
