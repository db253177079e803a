#include "zemt-app/ui/inspect_loader.hpp"

#include <string>

#include "zemt-app/open_level.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt/level_read.hpp"

namespace zemt::app::ui {

LevelTabLoad inspect_loader(const std::filesystem::path& path) {
    LevelSummary out;
    out.path = path;
    if (is_store_file(path)) {
        auto store = bake::inspect_store_file(path);
        if (!store) return store.error().to_string();
        out.store = true;
        out.store_info = std::move(*store);
        return out;
    }
    auto summary = bake::inspect_level(path);
    if (!summary) return summary.error().to_string();
    auto level = app_open_level(path);
    if (!level) return level.error().to_string();
    if (auto shots = read_shots_section(*level)) {
        for (const Shot& shot : *shots) {
            auto picture = picture_to_image(std::string(shot_preset_name(shot.preset)) + " still", shot.image);
            if (picture) out.pictures.push_back(std::make_shared<Picture>(std::move(*picture)));
        }
    }
    if (auto minimap = read_minimap_section(*level); minimap && *minimap) {
        auto picture = picture_to_image("minimap", (*minimap)->image);
        if (picture) out.pictures.push_back(std::make_shared<Picture>(std::move(*picture)));
    }
    out.identity = level->identity();
    out.sections = level->entries().size();
    // The metadata the Edit metadata form starts from.
    out.meta = summary->meta;
    out.level_info = std::move(*summary);
    return out;
}

}  // namespace zemt::app::ui
