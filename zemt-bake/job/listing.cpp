#include "zemt-bake/job/listing.hpp"

#include <utility>

namespace zemt::bake {

void push_arg_pair(std::vector<std::string>& words, std::string_view switch_word, std::optional<std::string> value) {
    words.emplace_back(switch_word);
    if (value) words.push_back(std::move(*value));
}

bool sky_image_filter(std::string_view name) { return name.size() >= 4 && name.starts_with("env/"); }

bool map_filter(std::string_view name) { return name.size() >= 4 && name.ends_with(".bsp"); }

KeyFilter folder_filter(std::string prefix) {
    return [prefix = std::move(prefix)](std::string_view name) {
        return name.size() >= prefix.size() && name.starts_with(prefix);
    };
}

}  // namespace zemt::bake
