#include "zemt-bake/job/level_files.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/file.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;

bool has_level_extension(const fs::path& path) { return path.filename().extension() == ".zemt"; }

namespace {

// A folder entered on the walk: its identity and the folder it was found in.
struct Entered {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::size_t parent = 0;  // index into the list, kNone for a given path
};
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Pending {
    fs::path path;
    std::size_t parent = kNone;  // the folder it was listed from
};

bool on_way_down(const std::vector<Entered>& entered, std::size_t from, std::uint64_t device,
                 std::uint64_t inode) {
    for (std::size_t i = from; i != kNone; i = entered[i].parent) {
        if (entered[i].device == device && entered[i].inode == inode) return true;
    }
    return false;
}

}  // namespace

std::vector<fs::path> list_level_files(std::span<const fs::path> paths) {
    std::vector<fs::path> found;
    std::vector<Entered> entered;
    std::vector<Pending> stack;
    stack.reserve(paths.size());
    for (const fs::path& p : paths) stack.push_back({p, kNone});
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        // Metadata through links; a missing or unreadable path is skipped.
        auto meta = platform::stat(item.path);
        if (!meta) continue;
        if (meta->is_dir) {
            if (on_way_down(entered, item.parent, meta->device, meta->inode)) continue;
            const std::size_t self = entered.size();
            entered.push_back({meta->device, meta->inode, item.parent});
            std::error_code ec;
            fs::directory_iterator it(item.path, ec);
            if (ec) continue;
            for (const fs::directory_iterator end; it != end; it.increment(ec)) {
                if (ec) break;
                stack.push_back({it->path(), self});
            }
            continue;
        }
        if (has_level_extension(item.path)) found.push_back(std::move(item.path));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace zemt::bake
