#include "zemt-bake/ir/names.hpp"

#include "zemt-bake/ir/scene_text.hpp"

#include <array>
#include <initializer_list>

namespace zemt::bake {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The first group one of whose keywords begins some word; groups and their
// keywords in order, each keyword tried against all words.
struct KeywordGroup {
    std::initializer_list<std::string_view> keywords;
    std::uint8_t result;
};

std::uint8_t first_word_prefix_match(const std::vector<std::string>& words,
                                     std::initializer_list<KeywordGroup> groups, std::uint8_t otherwise) {
    for (const KeywordGroup& g : groups)
        for (const std::string_view kw : g.keywords)
            for (const std::string& w : words)
                if (w.starts_with(kw)) return g.result;
    return otherwise;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (const std::string_view kw : keywords)
        if (text.find(kw) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> split_name_words(std::string_view name) {
    // A non-ASCII character splits words like punctuation; each of its bytes
    // does the same, so the name is walked byte by byte.
    std::vector<std::string> words;
    std::string current;
    bool after_lower_or_digit = false;
    for (const char c : name) {
        const bool alnum = is_lower(c) || is_upper(c) || is_ascii_digit(c);
        if ((is_upper(c) && after_lower_or_digit) || !alnum) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        }
        if (is_lower(c) || is_ascii_digit(c))
            current.push_back(c);
        else if (is_upper(c))
            current.push_back(static_cast<char>(c - 'A' + 'a'));
        after_lower_or_digit = is_lower(c) || is_ascii_digit(c);
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

std::uint8_t surface_kind_from_name(std::string_view name) {
    return first_word_prefix_match(
        split_name_words(name),
        {
            {{"wood", "plank", "parquet", "timber", "crate", "barrel"}, kFootstepWood},
            {{"metal", "grate", "grating", "steel", "iron", "catwalk", "vent", "duct", "girder", "corrugat", "alu"},
             kFootstepMetal},
        },
        kFootstepConcrete);
}

std::uint8_t breakable_material_from_name(std::string_view name) {
    return first_word_prefix_match(
        split_name_words(name),
        {
            {{"glass", "window", "pane", "mirror", "windshield"}, 0},
            {{"tile", "ceramic", "porcelain", "shingle"}, 5},
            {{"wood", "plank", "parquet", "timber", "crate", "barrel", "plywood"}, 2},
            {{"metal", "steel", "iron", "vent", "duct", "grate", "grating", "corrugat", "alu", "tin"}, 3},
            {{"stone", "rock", "concrete", "cement", "brick", "cinder", "marble", "granite", "plaster", "stucco"}, 4},
        },
        kNoBreakableMaterial);
}

MaterialFactors material_finish_from_name(std::string_view name, const MaterialKind& kind, const Pbr& pbr) {
    std::string lower(name);
    for (char& c : lower)
        if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');

    float roughness = 0.75f;
    float metalness = 0.0f;
    if (kind.blend == BlendMode::Opaque && !kind.alpha_test &&
        contains_any(lower, {"chrome", "steel", "polishedmetal", "mirror"})) {
        roughness = 0.3f;
        metalness = 1.0f;
    } else if (contains_any(lower, {"glass", "window"})) {
        roughness = 0.1f;
    } else if (pbr.parms & 8u) {
        roughness = 0.25f;
    } else if (contains_any(lower, {"metal", "alu", "tin", "grate", "grating", "vent", "duct", "catwalk", "tile",
                                    "marble", "polish", "wet"})) {
        roughness = 0.55f;
    } else if (contains_any(lower, {"wood", "plank", "door", "crate"})) {
        roughness = 0.7f;
    } else if (contains_any(lower, {"grass", "dirt", "sand", "rubble", "cloth", "carpet"})) {
        roughness = 0.95f;
    }

    MaterialFactors f;
    f.values = {1, 1, 1, 1, roughness, metalness, 1, 1, 1, 1, 1, 0};
    return f;
}

}  // namespace zemt::bake
