#include "zemt-app/ui/library.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/thumbnail.hpp"
#include "zemt-bake/job/level_files.hpp"
#include "zemt/level_read.hpp"

namespace zemt::app::ui {

namespace fs = std::filesystem;

std::vector<fs::path> library_folders(const Settings& settings) {
    std::vector<fs::path> out;
    if (!settings.output_dir.empty()) out.emplace_back(settings.output_dir);
    for (const auto& folder : settings.library)
        if (!folder.empty()) out.emplace_back(folder);
    return out;
}

namespace {

// The image a card shows: the narrowest still (first of equal widths), else
// the minimap's; none when both reads fail or hold nothing.
std::optional<Image> card_image(const LevelFile& file) {
    if (auto shots = read_shots_section(file); shots && !shots->empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < shots->size(); ++i)
            if ((*shots)[i].image.width < (*shots)[best].image.width) best = i;
        return std::move((*shots)[best].image);
    }
    if (auto minimap = read_minimap_section(file); minimap && *minimap) return std::move((*minimap)->image);
    return std::nullopt;
}

// A picture wider than the card's width cut down to it; a short pixel
// buffer leaves the picture at its full size.
void shrink_to_card(Picture& p) {
    if (p.width <= kThumbnailWidth || p.width > UINT32_MAX || p.height > UINT32_MAX) return;
    const auto w = static_cast<std::uint32_t>(p.width), h = static_cast<std::uint32_t>(p.height);
    if (p.rgba.size() / 4 / w < h) return;
    const std::uint32_t nh = thumbnail_height(w, h);
    p.rgba = area_average_rgba(p.rgba, w, h, kThumbnailWidth, nh);
    p.width = kThumbnailWidth;
    p.height = nh;
}

}  // namespace

LibraryEntry load_library_entry(const fs::path& path) {
    LibraryEntry e;
    e.path = path;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    e.bytes = ec ? 0 : static_cast<std::uint64_t>(size);
    e.name = platform::utf8_lossy(path.stem().native());
    auto file = app_open_level(path);
    if (!file) {
        e.error = file.error().to_string();
        return e;
    }
    if (auto meta = read_meta_and_sim(*file)) {
        e.name = std::move(meta->first);
        e.title = std::move(meta->second.title);
        e.engine = std::string(map_kind_name(meta->second.kind));
    } else {
        e.error = meta.error().to_string();
    }
    if (auto image = card_image(*file)) {
        if (auto picture = picture_to_image(e.name, *image)) {
            shrink_to_card(*picture);
            e.thumbnail = std::make_shared<Picture>(std::move(*picture));
        }
    }
    return e;
}

namespace {

// A level inside a bake's staging folder (".zemt-partial-" and the worker's
// process id) is still being written: not a level of the library yet.
bool in_partial_folder(const fs::path& file) {
    for (const fs::path& part : file.parent_path())
        if (part.native().starts_with(".zemt-partial-")) return true;
    return false;
}

}  // namespace

std::vector<LibraryEntry> library_scan(std::span<const fs::path> folders) {
    std::vector<fs::path> files = bake::list_level_files(folders);
    std::erase_if(files, in_partial_folder);
    std::vector<LibraryEntry> entries =
        platform::pool::map<LibraryEntry>(files.size(), [&](std::size_t i) { return load_library_entry(files[i]); });
    std::stable_sort(entries.begin(), entries.end(), [](const LibraryEntry& a, const LibraryEntry& b) {
        if (const int c = a.name.compare(b.name); c != 0) return c < 0;
        return a.path.compare(b.path) < 0;
    });
    return entries;
}

void spawn_library_scan(App& app, Toolkit& toolkit) {
    std::vector<fs::path> folders = library_folders(app.settings);
    app.library.scan_rx.reset();
    app.library.scan_rx = spawn_task<std::vector<LibraryEntry>>(
        toolkit.repaint_handle(), [folders = std::move(folders)] { return library_scan(folders); });
    app.library.scan_started = true;
}

std::vector<std::size_t> library_filter_next(std::span<const LibraryEntry> entries, std::string_view lowered_filter) {
    std::vector<std::size_t> out;
    out.reserve(entries.size());
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LibraryEntry& e = entries[i];
        if (!lowered_filter.empty()) {
            joined.clear();
            joined += e.name;
            joined += ' ';
            joined += e.title;
            joined += ' ';
            joined += e.engine;
            if (lower_case(joined).find(lowered_filter) == std::string::npos) continue;
        }
        out.push_back(i);
    }
    return out;
}

}  // namespace zemt::app::ui
